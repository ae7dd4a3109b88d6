"""The whole program under test as a user meets it: a private X server and session bus, a sound
server whose default microphone records what is played into its null sink, a fresh data folder
with the synthetic speech model installed, and the real program driven through WebKitWebDriver.
Everything started here is stopped by process id and ends with the test however it ends
(owned_processes); every wait is bounded."""

import array
import hashlib
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))

import owned_processes  # noqa: E402
from desktop_servers import DesktopSession  # noqa: E402
from webdriver import WebDriver, WebDriverError  # noqa: E402

# What the synthetic model writes for any speech, after the text clean-up.
DICTATED = "Bonjour le monde"

FIND_BUTTON = """
const [selector, labels] = arguments;
return [...document.querySelectorAll(selector)].find(
    b => labels.includes(b.getAttribute('aria-label')) || labels.includes(b.textContent.trim())) || null;
"""

CALL = """
const [cmd, args, done] = arguments;
window.__TAVRIN__.invoke(cmd, args).then(v => done({ok: v}), e => done({err: String(e)}));
"""

# Installed on the overlay: every status its pill shows, in order, without repeats.
PILL_WATCHER = """
window.__pillSeen = [];
const note = () => {
  const pill = document.querySelector('.overlay-pill');
  const status = pill ? pill.getAttribute('data-status') : null;
  if (status && window.__pillSeen[window.__pillSeen.length - 1] !== status) window.__pillSeen.push(status);
};
note();
new MutationObserver(note).observe(document.body, {subtree: true, childList: true, attributes: true,
                                                   attributeFilter: ['data-status']});
"""


stop_process = owned_processes.stop


def wait_until(check, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(0.05)


class SoundServer:
    """PulseAudio with a null sink "e2e_out" and a microphone "e2e_mic" that records its monitor,
    the default source. A stream of silence keeps the sink rendering in real time."""

    def __init__(self, session):
        self.env = session.env
        self.address = "unix:" + os.path.join(session.env["XDG_RUNTIME_DIR"], "pulse", "native")
        self.procs = []
        self.server = None
        self.keep_alive = None

    def start(self):
        """Starts the server with its sink, its microphone and the keep-alive stream; again after
        stop_server, the same devices under the same names."""
        self.server = server = owned_processes.popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--system=false",
             "--disable-shm=true", "--use-pid-file=false", "-L", "module-native-protocol-unix",
             "-L", "module-null-sink sink_name=e2e_out",
             "-L", "module-remap-source master=e2e_out.monitor source_name=e2e_mic "
                   "source_properties='device.description=\"E2E Mic\"'"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(server)
        wait_until(lambda: self.pactl("set-default-source", "e2e_mic") == 0, 20, "the sound server")
        self.keep_alive = owned_processes.popen(
            ["pacat", "--latency-msec=20", "-s", self.address, "-d", "e2e_out", "/dev/zero"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(self.keep_alive)
        return self

    def stop_server(self):
        """Stops the server by its process id (its clients lose their connection) and waits for it
        to be gone; the keep-alive stream ends with it."""
        stop_process(self.server)
        stop_process(self.keep_alive)
        self.procs = [p for p in self.procs if p not in (self.server, self.keep_alive)]
        self.server = self.keep_alive = None

    def pactl(self, *args):
        try:
            return owned_processes.run(["pactl", "-s", self.address, *args], env=self.env, timeout=10,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        except subprocess.TimeoutExpired:
            return -1

    def play(self, path):
        """Plays a sound file into the null sink; the player's process."""
        proc = owned_processes.popen(["paplay", "--latency-msec=20", "-s", self.address, "-d", "e2e_out", path],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def say(self, path, timeout=30):
        """Plays a sound file into the null sink and returns once the microphone has delivered all
        of it, from its first sound to its last sample."""
        probe = self.listen()
        try:
            player = self.play(path)
            if player.wait(timeout=timeout) != 0:
                raise AssertionError(f"{path} could not be played")
            probe.wait_for_sound(MicrophoneProbe.sound_length(path), timeout)
        finally:
            probe.stop()

    def listen(self):
        """Starts recording the default microphone (the one the program records) as a second
        client; a MicrophoneProbe."""
        proc = owned_processes.popen(["parec", "--latency-msec=20", "-s", self.address, "-d", "@DEFAULT_SOURCE@",
                                      "--format=s16le", "--rate=16000", "--channels=1"],
                                     env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return MicrophoneProbe(proc)

    def stop(self):
        for p in reversed(self.procs):
            stop_process(p)
        self.procs.clear()


class MicrophoneProbe:
    """What the microphone delivers, read by a client of its own: every client of the source gets
    the same audio at the same time, so sound heard here has also been sent to the program."""

    RATE = 16000
    LOUD = 1000  # about 0.03 of full scale; the keep-alive stream is exact zeros

    def __init__(self, proc):
        self.proc = proc
        self.lock = threading.Lock()
        self.samples = 0
        self.first_loud = None
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        pending = b""
        while True:
            chunk = self.proc.stdout.read1(4096)
            if not chunk:
                return
            pending += chunk
            whole = len(pending) // 2 * 2
            values = array.array("h", pending[:whole])
            pending = pending[whole:]
            with self.lock:
                if self.first_loud is None:
                    for i, v in enumerate(values):
                        if abs(v) >= self.LOUD:
                            self.first_loud = self.samples + i
                            break
                self.samples += len(values)

    @classmethod
    def sound_length(cls, path):
        """Seconds of a 16-bit WAV file from its first sound the probe would hear to its end."""
        with wave.open(path) as w:
            if w.getsampwidth() != 2:
                raise AssertionError(f"{path} is not 16-bit")
            samples = array.array("h", w.readframes(w.getnframes()))
            rate, channels = w.getframerate(), w.getnchannels()
        first = next((i for i, v in enumerate(samples) if abs(v) >= cls.LOUD), len(samples))
        return (len(samples) - first) / channels / rate

    def heard_seconds(self):
        """Seconds of audio read since the first loud sample (0 before any)."""
        with self.lock:
            return 0.0 if self.first_loud is None else (self.samples - self.first_loud) / self.RATE

    def wait_for_audio(self, seconds, timeout=30):
        """Waits until `seconds` of audio, silent or not, have come through the microphone."""
        wait_until(lambda: self.samples / self.RATE >= seconds, timeout, f"{seconds} s of audio from the microphone")

    def wait_for_sound(self, seconds, timeout=30):
        """Waits until `seconds` of audio have come through the microphone since it first heard sound."""
        wait_until(lambda: self.heard_seconds() >= seconds, timeout, f"{seconds} s of sound from the microphone")

    def stop(self):
        stop_process(self.proc)
        self.reader.join(timeout=5)
        self.proc.stdout.close()


class PasteTarget:
    """The test's own application with one text field (tavrin_e2e_paste_target), which reports
    its window, its focus and every change of the field's text on its standard output."""

    def __init__(self, binary, env):
        self.env = env
        self.proc = owned_processes.popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                          text=True)
        self.changed = threading.Condition()
        self.window = None
        self.focused = 0
        self.texts = [""]
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self._wait(lambda: self.window is not None, 30, "the target window")

    def _read(self):
        for line in self.proc.stdout:
            kind, _, value = line.rstrip("\n").partition(" ")
            with self.changed:
                if kind == "window":
                    self.window = value
                elif kind == "focus":
                    self.focused += 1
                elif kind == "text":
                    self.texts.append(re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), value))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def _wait(self, check, timeout, what):
        with self.changed:
            if not self.changed.wait_for(lambda: check() or self.proc.poll() is not None, timeout) or not check():
                raise TimeoutError(f"timed out waiting for {what}")

    def focus(self):
        """Gives the window the keyboard focus, as a click on it would."""
        before = self.focused
        owned_processes.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env, timeout=15, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait(lambda: self.focused > before, 15, "the target window's focus")

    def text(self):
        with self.changed:
            return self.texts[-1]

    def wait_for_text(self, check, timeout=15):
        """Waits until the field's text passes `check`; the text."""
        self._wait(lambda: check(self.texts[-1]), timeout, "the target field's text")
        return self.text()

    def stop(self):
        stop_process(self.proc)
        self.reader.join(timeout=5)
        self.proc.stdout.close()


class E2ESession:
    """The servers, a fresh data folder with the model installed, and the program under WebDriver."""

    def __init__(self, binary, model_writer, start=True, install_model=True):
        self.start = start
        self.install_model = install_model
        self.binary = binary
        self.model_writer = model_writer
        self.desktop = None
        self.sound = None
        self.driver = None
        self.others = []  # the paste target, the clipboard's other owner

    def __enter__(self):
        try:
            self.desktop = DesktopSession().__enter__()
            self.env = self.desktop.env
            self.env["PULSE_SERVER"] = "unix:" + os.path.join(self.env["XDG_RUNTIME_DIR"], "pulse", "native")
            self.sound = SoundServer(self.desktop).start()
            self.data_dir = os.path.join(self.env["XDG_DATA_HOME"], "Tavrin")
            models = os.path.join(self.data_dir, "models")
            os.makedirs(models, exist_ok=True)
            if self.install_model:
                owned_processes.run([self.model_writer, os.path.join(models, "ggml-base.bin")], check=True, timeout=60)
            if self.start:
                self.start_app()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def open_paste_target(self):
        """Starts the test's own text field window and gives it the keyboard focus."""
        binary = os.environ.get("TAVRIN_E2E_PASTE_TARGET") or \
            os.path.join(os.path.dirname(self.model_writer), "tavrin_e2e_paste_target")
        target = PasteTarget(binary, self.env)
        self.others.append(target)
        target.focus()
        return target

    def set_clipboard(self, text):
        """Puts `text` on the clipboard as another program would, and keeps serving it from there."""
        owner = owned_processes.popen(["xclip", "-quiet", "-selection", "clipboard"], env=self.env,
                                      stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.others.append(owner)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        wait_until(lambda: self.clipboard_text() == text, 15, "the clipboard to hold the text")

    def clipboard_text(self):
        """The clipboard's text, None when nobody holds it."""
        try:
            read = owned_processes.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, timeout=10,
                                       capture_output=True)
        except subprocess.TimeoutExpired:
            return None
        return read.stdout.decode() if read.returncode == 0 else None

    def start_app(self):
        self.driver = WebDriver.start_app(self.binary, env=self.env,
                                          log_path=os.path.join(self.desktop.root, "driver.log"))
        self.to_window("main")
        self.driver.wait_for("return document.readyState === 'complete' && !!document.getElementById('root')",
                             timeout=30)

    def run_to_fatal_message(self, env=None):
        """Starts the program as the desktop menu would (no WebDriver) where start-up is meant to
        fail: its message box must show and the program wait for it; the box is then dismissed.
        Returns the exit code and what the program wrote to standard error."""
        program = owned_processes.popen([self.binary], env=env or self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        try:
            # A search can end with an X error when a window it looks at goes away meanwhile (GTK
            # makes and drops windows of its own at start): search again until the deadline.
            deadline = time.monotonic() + 60
            while True:
                found = owned_processes.run(["xdotool", "search", "--name", "^Tavrin$"], env=self.env,
                                            capture_output=True, text=True, timeout=10)
                if found.returncode == 0 and found.stdout.split():
                    break
                if time.monotonic() > deadline or program.poll() is not None:
                    raise AssertionError("no message box showed")
                time.sleep(0.1)
            time.sleep(1.5)
            if program.poll() is not None:
                raise AssertionError("the program ended without waiting for the message")
            deadline = time.monotonic() + 30
            while program.poll() is None and time.monotonic() < deadline:
                windows = owned_processes.run(["xdotool", "search", "--name", "^Tavrin$"], env=self.env,
                                              capture_output=True, text=True, timeout=10).stdout.split()
                for window in windows:  # no window manager: focus the message, press its button
                    owned_processes.run(["xdotool", "windowfocus", window], env=self.env, timeout=10,
                                        capture_output=True)
                    owned_processes.run(["xdotool", "key", "Return"], env=self.env, timeout=10, capture_output=True)
                time.sleep(0.3)
            code = program.wait(timeout=10)
        finally:
            owned_processes.stop(program, timeout=0)
        stderr = program.stderr.read().decode()
        program.stderr.close()
        return code, stderr

    def app_pid(self):
        """The program's process id: the WebDriver's child that runs the binary."""
        out = owned_processes.run(["ps", "-o", "pid=,args=", "--ppid", str(self.driver.driver.pid)],
                                  capture_output=True, text=True, timeout=10).stdout
        for line in out.splitlines():
            pid, _, args = line.strip().partition(" ")
            if args.startswith(self.binary):
                return int(pid)
        raise AssertionError("the program is not running")

    def kill_app(self):
        """Kills the program outright (SIGKILL), as a crash or power loss would end it."""
        pid = self.app_pid()
        os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not os.path.exists(f"/proc/{pid}") or
                   open(f"/proc/{pid}/stat").read().split(") ")[1].startswith("Z"), 15, "the program to die")
        self.stop_app()

    def stop_app(self):
        if self.driver:
            self.driver.quit()
            self.driver = None

    def __exit__(self, exc_type, *exc):
        if exc_type is not None and self.desktop:
            sys.stderr.write("--- the program's log ---\n" + self.desktop.log_text()[-8000:] + "\n")
        self.stop_app()
        for other in reversed(self.others):
            other.stop() if isinstance(other, PasteTarget) else stop_process(other)
        self.others.clear()
        if self.sound:
            self.sound.stop()
        if self.desktop:
            self.desktop.__exit__(None, None, None)

    # The pages.
    def call(self, cmd, args=None):
        return self.driver.execute_async(CALL, [cmd, args or {}], timeout=30)

    def click_button(self, selector, labels, timeout=15):
        """Clicks the first button under `selector` whose accessible name or text is one of `labels`."""
        element = wait_until(lambda: self.driver.execute(FIND_BUTTON, [selector, labels]), timeout, f"{labels}")
        self.driver.click(next(iter(element.values())))

    def to_window(self, label):
        for handle in self.driver.request("GET", "/window/handles"):
            self.driver.request("POST", "/window", {"handle": handle})
            found = self.driver.wait_for("return window.__TAVRIN__ ? window.__TAVRIN__.label : ''", timeout=30)
            if found == label:
                return
        raise AssertionError(f"no window {label}")

    def finish_onboarding(self):
        """Completes the first run with the installed model and shows the home page."""
        result = self.call("complete_onboarding", {"profile": "small"})
        if "ok" not in result:
            raise AssertionError(f"onboarding refused: {result}")
        self.reload_page()

    def reload_page(self):
        """Reloads the window's page and waits for the new document (the old one, unloading, may
        still answer or refuse a script meanwhile)."""
        try:
            self.driver.execute("window.__oldPage = true; location.reload()")
        except WebDriverError:
            pass

        def fresh():
            try:
                return self.driver.execute("return !window.__oldPage && document.readyState === 'complete' && "
                                           "!!document.getElementById('root')")
            except WebDriverError:
                return False
        wait_until(fresh, 30, "the reloaded page")

    def status(self):
        return self.call("get_app_state")["ok"]["status"]

    def wait_status(self, wanted, timeout=30):
        return wait_until(lambda: self.status() == wanted, timeout, f"status {wanted}")

    def wait_for_transcripts(self, count, what="the transcript", timeout=90):
        """Waits until the history holds `count` transcripts; the list, newest first."""
        def rows():
            found = self.call("get_recent_transcripts")["ok"]
            return found if len(found) == count else None

        return wait_until(rows, timeout, what)

    def usage_rows(self):
        """The usage rows as (event type, app name), oldest first, read from the database."""
        db = sqlite3.connect(f"file:{os.path.join(self.data_dir, 'tavrin.db')}?mode=ro", uri=True, timeout=10)
        try:
            return db.execute("SELECT event_type, app_name FROM usage_events ORDER BY created_at").fetchall()
        finally:
            db.close()

    def hold_shortcut_and_play(self, speech):
        """Holds the shortcut while `speech` plays into the microphone, then lets it go."""
        self.xdotool("keydown", "ctrl+shift+space")
        try:
            self.wait_status("recording", timeout=20)
            self.sound.say(speech)
        finally:
            self.xdotool("keyup", "space", "shift", "ctrl")

    def dictate_until_transcribing(self, speech, tries=3):
        """Dictates `speech` until the status is caught at "transcribing"; a dictation that ends
        before it is seen is kept and dictated again. The transcripts from before the caught one
        (newest first), or None when none was caught in `tries`."""
        for _ in range(tries):
            before = self.call("get_recent_transcripts")["ok"]
            self.hold_shortcut_and_play(speech)
            caught = wait_until(lambda: self.status() == "transcribing" and "caught" or
                                len(self.call("get_recent_transcripts")["ok"]) > len(before) and "done", 90,
                                "the transcription")
            if caught == "caught":
                return before
            self.wait_status("idle", timeout=30)
        return None

    def write_speech(self, text="Bonjour tout le monde, voici une phrase dictée."):
        path = os.path.join(self.desktop.root, f"speech-{len(os.listdir(self.desktop.root))}.wav")
        owned_processes.run(["espeak-ng", "-v", "fr", "-w", path, text], check=True, timeout=30,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def prepare_dictation(self, ready_line="Tavrin ready. Hotkey: cmdorctrl+shift+space"):
        """The spoken sentence written, the onboarding finished and `ready_line` logged: the start
        of a dictation scenario. The sentence's file."""
        speech = self.write_speech()
        self.finish_onboarding()
        self.wait_for_log(ready_line)
        return speech

    def wait_for_dictation(self, count, what="the transcript"):
        """Waits until the history holds `count` transcripts and the program is idle again; the
        state then."""
        self.wait_for_transcripts(count, what)
        self.wait_status("idle", timeout=30)
        return self.call("get_app_state")["ok"]

    # The keyboard, as a user presses it.
    def xdotool(self, *args):
        owned_processes.run(["xdotool", *args], env=self.env, timeout=15, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def log_text(self):
        return self.desktop.log_text()

    def wait_for_log(self, text, timeout=30):
        self.desktop.wait_for_log(text, timeout)


class ModelServer:
    """The synthetic model served over HTTPS from the loopback interface (tests/e2e/model_server.py,
    a certificate of its own made by openssl), and the model sources file that points the program
    at it: the "small" profile's file, at full speed or throttled."""

    FILE = "ggml-base.bin"

    def __init__(self, session):
        self.session = session
        self.folder = os.path.join(session.desktop.root, "served")
        self.proc = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        os.makedirs(self.folder, exist_ok=True)
        self.cert = os.path.join(self.folder, "cert.pem")
        key = os.path.join(self.folder, "key.pem")
        owned_processes.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                             "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                             "-keyout", key, "-out", self.cert], check=True, timeout=30,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        model = os.path.join(self.folder, self.FILE)
        owned_processes.run([self.session.model_writer, model], check=True, timeout=60)
        with open(model, "rb") as f:
            self.model_bytes = f.read()
        self.sha256 = hashlib.sha256(self.model_bytes).hexdigest()
        port_file = os.path.join(self.folder, "port")
        self.log_path = os.path.join(self.folder, "requests.log")
        with open(self.log_path, "w") as log:
            self.proc = owned_processes.popen([sys.executable, os.path.join(HERE, "model_server.py"), self.folder,
                                               self.cert, key, port_file], stdout=log, stderr=subprocess.STDOUT)
        wait_until(lambda: os.path.exists(port_file) or self.proc.poll() is not None, 20, "the model server")
        if self.proc.poll() is not None:
            raise AssertionError("the model server did not start: " + open(self.log_path).read())
        self.port = int(open(port_file).read())
        return self

    def sources_file(self, slow=False):
        """Writes the sources the program reads at start-up (TAVRIN_MODEL_SOURCES); its path."""
        path = os.path.join(self.folder, "sources-slow.json" if slow else "sources.json")
        url = f"https://127.0.0.1:{self.port}/{'slow/' if slow else ''}{self.FILE}"
        with open(path, "w") as f:
            json.dump({"caFile": self.cert, "sources": {"small": {
                "url": url, "expectedSize": len(self.model_bytes), "expectedSha256": self.sha256}}}, f)
        return path

    def requests(self):
        """The requests answered so far, as (path, bytes sent)."""
        with open(self.log_path) as f:
            return [(parts[1], int(parts[2])) for parts in (line.split() for line in f) if parts[:1] == ["GET"]]

    def stop(self):
        if self.proc:
            stop_process(self.proc)
            self.proc = None


class Wizard:
    """The first-run wizard of the main window, clicked through as a user would."""

    PRIMARY = ".onboarding-actions .btn-primary"

    def __init__(self, session):
        self.session = session
        self.driver = session.driver

    def wait_shown(self, timeout=30):
        self.driver.wait_for("return !!document.querySelector('.onboarding-frame')", timeout=timeout)

    def step(self):
        return self.driver.execute("const s = document.querySelector('.onboarding-step'); return s ? s.dataset.step : null")

    def wait_step(self, step, timeout=30):
        wait_until(lambda: self.step() == str(step), timeout, f"wizard step {step}")

    def press_primary(self, timeout=30):
        self.driver.wait_for(f"const b = document.querySelector('{self.PRIMARY}'); return !!b && !b.disabled",
                             timeout=timeout)
        self.driver.click(self.driver.find(self.PRIMARY))

    def choose_model(self, profile):
        """Picks a model card once the wizard has shown its recommendation (which would replace an
        earlier pick)."""
        recommended = self.session.call("get_whisper_model_options")["ok"]["recommendedProfile"]
        self.driver.wait_for(f"return !!document.querySelector('.onboarding-model.active[data-profile=\"{recommended}\"]')",
                             timeout=30)
        self.driver.click(self.driver.find(f".onboarding-model[data-profile=\"{profile}\"]"))
        self.driver.wait_for(f"return !!document.querySelector('.onboarding-model.active[data-profile=\"{profile}\"]')",
                             timeout=15)

    def shown_percent(self):
        return self.driver.execute(
            "const e = document.querySelector('.onboarding-download-percent'); return e ? e.textContent : null")

    def error(self):
        return self.driver.execute("const e = document.querySelector('.onboarding-error'); return e ? e.textContent : null")
