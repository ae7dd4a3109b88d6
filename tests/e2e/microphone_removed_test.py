"""The microphone removed while it records: the stream error is logged and what was said before it
went is still transcribed and kept; the next press finds the device gone and says so clearly, the
program is idle again 5 s later, and the dictation after it, on the default device that is left,
works."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import DICTATED, E2ESession, wait_until  # noqa: E402

BINARY = MODEL_WRITER = ""


class MicrophoneRemovedTest(unittest.TestCase):
    def dictate(self, s, speech, removing=False, failing=False):
        pressed = time.monotonic()
        s.xdotool("keydown", "ctrl+shift+space")
        try:
            s.wait_status("error" if failing else "recording", timeout=20)
            if failing:
                return pressed
            if not removing:
                s.sound.say(speech)
            else:
                probe = s.sound.listen()
                player = s.sound.play(speech)
                # The first words have reached the program before the microphone goes.
                probe.wait_for_sound(0.6)
                probe.stop()
                self.assertEqual(s.sound.pactl("unload-module", "module-remap-source"), 0)
                self.assertEqual(player.wait(timeout=30), 0)
        finally:
            s.xdotool("keyup", "space", "shift", "ctrl")
        return time.monotonic()

    def test_removed_microphone_fails_clearly_and_the_next_dictation_works(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            speech = s.prepare_dictation()

            self.dictate(s, speech, removing=True)
            s.wait_for_log("Audio stream error: The requested device is no longer available. "
                           "For example, it has been unplugged.")
            s.wait_for_log("Transcription done", timeout=90)
            s.wait_status("idle", timeout=30)
            self.assertEqual(len(s.call("get_recent_transcripts")["ok"]), 1)

            failed = self.dictate(s, speech, failing=True)
            message = s.call("get_app_state")["ok"]["errorMessage"]
            self.assertTrue(message.startswith("Erreur d\u00e9marrage enregistrement : Audio stream error: "), message)
            s.driver.wait_for("const b = document.querySelector('.error-banner'); return !!b && "
                              "b.textContent.includes('Erreur d\u00e9marrage enregistrement')", timeout=15)
            s.wait_status("idle", timeout=30)
            self.assertGreaterEqual(time.monotonic() - failed, 5.0)

            self.dictate(s, speech)
            state = s.wait_for_dictation(2, "the second transcript")
            self.assertIsNone(state["errorMessage"])
            self.assertIn(DICTATED, state["lastTranscript"] or "")


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
