"""First start of the real program under Xvfb, driven through WebKitWebDriver: the onboarding
wizard (with the model files already in the data folder's models folder) hands over to the main
window's shell, which shows the home page."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)

from desktop_servers import DesktopSession  # noqa: E402
from webdriver import WebDriver  # noqa: E402

BINARY = os.environ.get("TAVRIN_BINARY", "")
MODEL_FILES = ("ggml-base.bin", "ggml-small.bin", "ggml-large-v3-turbo-q5_0.bin")

CALL = """
const [cmd, args, done] = arguments;
window.__TAVRIN__.invoke(cmd, args).then(v => done({ok: v}), e => done({err: e}));
"""
PRIMARY = ".onboarding-actions .btn-primary"


class FirstStartTest(unittest.TestCase):
    def setUp(self):
        self.session = DesktopSession().__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.driver = None
        models = os.path.join(self.session.env["XDG_DATA_HOME"], "Tavrin", "models")
        os.makedirs(models)
        # The wizard only looks for the files; whichever profile this machine is recommended
        # finds its file installed and needs no download.
        for name in MODEL_FILES:
            with open(os.path.join(models, name), "wb") as f:
                f.write(b"not a real model")

    def tearDown(self):
        if self.driver:
            self.driver.quit()

    def start(self):
        self.driver = WebDriver.start_app(BINARY, env=self.session.env,
                                          log_path=os.path.join(self.session.root, "driver.log"))
        for handle in self.driver.request("GET", "/window/handles"):
            self.driver.request("POST", "/window", {"handle": handle})
            if self.driver.wait_for("return window.__TAVRIN__ ? window.__TAVRIN__.label : ''", timeout=30) == "main":
                return
        self.fail("no main window")

    def text(self, css):
        return self.driver.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null",
                                   [css])

    def press_primary(self):
        self.driver.wait_for(f"const b = document.querySelector('{PRIMARY}'); return !!b && !b.disabled", timeout=30)
        self.driver.click(self.driver.find(PRIMARY))

    def wait_step(self, step, timeout=30):
        self.driver.wait_for(f"const s = document.querySelector('.onboarding-step');"
                             f"return !!s && s.dataset.step === '{step}'", timeout=timeout)

    def test_first_start_goes_through_the_wizard_to_the_home_page(self):
        self.start()
        self.driver.wait_for("return !!document.querySelector('.onboarding-frame')", timeout=30)
        self.assertIsNone(self.driver.execute("return document.querySelector('.rail')"))
        state = self.driver.execute_async(CALL, ["get_onboarding_state", {}])["ok"]
        self.assertFalse(state["completed"])

        self.press_primary()  # welcome
        self.wait_step(1)
        recommended = state["recommendedProfile"]
        self.driver.wait_for(f"return !!document.querySelector('.onboarding-model.active[data-profile=\"{recommended}\"]')", timeout=30)
        self.assertIsNone(self.driver.execute("return document.querySelector('.onboarding-download')"))
        self.press_primary()  # the model is installed: no download
        self.wait_step(2)
        self.press_primary()  # saves the defaults
        self.wait_step(3)
        self.press_primary()  # completes the onboarding
        self.driver.wait_for("return !!document.querySelector('.app-shell .home-page')", timeout=30)
        self.assertIsNone(self.driver.execute("return document.querySelector('.onboarding-frame')"))
        self.assertIn(self.driver.execute("return location.hash"), ("", "#/"))
        self.assertEqual(self.driver.execute(
            "return Array.from(document.querySelectorAll('.rail-nav .rail-button.active')).length"), 1)
        after = self.driver.execute_async(CALL, ["get_onboarding_state", {}])["ok"]
        self.assertTrue(after["completed"])
        self.assertEqual(after["activeProfile"], recommended)
        settings = self.driver.execute_async(CALL, ["get_settings", {}])["ok"]
        self.assertEqual(settings["whisperModelProfile"], recommended)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
