"""A private X server (Xvfb) and session bus (dbus-daemon) for tests of the real program; both
are stopped by process id and end with the test however it ends. Every wait is bounded."""

import os
import select
import shutil
import subprocess
import tempfile
import time

import owned_processes


def _read_line(fd, timeout):
    deadline = time.monotonic() + timeout
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no answer from the server")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            data += chunk
    return data.decode().strip()


class DesktopSession:
    """Xvfb + dbus-daemon + private XDG folders; use as a context manager."""

    def __init__(self, width=1920, height=1080):
        self.size = (width, height)
        self.procs = []

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="tavrin-desktop-")
        for sub in ("run", "data", "config", "cache", "home"):
            os.makedirs(os.path.join(self.root, sub), mode=0o700)
        r, w = os.pipe()
        screen = f"{self.size[0]}x{self.size[1]}x24"
        xvfb = owned_processes.popen(["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp",
                                      "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(w)
        self.display = ":" + _read_line(r, 15)
        os.close(r)
        bus = owned_processes.popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(bus)
        self.bus = _read_line(bus.stdout.fileno(), 15)
        bus.stdout.close()
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus,
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "HOME": os.path.join(self.root, "home"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
        })
        self.env.pop("WAYLAND_DISPLAY", None)
        return self

    def log_text(self):
        logs = os.path.join(self.root, "data", "Tavrin", "logs")
        if not os.path.isdir(logs):
            return ""
        text = ""
        for name in sorted(os.listdir(logs)):
            with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def wait_for_log(self, text, timeout=15):
        deadline = time.monotonic() + timeout
        while text not in self.log_text():
            if time.monotonic() > deadline:
                raise TimeoutError(f"the log never said: {text}")
            time.sleep(0.05)

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            owned_processes.stop(p)
        shutil.rmtree(self.root, ignore_errors=True)
