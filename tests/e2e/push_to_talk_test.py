"""Push-to-talk: the stored shortcut held while a French sentence plays into the microphone, then
released. The transcript is pasted into the focused field of another application, the user's
earlier clipboard text is there again afterwards, the transcript reaches the home page and the
history, and the overlay's pill went recording, transcribing, idle."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import DICTATED, PILL_WATCHER, E2ESession  # noqa: E402

BINARY = MODEL_WRITER = ""
# What the user had copied before dictating.
EARLIER = "Texte copié plus tôt, à garder"


class PushToTalkTest(unittest.TestCase):
    def test_held_shortcut_dictates_the_spoken_sentence(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            speech = s.prepare_dictation()
            s.to_window("overlay")
            s.driver.execute(PILL_WATCHER)
            s.to_window("main")
            # The earlier text comes back after a restore delay that leaves the target application
            # time to fetch the dictated text even on a loaded machine.
            settings = s.call("get_settings")["ok"]
            settings["clipboardRestoreMs"] = 2000
            self.assertIn("ok", s.call("update_settings", {"settings": settings}))
            s.set_clipboard(EARLIER)
            target = s.open_paste_target()

            s.hold_shortcut_and_play(speech)

            s.wait_status("idle", timeout=90)
            state = s.call("get_app_state")["ok"]
            self.assertIsNone(state["errorMessage"])
            self.assertIn(DICTATED, state["lastTranscript"] or "")
            history = s.call("get_recent_transcripts")["ok"]
            self.assertEqual(len(history), 1)
            self.assertIn(DICTATED, history[0]["text"])
            s.driver.wait_for(f"return document.body.textContent.includes('{DICTATED}')", timeout=15)

            # The text went into the focused field, and the clipboard was given back.
            self.assertEqual(target.wait_for_text(lambda text: text != ""), state["lastTranscript"])
            self.assertEqual(s.clipboard_text(), EARLIER)

            s.to_window("overlay")
            self.assertEqual(s.driver.execute("return window.__pillSeen"),
                             ["idle", "recording", "transcribing", "idle"])


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
