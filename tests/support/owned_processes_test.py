"""Guards that nothing owned_processes has reaped is signalled again, by its stop or by the
watchdog."""

import ctypes
import os
import select
import signal
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LAST_PID = "/proc/sys/kernel/ns_last_pid"

# Plays the test: starts a program that ends by itself and waits for its end as argv[2] says,
# prints its id and its watchdog's, and waits for its input to close; with argv[3] "stop", it
# stops the program once told to, and says so. The watchdog kills every group it still lists once
# the harness has ended, however it ends.
HARNESS = """
import sys, time
sys.path.insert(0, sys.argv[1])
import owned_processes
proc = owned_processes.popen(["true"])
if sys.argv[2] == "wait":
    proc.wait(timeout=10)
else:
    deadline = time.monotonic() + 10
    while proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.002)
print(proc.pid, owned_processes._watchdog.pid, flush=True)
if sys.argv[3] == "stop" and sys.stdin.readline():
    owned_processes.stop(proc)
    print("stopped", flush=True)
sys.stdin.read()
"""


def write_last_pid(text):
    try:
        with open(LAST_PID, "w") as f:
            f.write(text)
        return True
    except OSError:
        return False


def can_choose_ids():
    """Whether this process may choose the id of the next process it starts (root in its own pid
    namespace); the next id is left as it was."""
    try:
        with open(LAST_PID) as f:
            last = f.read().strip()
    except OSError:
        return False
    return os.geteuid() == 0 and write_last_pid(last)


def take_id(wanted):
    """A process of this test's own with the id `wanted`, leading a group of that id, that waits
    to be killed; None when another process took the id first each time."""
    for _ in range(100):
        if not write_last_pid(str(wanted - 1)):
            return None
        pid = os.fork()
        if pid == 0:
            try:
                ctypes.CDLL(None).prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG
                os.setpgid(0, 0)
                os.closerange(3, os.sysconf("SC_OPEN_MAX"))  # the harness's input ends with the test's copy
                while True:
                    signal.pause()
            finally:
                os._exit(0)
        if pid == wanted:
            os.setpgid(pid, pid)  # the child does the same: whichever comes first
            return pid
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    return None


def untouched(child):
    """Whether a child of this test (left unreaped) still runs with no signal pending, nor one
    taken and being acted on (the process exiting): a signal shows at once, before its effect."""
    with open(f"/proc/{child}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    with open(f"/proc/{child}/status") as f:
        pending = [int(line.split()[1], 16) for line in f if line.startswith(("SigPnd:", "ShdPnd:"))]
    state, flags = fields[0], int(fields[6])
    return state not in "ZX" and not flags & 0x4 and pending == [0, 0]  # 0x4: PF_EXITING


def line_within(stream, seconds):
    ready, _, _ = select.select([stream], [], [], seconds)
    return stream.readline().strip() if ready else ""


class OwnedProcessesTest(unittest.TestCase):
    @unittest.skipUnless(can_choose_ids(), f"needs root, to give a new process a chosen id ({LAST_PID})")
    def test_nothing_reaped_is_signalled(self):
        """A program that ends by itself, seen to end by wait or by poll, leaves nothing of it to
        signal: once another process has its id (and leads a group of that id), neither the
        program's stop nor the watchdog, when the harness ends by itself or is killed outright,
        touches that process."""
        for how in ("wait", "poll"):
            for ends in ("stop", "killed"):
                with self.subTest(how=how, ends=ends):
                    self.check_reaped_program(how, ends)

    def check_reaped_program(self, how, ends):
        harness = subprocess.Popen([sys.executable, "-c", HARNESS, HERE, how, ends], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        other = watchdog = None
        stopped = survived_stop = watchdog_ended = survived_watchdog = None
        try:
            ended, watchdog_pid = map(int, line_within(harness.stdout, 20).split())
            watchdog = os.pidfd_open(watchdog_pid)
            other = take_id(ended)
            if ends == "stop":
                harness.stdin.write("go\n")
                harness.stdin.flush()
                stopped = line_within(harness.stdout, 20)
                survived_stop = other is not None and untouched(other)
                harness.stdin.close()
                harness.wait(timeout=20)
            else:
                harness.kill()
                harness.wait(timeout=20)
            watchdog_ended = bool(select.select([watchdog], [], [], 20)[0])
            survived_watchdog = other is not None and untouched(other)
        finally:
            if harness.poll() is None:
                harness.kill()
                harness.wait(timeout=10)
            for stream in (harness.stdin, harness.stdout):
                try:
                    stream.close()
                except OSError:
                    pass
            if other is not None:
                os.kill(other, signal.SIGKILL)
                os.waitpid(other, 0)
            if watchdog is not None:
                os.close(watchdog)
        if other is None:
            self.skipTest(f"other processes kept taking id {ended}")
        if ends == "stop":
            self.assertEqual(stopped, "stopped")
            self.assertTrue(survived_stop, "the stop of the reaped program signalled the process now holding its id")
        self.assertTrue(watchdog_ended, "the watchdog did not end with the harness")
        self.assertTrue(survived_watchdog, "the watchdog killed the group of the reaped program's id")


if __name__ == "__main__":
    unittest.main(verbosity=2)
