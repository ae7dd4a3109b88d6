"""The program killed (SIGKILL) while the wizard downloads the model: nothing is left under the
model's own name, the next start still asks for the model, and its download completes and verifies."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import E2ESession, ModelServer, Wizard, wait_until  # noqa: E402

BINARY = MODEL_WRITER = ""


class KilledDuringDownloadTest(unittest.TestCase):
    def test_a_killed_download_leaves_no_model_and_the_next_one_installs_it(self):
        with E2ESession(BINARY, MODEL_WRITER, start=False, install_model=False) as s, ModelServer(s) as server:
            final = os.path.join(s.data_dir, "models", ModelServer.FILE)
            partial = final + ".download"
            size = len(server.model_bytes)

            # A throttled server: the download is still running when the program is killed.
            s.env["TAVRIN_MODEL_SOURCES"] = server.sources_file(slow=True)
            s.start_app()
            wizard = Wizard(s)
            wizard.wait_shown()
            wizard.press_primary()
            wizard.wait_step(1)
            wizard.choose_model("small")
            wizard.press_primary()
            wait_until(lambda: (wizard.shown_percent() or "").endswith("%") and os.path.exists(partial) and
                       0 < os.path.getsize(partial), 60, "the download under way")
            self.assertFalse(os.path.exists(final))
            s.kill_app()
            self.assertFalse(os.path.exists(final))
            self.assertLess(os.path.getsize(partial), size)

            # The next start: the interrupted file does not count as a model; downloading again
            # (at full speed now) installs the whole, verified file.
            s.env["TAVRIN_MODEL_SOURCES"] = server.sources_file()
            s.start_app()
            wizard = Wizard(s)
            wizard.wait_shown()
            state = s.call("get_onboarding_state")["ok"]
            self.assertEqual((state["completed"], state["hasInstalledModel"]), (False, False))
            options = {o["profile"]: o["available"] for o in s.call("get_whisper_model_options")["ok"]["options"]}
            self.assertFalse(options["small"])

            wizard.press_primary()
            wizard.wait_step(1)
            wizard.choose_model("small")
            wizard.press_primary()
            wait_until(lambda: wizard.step() == "2" or wizard.error(), 120, "the second download")
            self.assertIsNone(wizard.error())
            with open(final, "rb") as f:
                self.assertEqual(f.read(), server.model_bytes)
            self.assertFalse(os.path.exists(partial))
            wait_until(lambda: (f"/{ModelServer.FILE}", size) in server.requests(), 15, "the server's request line")

            wizard.press_primary()
            wizard.wait_step(3)
            wizard.press_primary()
            s.driver.wait_for("return !!document.querySelector('.app-shell .home-page')", timeout=30)
            self.assertEqual(s.call("get_onboarding_state")["ok"]["completed"], True)


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
