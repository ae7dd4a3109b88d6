"""The program killed while it transcribes: at the next start the database opens with every
earlier row intact, and the program dictates again."""

import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import DICTATED, E2ESession  # noqa: E402

BINARY = MODEL_WRITER = ""


class KilledDuringTranscriptionTest(unittest.TestCase):
    def test_rows_survive_a_kill_and_the_program_dictates_again(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            speech = s.prepare_dictation()
            s.hold_shortcut_and_play(speech)
            s.wait_for_transcripts(1, "the first transcript")
            s.wait_status("idle", timeout=30)

            # Kill during a transcription; one that ends before it is seen is kept and retried.
            before = s.dictate_until_transcribing(speech)
            self.assertIsNotNone(before, "no transcription lasted long enough to be interrupted")
            s.kill_app()

            db = sqlite3.connect(f"file:{os.path.join(s.data_dir, 'tavrin.db')}?mode=ro", uri=True, timeout=10)
            try:
                self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            finally:
                db.close()

            s.start_app()
            s.wait_for_log("Hotkey watcher ready", timeout=30)
            self.assertEqual(s.call("get_onboarding_state")["ok"]["completed"], True)
            # Every earlier row is there; the interrupted dictation is either gone or, when it
            # finished in the instant between the status poll and the kill, kept whole in front.
            after = s.call("get_recent_transcripts")["ok"]
            if len(after) == len(before) + 1:
                self.assertEqual(after[1:], before)
                self.assertIn(DICTATED, after[0]["text"])
            else:
                self.assertEqual(after, before)
            self.assertEqual(s.status(), "idle")

            s.hold_shortcut_and_play(speech)
            s.wait_for_transcripts(len(after) + 1, "the next transcript")
            self.assertIn(DICTATED, s.call("get_app_state")["ok"]["lastTranscript"] or "")


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
