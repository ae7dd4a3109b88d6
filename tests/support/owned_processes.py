"""Programs the tests start beside themselves, each ending with the test however the test ends
(SIGKILL too). Each one leads a process group of its own, gets SIGKILL when the thread that
started it ends (start them from the test's own thread), and a watchdog process kills every group
still listed once this process is gone: what the programs started in turn ends with them."""

import ctypes
import os
import signal
import subprocess
import sys
import threading

_PR_SET_PDEATHSIG = 1
_prctl = ctypes.CDLL(None, use_errno=True).prctl

# The watchdog runs in a group of its own and ignores the signals a terminal or timeout(1) sends
# to a whole group, so that it outlives what it watches. It reads "+<group>" and "-<group>" lines
# until its input closes, which happens when the process writing to it has ended, and then kills
# the groups still listed.
_WATCHDOG = r"""
import os, signal, sys
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
    signal.signal(s, signal.SIG_IGN)
groups = set()
for line in sys.stdin.buffer.read().split():
    group = int(line[1:])
    groups.add(group) if line.startswith(b"+") else groups.discard(group)
for group in groups:
    try:
        os.killpg(group, signal.SIGKILL)
    except OSError:
        pass
"""

_lock = threading.Lock()
_watchdog = None
_watchdog_owner = None  # the process the watchdog watches (a fork starts its own)


def _watchdog_fd():
    """The write end of this process's watchdog's input, the watchdog started at the first call.
    The caller holds _lock."""
    global _watchdog, _watchdog_owner
    if _watchdog_owner != os.getpid():
        _watchdog = subprocess.Popen([sys.executable, "-I", "-S", "-c", _WATCHDOG], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, process_group=0)
        _watchdog_owner = os.getpid()
    return _watchdog.stdin.fileno()


def _tell(line):
    with _lock:
        if _watchdog_owner == os.getpid():
            try:
                os.write(_watchdog.stdin.fileno(), line.encode())
            except OSError:
                pass


def _owned(parent, watch_fd):
    # Runs in the child between fork and exec, in its new group: it ends with its parent, and it
    # lists itself with the watchdog while it still holds the watchdog's input open.
    def prepare():
        _prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if os.getppid() != parent:
            os._exit(127)
        os.write(watch_fd, b"+%d\n" % os.getpid())
    return prepare


def popen(args, **kwargs):
    """subprocess.Popen for a program that ends with this process; standard input from /dev/null
    unless given."""
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    with _lock:
        watch_fd = _watchdog_fd()
        return subprocess.Popen(args, process_group=0, preexec_fn=_owned(os.getpid(), watch_fd), **kwargs)


def stop(proc, timeout=5):
    """Stops a program started by popen by its process id (SIGTERM, SIGKILL after `timeout`), then
    kills whatever of its group outlived it; also for one that has ended by itself."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except OSError:
        pass
    _tell(f"-{proc.pid}\n")


def run(args, timeout=None, check=False, input=None, capture_output=False, **kwargs):
    """subprocess.run for a program that ends with this process; killed after `timeout` seconds
    (subprocess.TimeoutExpired then)."""
    if capture_output:
        kwargs["stdout"] = kwargs["stderr"] = subprocess.PIPE
    if input is not None:
        kwargs["stdin"] = subprocess.PIPE
    proc = popen(args, **kwargs)
    try:
        out, err = proc.communicate(input, timeout=timeout)
    finally:
        stop(proc, timeout=0)
        for stream in (proc.stdin, proc.stdout, proc.stderr):
            if stream:
                stream.close()
    result = subprocess.CompletedProcess(args, proc.returncode, out, err)
    if check:
        result.check_returncode()
    return result
