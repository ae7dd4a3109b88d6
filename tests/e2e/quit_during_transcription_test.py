"""Quit while a dictation is transcribed: the program waits for the text to be pasted into the
focused application and its row written, then ends with code 0; also when the machine gives it
no time for far longer than the 5 s a quit once waited at most."""

import os
import signal
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import DICTATED, E2ESession, wait_until  # noqa: E402

BINARY = MODEL_WRITER = ""
EARLIER = "Texte copié plus tôt"


def ended(pid):
    """True once the process is gone or a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(") ")[1].startswith("Z")
    except FileNotFoundError:
        return True


class QuitDuringTranscriptionTest(unittest.TestCase):
    def history(self, s):
        db = sqlite3.connect(f"file:{os.path.join(s.data_dir, 'tavrin.db')}?mode=ro", uri=True, timeout=10)
        try:
            return [r[0] for r in db.execute("SELECT text FROM transcript_history ORDER BY created_at")]
        finally:
            db.close()

    def test_quit_during_a_transcription_slowed_far_beyond_five_seconds_still_pastes_and_saves_it(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            speech = s.prepare_dictation()
            s.set_clipboard(EARLIER)
            target = s.open_paste_target()
            pid = s.app_pid()

            before = s.dictate_until_transcribing(speech)
            self.assertIsNotNone(before, "no transcription lasted long enough to quit during it")
            done = len(before)
            s.driver.execute("window.__TAVRIN__.invoke('quit_app'); return true")
            deadline = time.monotonic() + 15
            while "Waiting for the dictation under way before quitting" not in s.log_text():
                self.assertLess(time.monotonic(), deadline, "the quit never said it waits")
                time.sleep(0.005)
            # The program gets no processor time for 8 s, as on a machine busy with something else:
            # its recognition ends long after the quit began.
            os.kill(pid, signal.SIGSTOP)
            try:
                time.sleep(8)
            finally:
                os.kill(pid, signal.SIGCONT)
            wait_until(lambda: ended(pid), 30, "the program to end")
            s.stop_app()

            texts = self.history(s)
            self.assertEqual(len(texts), done + 1, s.log_text())
            self.assertIn(DICTATED, texts[-1])
            target.wait_for_text(lambda text: text.count(DICTATED) == done + 1)
            log = s.log_text()
            self.assertIn("The dictation under way has ended; quitting", log)
            self.assertNotIn("abandoned", log)

    def test_quit_while_transcribing_pastes_and_saves_the_text_first(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            speech = s.prepare_dictation()
            # The paste target fetches the text during the restore delay, before the program ends.
            settings = s.call("get_settings")["ok"]
            settings["clipboardRestoreMs"] = 1000
            self.assertIn("ok", s.call("update_settings", {"settings": settings}))
            s.set_clipboard(EARLIER)
            target = s.open_paste_target()

            # Quit as soon as the status says transcribing; a dictation that ends before that is
            # seen is dictated again.
            before = s.dictate_until_transcribing(speech)
            self.assertIsNotNone(before, "no transcription lasted long enough to quit during it")
            done = len(before)
            pid = s.app_pid()
            s.driver.execute("window.__TAVRIN__.invoke('quit_app'); return true")
            wait_until(lambda: ended(pid), 20, "the program to end")
            s.stop_app()

            db = sqlite3.connect(f"file:{os.path.join(s.data_dir, 'tavrin.db')}?mode=ro", uri=True, timeout=10)
            try:
                texts = [r[0] for r in db.execute("SELECT text FROM transcript_history ORDER BY created_at")]
            finally:
                db.close()
            self.assertEqual(len(texts), done + 1)
            self.assertIn(DICTATED, texts[-1])
            # Every dictation, the one the quit waited for included, went into the field.
            target.wait_for_text(lambda text: text.count(DICTATED) == done + 1)
            log = s.log_text()
            self.assertIn("Waiting for the dictation under way before quitting", log)
            self.assertIn("The dictation under way has ended; quitting", log)
            self.assertFalse(os.path.exists(os.path.join(s.data_dir, "tavrin.db-unsaved.json")))


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
