"""A damaged database at start-up, as a user starting the program from the desktop meets it: a
message box says why, the log file says the same, the file is left as it was, and the program
ends with its fatal exit code once the message is dismissed."""

import hashlib
import os
import sys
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

            code, stderr = s.run_to_fatal_message()
            self.assertEqual(code, 101)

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
