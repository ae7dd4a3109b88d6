"""Toggle mode chosen on the settings page: one press starts the recording, the next stops it, and
the spoken sentence is dictated as with the held shortcut."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import DICTATED, E2ESession, wait_until  # noqa: E402

BINARY = MODEL_WRITER = ""


class ToggleModeTest(unittest.TestCase):
    def test_toggle_mode_from_the_settings_page(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            speech = s.prepare_dictation("Hotkey watcher ready: cmdorctrl+shift+space (mode: Ptt)")

            s.click_button("button.rail-button", ["Paramètres", "Settings"])
            # The dialog draws before the stored settings arrive: choose toggle once the stored
            # push-to-talk shows as the active choice, as a user would see it.
            s.click_button("button.segmented-option.active[aria-pressed='true']",
                       ["Maintenu", "Push-to-talk"])
            s.click_button("button.segmented-option", ["Bascule", "Toggle"])
            wait_until(lambda: s.call("get_settings")["ok"]["hotkeyMode"] == "toggle", 15, "the saved mode")
            s.wait_for_log("(mode: Toggle)")

            s.xdotool("key", "ctrl+shift+space")
            s.wait_status("recording", timeout=20)
            player = s.sound.play(speech)
            self.assertEqual(player.wait(timeout=30), 0)
            self.assertEqual(s.status(), "recording")  # no key held, and it records on
            s.xdotool("key", "ctrl+shift+space")

            state = s.wait_for_dictation(1)
            self.assertIsNone(state["errorMessage"])
            self.assertIn(DICTATED, state["lastTranscript"] or "")


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
