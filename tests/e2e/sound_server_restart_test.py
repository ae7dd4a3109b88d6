"""The sound server stopped and started again, while a recording runs and between two
dictations. The stream error is logged and what was said before the server went is still
transcribed and kept; a press while there is no server says so clearly and the program is idle
again 5 s later; once the server is back, dictations work again, whether the microphone has to be
opened afresh or the one already chosen is used."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import DICTATED, E2ESession, wait_until  # noqa: E402

BINARY = MODEL_WRITER = ""
STREAM_ERROR = ("Audio stream error: The requested device is no longer available. "
                "For example, it has been unplugged.")
START_FAILED = "Erreur d\u00e9marrage enregistrement : Audio stream error: "


class SoundServerRestartTest(unittest.TestCase):
    def speak(self, s, speech, stopping=False):
        """One dictation of `speech`; with `stopping`, the server stops once the first words are in."""
        s.xdotool("keydown", "ctrl+shift+space")
        try:
            s.wait_status("recording", timeout=20)
            if not stopping:
                s.sound.say(speech)
                return
            probe = s.sound.listen()
            player = s.sound.play(speech)
            probe.wait_for_sound(0.6)
            probe.stop()
            s.sound.stop_server()
            player.wait(timeout=30)  # the player ends with the server
        finally:
            s.xdotool("keyup", "space", "shift", "ctrl")

    def transcripts(self, s):
        return s.call("get_recent_transcripts")["ok"]

    def assert_dictated(self, s, count):
        wait_until(lambda: len(self.transcripts(s)) == count, 90, f"transcript {count}")
        s.wait_status("idle", timeout=30)
        state = s.call("get_app_state")["ok"]
        self.assertIsNone(state["errorMessage"])
        self.assertIn(DICTATED, state["lastTranscript"] or "")

    def test_server_stopped_and_restarted_during_and_between_dictations(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            speech = s.prepare_dictation()

            # The server goes while the user speaks: the words said before are kept.
            self.speak(s, speech, stopping=True)
            s.wait_for_log(STREAM_ERROR)
            s.wait_for_log("Transcription done", timeout=90)
            s.wait_status("idle", timeout=30)
            kept = self.transcripts(s)
            self.assertEqual(len(kept), 1)
            self.assertIn(DICTATED, kept[0]["text"])

            # A press while there is no server: a clear error, idle again 5 s later.
            pressed = time.monotonic()
            s.xdotool("keydown", "ctrl+shift+space")
            try:
                s.wait_status("error", timeout=20)
            finally:
                s.xdotool("keyup", "space", "shift", "ctrl")
            message = s.call("get_app_state")["ok"]["errorMessage"]
            self.assertTrue(message.startswith(START_FAILED), message)
            s.driver.wait_for("const b = document.querySelector('.error-banner'); return !!b && "
                              "b.textContent.includes('Erreur d\u00e9marrage enregistrement')", timeout=15)
            s.wait_status("idle", timeout=30)
            self.assertGreaterEqual(time.monotonic() - pressed, 5.0)

            # The server is back: the microphone is opened again and the dictation works.
            s.sound.start()
            self.speak(s, speech)
            self.assert_dictated(s, 2)

            # Stopped and started again between two dictations: the chosen microphone still works.
            s.sound.stop_server()
            s.sound.start()
            self.speak(s, speech)
            self.assert_dictated(s, 3)


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
