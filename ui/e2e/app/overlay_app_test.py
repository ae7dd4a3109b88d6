"""The overlay page in the real program under Xvfb, driven through WebKitWebDriver: its root and
classes, a real right click that opens the pill's menu and no web-view menu, the window growing to
220x320 before the menu is drawn, the entries bringing up the main window and sending "navigate-to"
to it alone, a theme saved in the main window, and the hide entry."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
sys.path.insert(0, os.path.join(REPO, "tests", "desktop"))

from desktop_servers import DesktopSession  # noqa: E402
from webdriver import WebDriver  # noqa: E402

BINARY = os.environ.get("TAVRIN_BINARY", "")

CALL = """
const [cmd, args, done] = arguments;
window.__TAVRIN__.invoke(cmd, args).then(v => done({ok: v}), e => done({err: e}));
"""

# The bound of each wait for the program's start: its first page loads on a loaded machine take far
# longer than a reaction of the running program.
STARTUP = 30

# The overlay's place on a 1920-wide screen: left edge (1920 - 220) / 2, 10 px from the top;
# the pill's centre is 110 px in and 4 + 22 px down.
PILL_X, PILL_Y = 850 + 110, 10 + 26


class OverlayPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The servers and the program are stopped even when the start fails part-way.
        cls.session = DesktopSession(1920, 1080).__enter__()
        cls.addClassCleanup(cls.session.__exit__, None, None, None)
        cls.driver = WebDriver.start_app(BINARY, env=cls.session.env,
                                         log_path=os.path.join(cls.session.root, "driver.log"))
        cls.addClassCleanup(cls.driver.quit)
        cls.handles = {}
        for handle in cls.driver.request("GET", "/window/handles"):
            cls.driver.request("POST", "/window", {"handle": handle})
            label = cls.driver.wait_for("return window.__TAVRIN__ ? window.__TAVRIN__.label : ''", timeout=STARTUP)
            cls.handles[label] = handle
        cls.to("main")
        cls.driver.wait_for("return !!document.querySelector('#root > *')", timeout=STARTUP)
        settings = cls.call("get_settings")["ok"]
        settings["overlayVisibility"] = "always"
        assert cls.call("update_settings", {"settings": settings}) == {"ok": None}
        cls.to("overlay")
        cls.driver.wait_for("return !!document.querySelector('.overlay-pill')", timeout=STARTUP)
        # The pill is drawn before the window is shown: the clicks below need the window on the screen.
        cls.driver.wait_for("return window.__TAVRIN__.invoke('plugin:window|is_visible', {label: 'overlay'})",
                            timeout=STARTUP)

    def setUp(self):
        self.close_menu()

    @classmethod
    def to(cls, label):
        cls.driver.request("POST", "/window", {"handle": cls.handles[label]})

    @classmethod
    def call(cls, cmd, args=None):
        return cls.driver.execute_async(CALL, [cmd, args or {}], timeout=30)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.session.env, check=True, timeout=10)

    def close_menu(self):
        self.to("overlay")
        if self.driver.execute("return !!document.querySelector('.overlay-menu')"):
            self.driver.execute("document.querySelector('.overlay-root').dispatchEvent("
                                "new MouseEvent('mousedown', {bubbles: true, button: 0}))")
            self.driver.wait_for("return !document.querySelector('.overlay-menu') && innerHeight === 52")

    def open_menu(self):
        self.to("overlay")
        self.driver.execute("""
            window.__seen = [];
            if (!window.__probe) {
              window.__drawnSmall = false;
              window.__probe = true;
              window.addEventListener('contextmenu', e => window.__seen.push(e.defaultPrevented), {capture: true});
              new MutationObserver(() => {
                if (document.querySelector('.overlay-menu') && innerHeight < 320) window.__drawnSmall = true;
              }).observe(document.body, {childList: true, subtree: true});
            }
        """)
        self.xdotool("mousemove", str(PILL_X), str(PILL_Y))
        self.xdotool("click", "3")
        self.driver.wait_for("return !!document.querySelector('.overlay-menu')")

    def follow_navigation(self, label):
        """Collects the "navigate-to" payloads that reach a window, from now on."""
        self.to(label)
        self.driver.execute_async("""
            const done = arguments[0];
            window.__nav = [];
            if (window.__navFollowed) return done(true);
            window.__navFollowed = true;
            window.__TAVRIN__.listen('navigate-to', p => window.__nav.push(p)).then(() => done(true));
        """)

    def entry(self, index):
        return self.driver.execute(f"return document.querySelectorAll('.overlay-menu-item')[{index}].textContent")

    def choose(self, index):
        self.driver.execute(f"document.querySelectorAll('.overlay-menu-item')[{index}].click()")

    def test_root_classes_and_transparency(self):
        self.to("overlay")
        got = self.driver.execute("""
            const root = document.getElementById('root');
            return {
              classes: [document.documentElement, document.body, root].map(e => e.classList.contains('overlay-window')),
              label: document.querySelector('.overlay-pill').getAttribute('aria-label'),
              look: document.querySelector('.overlay-pill').className,
              shell: !!document.querySelector('.app-shell'),
              backgrounds: [document.documentElement, document.body, root].map(e => getComputedStyle(e).backgroundColor),
              size: [innerWidth, innerHeight],
            };
        """)
        self.assertEqual(got["classes"], [True, True, True])
        self.assertEqual(got["label"], "Tavrin")
        self.assertEqual(got["look"], "overlay-pill overlay-pill--idle")
        self.assertFalse(got["shell"])
        self.assertEqual(got["backgrounds"], ["rgba(0, 0, 0, 0)"] * 3)
        self.assertEqual(got["size"], [220, 52])

    def test_right_click_opens_the_pill_menu_in_a_grown_window(self):
        self.open_menu()
        self.assertEqual(self.driver.wait_for("return innerHeight === 320 && [innerWidth, innerHeight]"), [220, 320])
        self.assertEqual(self.driver.execute("return window.__seen"), [True])
        self.assertEqual(len(self.driver.execute("return [...document.querySelectorAll('.overlay-menu-item')]")), 6)
        self.xdotool("click", "3")
        self.driver.wait_for("return !document.querySelector('.overlay-menu') && innerHeight === 52")
        self.assertEqual(self.driver.execute("return window.__seen"), [True, True])

    def test_menu_is_never_drawn_in_the_small_window(self):
        for _ in range(3):
            self.open_menu()
            self.close_menu()
        self.assertFalse(self.driver.execute("return window.__drawnSmall"),
                         "the menu was drawn while the window was still 52 px high: "
                         "plugin:window|set_size answered before the resize took effect")

    def test_open_entry_shows_the_hidden_main_window_without_navigating(self):
        self.follow_navigation("main")
        self.assertEqual(self.call("plugin:window|hide", {"label": "main"}), {"ok": None})
        self.assertEqual(self.call("plugin:window|is_visible", {"label": "main"}), {"ok": False})
        self.open_menu()
        self.assertIn(self.entry(0), ("Ouvrir Tavrin", "Open Tavrin"))
        self.choose(0)
        self.driver.wait_for("return !document.querySelector('.overlay-menu') && innerHeight === 52")
        self.assertEqual(self.driver.wait_for(
            "return window.__TAVRIN__.invoke('plugin:window|is_visible', {label: 'main'})"), True)
        self.to("main")
        self.driver.execute_async("const done = arguments[0]; setTimeout(() => done(true), 300);")
        self.assertEqual(self.driver.execute("return window.__nav"), [])

    def test_settings_entry_sends_navigate_to_main_only(self):
        self.follow_navigation("main")
        self.follow_navigation("overlay")
        self.open_menu()
        self.assertIn(self.entry(1), ("Paramètres", "Settings"))
        self.choose(1)
        self.to("main")
        self.assertEqual(self.driver.wait_for("return window.__nav.length && window.__nav"), ["/settings"])
        self.to("overlay")
        self.assertEqual(self.driver.execute("return window.__nav"), [])

    def test_theme_saved_in_main_reaches_the_overlay(self):
        self.close_menu()
        self.to("main")
        self.driver.execute("localStorage.setItem('tavrin-theme', 'dark')")
        self.to("overlay")
        self.driver.wait_for("return document.documentElement.classList.contains('dark')")
        pill = self.driver.execute("return getComputedStyle(document.querySelector('.overlay-pill')).backgroundColor")
        self.assertEqual(pill, "rgba(28, 28, 28, 0.75)")
        self.to("main")
        self.driver.execute("localStorage.setItem('tavrin-theme', 'light')")
        self.to("overlay")
        self.driver.wait_for("return !document.documentElement.classList.contains('dark')")

    def test_zz_hide_entry_hides_the_overlay(self):
        self.open_menu()
        self.choose(4)
        self.assertEqual(self.driver.wait_for(
            "return window.__TAVRIN__.invoke('plugin:window|is_visible', {label: 'overlay'})"
            ".then(v => v === false ? 'hidden' : '')"), "hidden")
        self.assertEqual(self.driver.execute("return innerHeight"), 52)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
