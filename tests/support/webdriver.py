"""A small W3C WebDriver client (Python 3 standard library only) that drives the real program
through WebKitWebDriver. Every request and every wait is bounded."""

import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

import owned_processes


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listens_on(pid, port):
    """True when process `pid` holds a listening TCP socket on `port`. A port picked free can be
    taken by another program before the driver binds it; only our own driver's socket counts."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if len(fields) > 9 and fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                inodes.add(fields[9])
    if not inodes:
        return False
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:[") and target[8:-1] in inodes:
                return True
    except OSError:
        pass
    return False


class WebDriver:
    def __init__(self, driver_process, port, session_id, request_timeout):
        self.driver = driver_process
        self.port = port
        self.session = session_id
        self.request_timeout = request_timeout

    @classmethod
    def start_app(cls, binary, args=(), env=None, driver="WebKitWebDriver", timeout=30.0, log_path=None):
        """Starts WebKitWebDriver, which launches `binary --automation <args>`, and opens a session."""
        log = open(log_path, "ab") if log_path else subprocess.DEVNULL
        deadline = time.monotonic() + timeout
        # A driver that could not bind its port ends at once: it is started again on another.
        for _ in range(5):
            port = free_port()
            # In a group of its own with the program it starts and that program's WebKit processes:
            # all of them end together, with this process too.
            proc = owned_processes.popen([driver, f"--port={port}"], env=env, stdout=log, stderr=log)
            while proc.poll() is None and not listens_on(proc.pid, port):
                if time.monotonic() > deadline:
                    owned_processes.stop(proc, timeout=0)
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.05)
            if proc.poll() is None:
                break
        else:
            raise WebDriverError("WebKitWebDriver did not start")
        while True:
            try:
                cls._raw(port, "GET", "/status", None, 2.0)
                break
            except (OSError, WebDriverError):
                if proc.poll() is not None or time.monotonic() > deadline:
                    owned_processes.stop(proc, timeout=0)
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": binary, "args": ["--automation", *args]}}}}
        try:
            answer = cls._raw(port, "POST", "/session", caps, timeout)
        except Exception:
            owned_processes.stop(proc, timeout=0)
            raise
        return cls(proc, port, answer["sessionId"], timeout)

    @staticmethod
    def _raw(port, method, path, body, timeout):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                payload = json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}")
            value = payload.get("value", {})
            raise WebDriverError(f"{value.get('error')}: {value.get('message')}")
        return payload.get("value")

    def request(self, method, path, body=None, timeout=None):
        return self._raw(self.port, method, f"/session/{self.session}{path}", body,
                         timeout or self.request_timeout)

    # --- scripts and elements -------------------------------------------------------------
    def execute(self, script, args=()):
        return self.request("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, args=(), timeout=10.0):
        """`script` ends by calling arguments[arguments.length - 1](value)."""
        self.request("POST", "/timeouts", {"script": int(timeout * 1000)})
        return self.request("POST", "/execute/async", {"script": script, "args": list(args)},
                            timeout=timeout + 5)

    def wait_for(self, script, timeout=10.0, interval=0.05):
        """Polls a script until it returns a truthy value; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script)
            if value:
                return value
            if time.monotonic() > deadline:
                raise WebDriverError(f"timed out waiting for: {script}")
            time.sleep(interval)

    def find(self, css):
        value = self.request("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def click(self, element_id):
        self.request("POST", f"/element/{element_id}/click", {})

    def url(self):
        return self.request("GET", "/url")

    def screenshot_png(self):
        import base64
        return base64.b64decode(self.request("GET", "/screenshot"))

    def quit(self, timeout=10.0):
        try:
            self.request("DELETE", "", timeout=timeout)
        except Exception:
            pass
        finally:
            self.driver.signal_group(signal.SIGTERM)
            owned_processes.stop(self.driver, timeout)
