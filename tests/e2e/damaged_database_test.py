"""A damaged database at start-up, as a user starting the program from the desktop meets it: a
message box says why, the log file says the same, the file is left as it was, and the program
ends with its fatal exit code once the message is dismissed."""

import hashlib
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import E2ESession  # noqa: E402

BINARY = MODEL_WRITER = ""


class DamagedDatabaseTest(unittest.TestCase):
    def test_a_damaged_database_is_shown_logged_and_left_alone(self):
        with E2ESession(BINARY, MODEL_WRITER, start=False) as s:
            path = os.path.join(s.data_dir, "tavrin.db")
            with open(path, "wb") as f:
                f.write(b"not a database at all " * 200)
            with open(path, "rb") as f:
                before = hashlib.sha256(f.read()).hexdigest()

            program = subprocess.Popen([BINARY], env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                found = subprocess.run(["xdotool", "search", "--sync", "--name", "^Tavrin$"], env=s.env,
                                       capture_output=True, text=True, timeout=60)
                self.assertEqual(found.returncode, 0, "no message box showed")
                time.sleep(1.5)
                self.assertIsNone(program.poll(), "the program ended without waiting for the message")
                deadline = time.monotonic() + 30
                while program.poll() is None and time.monotonic() < deadline:
                    windows = subprocess.run(["xdotool", "search", "--name", "^Tavrin$"], env=s.env,
                                             capture_output=True, text=True, timeout=10).stdout.split()
                    for window in windows:  # no window manager: focus the message, press its button
                        subprocess.run(["xdotool", "windowfocus", window], env=s.env, timeout=10, capture_output=True)
                        subprocess.run(["xdotool", "key", "Return"], env=s.env, timeout=10, capture_output=True)
                    time.sleep(0.3)
                self.assertEqual(program.wait(timeout=10), 101)
            finally:
                if program.poll() is None:
                    program.kill()
                    program.wait(timeout=5)
            stderr = program.stderr.read().decode()
            program.stderr.close()

            expected = (f"Failed to open SQLite database: Database(\"{path} could not be opened as a database "
                        "(file is not a database); it was left unchanged\")")
            self.assertIn(expected, stderr)
            self.assertIn("ERROR tavrin_lib: " + expected, s.log_text())
            with open(path, "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), before)


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
