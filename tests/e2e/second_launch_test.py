"""A second launch while the program runs: the already-running message, exit status 0, and the
first instance left as it was (its page answers, its status is unchanged, it started once)."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import E2ESession  # noqa: E402
import owned_processes  # noqa: E402

BINARY = MODEL_WRITER = ""


class SecondLaunchTest(unittest.TestCase):
    def test_second_launch_shows_the_message_and_leaves_the_first_alone(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            s.finish_onboarding()
            s.wait_for_log("Tavrin ready. Hotkey: cmdorctrl+shift+space")
            url = s.driver.url()
            self.assertEqual(s.status(), "idle")

            second = owned_processes.popen([BINARY], env=s.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
            try:
                found = owned_processes.run(["xdotool", "search", "--sync", "--name", "Tavrin est deja ouvert"],
                                            env=s.env, capture_output=True, text=True, timeout=30)
                self.assertEqual(found.returncode, 0, "the already-running message never showed")
                window = found.stdout.split()[0]
                # No window manager: focus the message directly, then press its button.
                deadline = time.monotonic() + 20
                while second.poll() is None and time.monotonic() < deadline:
                    owned_processes.run(["xdotool", "windowfocus", window], env=s.env, timeout=10,
                                        capture_output=True)
                    owned_processes.run(["xdotool", "key", "Return"], env=s.env, timeout=10, capture_output=True)
                    time.sleep(0.2)
                self.assertEqual(second.wait(timeout=10), 0)
            finally:
                owned_processes.stop(second, timeout=0)

            # The first instance: still answering on the same page, idle, started once.
            s.to_window("main")
            self.assertEqual(s.driver.url(), url)
            self.assertEqual(s.status(), "idle")
            self.assertEqual(s.call("get_onboarding_state")["ok"]["completed"], True)
            self.assertEqual(s.log_text().count("Tavrin starting up"), 1)


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
