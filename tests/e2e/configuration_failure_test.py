"""A configuration that cannot be read at start-up (the model sources file missing or not JSON),
as a user starting the program from the desktop meets it: a message box says why, the log file
says the same, and the program ends with its fatal exit code once the message is dismissed."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import E2ESession  # noqa: E402

BINARY = MODEL_WRITER = ""


class ConfigurationFailureTest(unittest.TestCase):
    def test_an_unreadable_configuration_is_shown_and_logged(self):
        with E2ESession(BINARY, MODEL_WRITER, start=False, install_model=False) as s:
            missing = os.path.join(s.data_dir, "no-such-folder", "sources.json")
            malformed = os.path.join(s.data_dir, "sources.json")
            with open(malformed, "w") as f:
                f.write('{"sources": {"small": ')
            cases = [
                ("missing", missing, f"Unable to read the model sources {missing}: ", "No such file or directory"),
                ("malformed", malformed, f"Model sources: not a JSON object ({malformed})", ""),
            ]
            for name, path, reason, cause in cases:
                with self.subTest(name):
                    env = dict(s.env, TAVRIN_MODEL_SOURCES=path)
                    code, stderr = s.run_to_fatal_message(env)
                    self.assertEqual(code, 101)
                    self.assertIn(reason, stderr)
                    lines = [line for line in s.log_text().splitlines() if "ERROR tavrin_lib: " + reason in line]
                    self.assertEqual(len(lines), 1, s.log_text())
                    self.assertIn(cause, lines[0])


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
