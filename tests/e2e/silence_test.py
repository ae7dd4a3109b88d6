"""Silence: the shortcut held while nothing is said. The home page and the overlay show the
silence code, the program is idle again 5 s later, no transcript is kept and one error row is."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import PILL_WATCHER, E2ESession, wait_until  # noqa: E402

BINARY = MODEL_WRITER = ""
SILENCE_CODE = "microphone_silence"
WATCH_PILL = PILL_WATCHER


class SilenceTest(unittest.TestCase):
    def test_silent_dictation_reports_the_code_and_returns_to_idle(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            s.finish_onboarding()
            s.wait_for_log("Tavrin ready. Hotkey: cmdorctrl+shift+space")

            s.to_window("overlay")
            s.driver.execute(WATCH_PILL)
            s.to_window("main")

            s.xdotool("keydown", "ctrl+shift+space")
            try:
                s.wait_status("recording", timeout=20)
                # A recording long enough not to count as too short: 1.5 s of silence delivered.
                probe = s.sound.listen()
                try:
                    probe.wait_for_audio(1.5)
                finally:
                    probe.stop()
            finally:
                s.xdotool("keyup", "space", "shift", "ctrl")
            released = time.monotonic()

            s.wait_status("error", timeout=30)
            banner = s.driver.wait_for(
                "const b = document.querySelector('.error-banner'); return b ? b.textContent : ''", timeout=15)
            self.assertIn(SILENCE_CODE, banner)
            self.assertEqual(s.call("get_app_state")["ok"]["errorMessage"], SILENCE_CODE)

            # Idle again after the 5 s pause, never before it.
            s.wait_status("idle", timeout=30)
            self.assertGreaterEqual(time.monotonic() - released, 4.9)
            wait_until(lambda: not s.driver.execute("return !!document.querySelector('.error-banner')"), 15,
                       "the error banner to go")

            self.assertEqual(s.call("get_recent_transcripts")["ok"], [])
            self.assertEqual(s.usage_rows(), [("error", SILENCE_CODE)])
            self.assertIn(SILENCE_CODE, s.log_text())

            # The overlay's pill went recording, error, idle.
            s.to_window("overlay")
            self.assertEqual(s.driver.execute("return window.__pillSeen"), ["idle", "recording", "error", "idle"])


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
