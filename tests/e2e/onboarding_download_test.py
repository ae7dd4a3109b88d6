"""First start without a model: the wizard downloads the small model from a loopback HTTPS server,
takes the starting settings, hands over to the home page, and the downloaded model dictates."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import DICTATED, E2ESession, ModelServer, Wizard, wait_until  # noqa: E402

BINARY = MODEL_WRITER = ""


class OnboardingDownloadTest(unittest.TestCase):
    def test_wizard_downloads_the_model_and_opens_the_home_page(self):
        with E2ESession(BINARY, MODEL_WRITER, start=False, install_model=False) as s, ModelServer(s) as server:
            s.env["TAVRIN_MODEL_SOURCES"] = server.sources_file()
            final = os.path.join(s.data_dir, "models", ModelServer.FILE)
            s.start_app()
            wizard = Wizard(s)
            wizard.wait_shown()
            self.assertIsNone(s.driver.execute("return document.querySelector('.rail')"))
            state = s.call("get_onboarding_state")["ok"]
            self.assertEqual((state["completed"], state["hasInstalledModel"]), (False, False))

            wizard.press_primary()  # welcome
            wizard.wait_step(1)
            wizard.choose_model("small")
            wizard.press_primary()  # download and continue
            wait_until(lambda: wizard.step() == "2" or wizard.error(), 120, "the download")
            self.assertIsNone(wizard.error())

            with open(final, "rb") as f:
                self.assertEqual(f.read(), server.model_bytes)
            self.assertFalse(os.path.exists(final + ".download"))
            # One request, answered whole (its line is written once the answer is out).
            wait_until(lambda: server.requests(), 15, "the server's request line")
            self.assertEqual(server.requests(), [(f"/{ModelServer.FILE}", len(server.model_bytes))])
            options = {o["profile"]: o["available"] for o in s.call("get_whisper_model_options")["ok"]["options"]}
            self.assertEqual(options, {"small": True, "medium": False, "large": False})

            wizard.press_primary()  # keeps the starting settings
            wizard.wait_step(3)
            wizard.press_primary()  # enters the app
            s.driver.wait_for("return !!document.querySelector('.app-shell .home-page')", timeout=30)
            self.assertIsNone(s.driver.execute("return document.querySelector('.onboarding-frame')"))
            after = s.call("get_onboarding_state")["ok"]
            self.assertEqual((after["completed"], after["activeProfile"]), (True, "small"))
            self.assertEqual(s.call("get_settings")["ok"]["whisperModelProfile"], "small")

            # The downloaded model is the one the next dictation uses.
            s.wait_for_log("Hotkey watcher ready", timeout=30)
            s.hold_shortcut_and_play(s.write_speech())
            s.wait_for_transcripts(1, "the transcript")
            self.assertIn(DICTATED, s.call("get_app_state")["ok"]["lastTranscript"] or "")


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
