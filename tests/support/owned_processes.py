"""Programs the tests start beside themselves, each ending with the test however the test ends
(SIGKILL too). Each one leads a process group of its own, gets SIGKILL when the thread that
started it ends (start them from the test's own thread), and a watchdog process kills every group
still listed once this process is gone: what the programs started in turn ends with them.

A program's end is seen without reaping it (waitid with WNOWAIT): while its id, and so its
group's, is still its own, what is left of its group is killed and the watchdog forgets the
group, and only then is it reaped. Its poll, wait, communicate and the signals it is sent all go
this way; once it has been reaped nothing signals it or its group, since another process may have
the id by then. Never wait for one by other means (os.waitpid)."""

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
# the groups still listed: each of them has a leader not reaped yet.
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


class OwnedProcess(subprocess.Popen):
    """A program started by popen. Popen reaps it only through _try_wait and _internal_poll (on
    which its poll, wait and communicate rest); here both reap it as the module says."""

    def __init__(self, args, watch_fd, **kwargs):
        # Called by popen, which holds _lock.
        self._reaping = threading.Lock()  # held while it is signalled or reaped
        self._reaped = False
        try:
            super().__init__(args, process_group=0, preexec_fn=_owned(os.getpid(), watch_fd), **kwargs)
        except BaseException:
            # One that could not be run has listed itself, and Popen has reaped it already; no
            # other program can have listed the same id meanwhile, as _lock is held.
            if getattr(self, "pid", None):
                os.write(watch_fd, b"-%d\n" % self.pid)
            raise

    def _reap_when_ended(self, pid, flags):
        """os.waitpid(pid, flags) for Popen, which holds its _waitpid_lock here: (0, 0) while the
        program runs (WNOHANG); once it has ended, its group killed and forgotten, then reaped."""
        try:
            ended = os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT | (flags & os.WNOHANG))
        except ChildProcessError:
            # Waited for by other means: its id may be another process's already.
            with self._reaping:
                self._reaped = True
                _tell(f"-{pid}\n")
            raise
        if ended is None:
            return 0, 0
        with self._reaping:
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass
            _tell(f"-{pid}\n")
            self._reaped = True
            return os.waitpid(pid, 0)

    def _try_wait(self, wait_flags):
        try:
            return self._reap_when_ended(self.pid, wait_flags)
        except ChildProcessError:
            return self.pid, 0  # as Popen has it: ended, its status lost

    def _internal_poll(self, _deadstate=None, **_):
        return super()._internal_poll(_deadstate, _waitpid=self._reap_when_ended)

    def send_signal(self, sig):
        """Signals the program while it is not reaped (running, or ended and waiting to be reaped:
        its id is still its own); nothing once it has been."""
        with self._reaping:
            if not self._reaped:
                os.kill(self.pid, sig)

    def signal_group(self, sig):
        """Signals the program's whole group while the program is not reaped; nothing once it has
        been."""
        with self._reaping:
            if not self._reaped:
                try:
                    os.killpg(self.pid, sig)
                except ProcessLookupError:
                    pass


def popen(args, **kwargs):
    """An OwnedProcess (subprocess.Popen) for a program that ends with this process; standard
    input from /dev/null unless given."""
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    with _lock:
        return OwnedProcess(args, _watchdog_fd(), **kwargs)


def stop(proc, timeout=5):
    """Stops a program started by popen by its process id (SIGTERM, SIGKILL after `timeout`) and
    reaps it, what of its group outlived it killed first. One that has ended by itself is only
    reaped; one already reaped gets no signal at all."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)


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
