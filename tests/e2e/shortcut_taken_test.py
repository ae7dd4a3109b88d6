"""The shortcut already held by another client when the program starts: the watcher says so and
retries, and once the other client lets go the shortcut works."""

import os
import select
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_harness import E2ESession, stop_process, wait_until  # noqa: E402
import owned_processes  # noqa: E402

BINARY = MODEL_WRITER = ""


class ShortcutTakenTest(unittest.TestCase):
    def test_retries_until_the_other_client_lets_go(self):
        with E2ESession(BINARY, MODEL_WRITER, start=False) as s:
            grabber = owned_processes.popen([sys.executable, os.path.join(HERE, "grab_shortcut.py")], env=s.env,
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                ready, _, _ = select.select([grabber.stdout], [], [], 15)
                self.assertTrue(ready and grabber.stdout.readline().strip() == "grabbed")
                s.start_app()
                s.finish_onboarding()
                s.wait_for_log("Hotkey watcher failed to start: ")
                # A press while the other client holds the combination reaches that client alone.
                s.xdotool("key", "ctrl+shift+space")
                ready, _, _ = select.select([grabber.stdout], [], [], 15)
                self.assertTrue(ready and grabber.stdout.readline().strip() == "pressed")
                self.assertNotIn("Hotkey watcher ready", s.log_text())
                self.assertEqual(s.status(), "idle")
                grabber.stdin.write("release\n")
                grabber.stdin.flush()
                self.assertEqual(grabber.wait(timeout=15), 0)
            finally:
                stop_process(grabber)

            s.wait_for_log("Hotkey watcher ready: cmdorctrl+shift+space (mode: Ptt)", timeout=60)
            warnings = [line for line in s.log_text().splitlines() if "Hotkey watcher failed to start: " in line]
            self.assertTrue(all(" WARN " in line and "; retrying in " in line for line in warnings), warnings)
            s.xdotool("keydown", "ctrl+shift+space")
            try:
                s.wait_status("recording", timeout=20)
            finally:
                s.xdotool("keyup", "space", "shift", "ctrl")
            wait_until(lambda: s.status() != "recording", 30, "the recording to stop")


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
