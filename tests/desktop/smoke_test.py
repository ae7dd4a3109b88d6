"""End-to-end smoke test of the real program under Xvfb, driven through WebKitWebDriver: the
page loads with the bridge, a command round-trips, malformed calls are refused, the policy
blocks inline scripts, the overlay's framework commands are checked against its grants,
navigation stays on our origin and our pages out of frames, a second instance is refused, a
missing display is reported, and the tray indicator is on the session bus with its menu, whose
"Quitter" ends the program."""

import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)

import owned_processes  # noqa: E402
from desktop_servers import DesktopSession  # noqa: E402
from webdriver import WebDriver  # noqa: E402

BINARY = os.environ.get("TAVRIN_BINARY", "")

CALL = """
const [cmd, args, done] = arguments;
window.__TAVRIN__.invoke(cmd, args).then(v => done({ok: v}), e => done({err: e}));
"""
# A call written in the script's own source, for texts WebDriver's JSON cannot carry (a NUL, a
# lone UTF-16 surrogate): `{}` stands for the invoke(...) expression.
RAW_CALL = """
const done = arguments[0];
{}.then(v => done({{ok: v}}), e => done({{err: e}}));
"""
ITEM = "/org/ayatana/NotificationItem/tavrin"


def gdbus(env, dest, path, method, *args, timeout=5):
    return owned_processes.run(["gdbus", "call", "--session", "--timeout", str(timeout), "--dest", dest,
                                "--object-path", path, "--method", method, "--", *args],
                               env=env, capture_output=True, text=True, timeout=timeout + 10)


def find_indicator(env, timeout=15):
    """The bus name that serves our tray indicator, and its menu items as {label: id}."""
    deadline = time.monotonic() + timeout
    while True:
        names = gdbus(env, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")
        for name in re.findall(r"'(:[0-9.]+)'", names.stdout):
            found = gdbus(env, name, ITEM, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Id",
                          timeout=2)
            if found.returncode == 0 and "'tavrin'" in found.stdout:
                layout = gdbus(env, name, ITEM + "/Menu", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
                entries = re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", layout.stdout)
                return name, [(label, int(i)) for i, label in entries]
        if time.monotonic() > deadline:
            raise AssertionError("no indicator on the session bus")
        time.sleep(0.1)


def click_item(env, owner, item_id):
    return gdbus(env, owner, ITEM + "/Menu", "com.canonical.dbusmenu.Event", str(item_id), "clicked", "<''>", "0")


class DesktopSmokeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = DesktopSession().__enter__()
        cls.driver = WebDriver.start_app(BINARY, env=cls.session.env,
                                         log_path=os.path.join(cls.session.root, "driver.log"))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.session.__exit__(None, None, None)

    def call(self, cmd, args=None):
        return self.driver.execute_async(CALL, [cmd, args or {}])

    def to_window(self, label):
        for handle in self.driver.request("GET", "/window/handles"):
            self.driver.request("POST", "/window", {"handle": handle})
            found = self.driver.wait_for("return window.__TAVRIN__ ? window.__TAVRIN__.label : ''")
            if found == label:
                return
        self.fail(f"no window {label}")

    def test_page_loads_and_commands_round_trip(self):
        self.to_window("main")
        self.driver.wait_for("return document.readyState === 'complete' && !!document.getElementById('root')")
        self.assertEqual(self.driver.url(), "tavrin://localhost/index.html")
        self.assertTrue(self.driver.execute("return window.isSecureContext && typeof crypto.randomUUID === 'function'"))
        self.assertEqual(self.call("get_app_state"),
                         {"ok": {"status": "idle", "lastTranscript": None, "errorMessage": None}})
        self.assertEqual(self.call("plugin:app|version"), {"ok": "1.1.3"})
        self.assertEqual(self.call("no_such_command"), {"err": "Command no_such_command not found"})
        self.session.wait_for_log("Tavrin ready. Hotkey: cmdorctrl+shift+space")

    def raw_call(self, invoke):
        return self.driver.execute_async(RAW_CALL.format(invoke))

    def test_malformed_calls_are_refused_and_the_program_answers_after(self):
        self.to_window("main")
        # Arguments that are not an object are not read as no arguments (the calling window).
        self.assertEqual(self.call("plugin:window|is_visible", "overlay"),
                         {"err": "invalid args for command `plugin:window|is_visible`: expected a JSON object of "
                                 "named arguments, found string \"overlay\""})
        # A lone surrogate makes the arguments unreadable: refused, not run with none.
        self.driver.execute("window.__got = []; window.__TAVRIN__.listen('navigate-to', p => window.__got.push(p))")
        surrogate = "invalid args for command `{}`: a string holds a lone UTF-16 surrogate, which is not text"
        self.assertEqual(self.raw_call("window.__TAVRIN__.invoke('plugin:event|emit_to', "
                                       "{target: 'main', event: 'navigate-to', payload: 'x\\uD800'})"),
                         {"err": surrogate.format("plugin:event|emit_to")})
        self.assertEqual(self.raw_call("window.__TAVRIN__.listen('probe-\\uD800', () => {})"),
                         {"err": surrogate.format("plugin:event|listen")})
        # A name is read whole: a NUL or a character outside the command alphabet refuses it.
        self.assertEqual(self.raw_call("window.__TAVRIN__.invoke('get_app_state\\u0000x')"),
                         {"err": 'invalid command name "get_app_state\\u0000x": a command name holds only ASCII '
                                 'letters, digits, "_", ":" and "|"'})
        self.assertIn("invalid command name", self.raw_call("window.__TAVRIN__.invoke('get_app_state\\uD800')")["err"])
        self.to_window("overlay")
        self.assertIn("invalid command name", self.raw_call(
            "window.__TAVRIN__.invoke('plugin:window|hide\\u0000', {label: 'main'})")["err"])
        # Alive and answering, and nothing of the refused calls ran.
        self.assertEqual(self.call("plugin:window|is_visible", {"label": "main"}), {"ok": True})
        self.to_window("main")
        self.assertEqual(self.call("get_app_state")["ok"]["status"], "idle")
        self.assertEqual(self.driver.execute("return window.__got"), [])

    def test_our_pages_stay_out_of_frames(self):
        self.to_window("main")
        framed = self.driver.execute_async("""
            const done = arguments[0];
            const frame = document.createElement('iframe');
            frame.src = '/index.html';
            let settled = false;
            const look = () => {
              if (settled) return;
              settled = true;
              requestAnimationFrame(() => requestAnimationFrame(() => {
                const doc = frame.contentDocument;
                const seen = {href: doc ? doc.location.href : null, root: !!(doc && doc.getElementById('root')),
                              scripts: doc ? doc.scripts.length : -1};
                frame.remove();
                done(seen);
              }));
            };
            frame.addEventListener('load', look);
            setTimeout(look, 3000);
            document.body.appendChild(frame);
        """)
        self.assertFalse(framed["root"], framed)
        self.assertEqual(framed["scripts"], 0, framed)
        self.assertNotEqual(framed["href"], "tavrin://localhost/index.html", framed)
        self.assertEqual(self.call("get_app_state")["ok"]["status"], "idle")

    def test_policy_blocks_inline_scripts(self):
        self.to_window("main")
        result = self.driver.execute_async("""
            const done = arguments[0];
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true';
            document.head.appendChild(s);
            requestAnimationFrame(() => requestAnimationFrame(() => done(window.__inlineRan === true)));
        """)
        self.assertFalse(result)

    def test_overlay_is_held_to_its_grants(self):
        self.to_window("overlay")
        self.assertEqual(self.call("plugin:updater|check"), {"err": "Command plugin:updater|check not allowed by ACL"})
        self.assertEqual(self.call("plugin:window|minimize", {"label": "main"}),
                         {"err": "Command plugin:window|minimize not allowed by ACL"})
        self.assertEqual(self.call("plugin:window|get_all_windows"), {"ok": ["main", "overlay"]})
        self.assertEqual(self.call("get_app_state")["ok"]["status"], "idle")

    def test_events_reach_the_named_window_only(self):
        self.to_window("main")
        self.driver.execute_async("""
            const done = arguments[0];
            window.__got = [];
            window.__TAVRIN__.listen('navigate-to', p => window.__got.push(p)).then(() => done(true));
        """)
        self.to_window("overlay")
        self.driver.execute_async("""
            const done = arguments[0];
            window.__got = [];
            window.__TAVRIN__.listen('navigate-to', p => window.__got.push(p)).then(() => done(true));
        """)
        self.assertEqual(self.call("plugin:event|emit_to",
                                   {"target": "main", "event": "navigate-to", "payload": "/settings"}), {"ok": None})
        self.to_window("main")
        self.assertEqual(self.driver.wait_for("return window.__got.length && window.__got"), ["/settings"])
        self.to_window("overlay")
        time.sleep(0.2)  # a delivery to the wrong window would have arrived by now
        self.assertEqual(self.driver.execute("return window.__got"), [])

    def test_navigation_stays_on_our_origin(self):
        self.to_window("main")
        self.driver.execute("location.href = 'file:///etc/hostname'")
        time.sleep(0.3)
        self.assertEqual(self.driver.url(), "tavrin://localhost/index.html")

    def test_second_instance_is_refused(self):
        second = owned_processes.popen([BINARY], env=self.session.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        try:
            found = owned_processes.run(["xdotool", "search", "--sync", "--name", "Tavrin est deja ouvert"],
                                        env=self.session.env, capture_output=True, text=True, timeout=15)
            window = found.stdout.split()[0]
            # No window manager here: give the dialog the focus directly, then press its button.
            deadline = time.monotonic() + 15
            while second.poll() is None and time.monotonic() < deadline:
                owned_processes.run(["xdotool", "windowfocus", window], env=self.session.env, timeout=10,
                                    capture_output=True)
                owned_processes.run(["xdotool", "key", "Return"], env=self.session.env, timeout=10)
                time.sleep(0.2)
            self.assertEqual(second.wait(timeout=5), 0)
        finally:
            owned_processes.stop(second, timeout=0)
        self.assertEqual(self.session.log_text().count("Tavrin starting up"), 1)

    def test_tray_indicator_and_its_menu(self):
        owner, entries = find_indicator(self.session.env)
        title = gdbus(self.session.env, owner, ITEM, "org.freedesktop.DBus.Properties.Get",
                      "org.kde.StatusNotifierItem", "Title")
        self.assertIn("'Tavrin - Idle'", title.stdout)
        self.assertEqual([label for label, _ in entries],
                         ["Ouvrir Tavrin", "Demarrer / Arreter", "Tester le micro", "Parametres", "Quitter"])

        # "Ouvrir Tavrin" brings the hidden main window back.
        self.to_window("main")
        self.assertEqual(self.call("plugin:window|hide", {"label": "main"}), {"ok": None})
        self.assertEqual(self.call("plugin:window|is_visible", {"label": "main"}), {"ok": False})
        clicked = click_item(self.session.env, owner, dict(entries)["Ouvrir Tavrin"])
        self.assertEqual(clicked.returncode, 0, clicked.stderr)
        deadline = time.monotonic() + 10
        while self.call("plugin:window|is_visible", {"label": "main"}) != {"ok": True}:
            self.assertLess(time.monotonic(), deadline, "the main window stayed hidden")
            time.sleep(0.05)

    def test_no_display_is_reported(self):
        env = dict(self.session.env)
        env.pop("DISPLAY")
        env["XDG_RUNTIME_DIR"] = os.path.join(self.session.root, "home")
        result = owned_processes.run([BINARY], env=env, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no display could be opened", result.stderr)


class TrayQuitTest(unittest.TestCase):
    """"Quitter" in the real indicator's menu ends the program with code 0 and releases its
    single-instance lock: the next start is not refused."""

    def setUp(self):
        self.session = DesktopSession().__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)

    def start(self, starts):
        proc = owned_processes.popen([BINARY], env=self.session.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.addCleanup(owned_processes.stop, proc, 0)
        deadline = time.monotonic() + 30
        while self.session.log_text().count("Tavrin ready.") < starts:
            self.assertIsNone(proc.poll(), "the program ended during start-up")
            self.assertLess(time.monotonic(), deadline, "the program never got ready (refused?)")
            time.sleep(0.05)
        return proc

    def quit_from_tray(self, proc):
        owner, entries = find_indicator(self.session.env)
        clicked = click_item(self.session.env, owner, dict(entries)["Quitter"])
        # The program may be gone before the menu's answer to the click leaves it.
        if clicked.returncode != 0:
            self.assertIn("NoReply", clicked.stderr)
        self.assertEqual(proc.wait(timeout=15), 0)

    def test_quit_ends_the_program_and_a_new_start_is_not_refused(self):
        self.quit_from_tray(self.start(1))
        self.assertEqual(self.session.log_text().count("Quit from tray"), 1)
        second = self.start(2)
        self.assertEqual(self.session.log_text().count("Tavrin starting up"), 2)
        self.quit_from_tray(second)
        self.assertEqual(self.session.log_text().count("Quit from tray"), 2)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
