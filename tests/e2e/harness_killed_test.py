"""A test killed outright (SIGKILL, as a runner's timeout does) leaves nothing of what it started
behind: its X server, session bus, sound server with its streams, WebKitWebDriver, the program
and the program's WebKit processes all end with it."""

import os
import select
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

BINARY = MODEL_WRITER = ""

# The killed test: the whole session up, a microphone probe listening, then it waits.
HARNESS = """
import sys, time
sys.path.insert(0, sys.argv[1])
from e2e_harness import E2ESession
with E2ESession(sys.argv[2], sys.argv[3]) as s:
    s.sound.listen()
    print("ready", flush=True)
    time.sleep(600)
"""


def marked(mark):
    """The running processes (zombies left out) whose environment holds `mark`, as "pid name"."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mark.encode() + b"\0" not in f.read():
                    continue
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name, state = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2]
        if state != "Z":
            found.append(f"{pid} {name}")
    return found


class HarnessKilledTest(unittest.TestCase):
    def test_nothing_it_started_outlives_it(self):
        mark = f"TAVRIN_HARNESS_MARK={os.getpid()}"
        env = dict(os.environ, TAVRIN_HARNESS_MARK=str(os.getpid()))
        harness = subprocess.Popen([sys.executable, "-c", HARNESS, HERE, BINARY, MODEL_WRITER], env=env,
                                   stdout=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([harness.stdout], [], [], 120)
            self.assertTrue(ready and harness.stdout.readline().strip() == "ready", "the session did not start")
            started = marked(mark)
            names = " ".join(line.split(" ", 1)[1] for line in started)
            for name in ("Xvfb", "dbus-daemon", "pulseaudio", "pacat", "parec", "WebKitWebDriver", "tavrin",
                         "WebKitWebProces", "WebKitNetworkPr"):
                self.assertIn(name, names, f"{name} was not started")
        finally:
            harness.kill()
            harness.wait(timeout=10)
            harness.stdout.close()

        deadline = time.monotonic() + 15
        left = marked(mark)
        while left and time.monotonic() < deadline:
            time.sleep(0.05)
            left = marked(mark)
        for line in left:
            os.kill(int(line.split()[0]), signal.SIGKILL)
        self.assertEqual(left, [], "still running after the test was killed")


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
