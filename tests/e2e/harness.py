"""Drives the real app through WebKitWebDriver and the page-side bridge.

Runs under Xvfb in a test module's own D-Bus session (see runner.py). Each App gets a fresh HOME
(and XDG config, data and cache folders in it), so settings, window state and autostart entries are
its own. The Secret Service is the module's one gnome-keyring daemon: tokens are shared by the Apps
of one module (not of the run), so a module's later App starts with what an earlier one stored.
"""
import json
import os
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import unittest
import urllib.request

APP = os.environ.get("MELVORA_APP", os.path.join(os.path.dirname(__file__), "../../build/debug/src/melvora"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _bus(method, *args):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", f"org.freedesktop.DBus.{method}", *args],
                         capture_output=True, text=True, timeout=10)
    return out.stdout.strip() if out.returncode == 0 else ""


def _end_leftover_instance(name="com.ostrana.korvanex"):
    """An app left running by an earlier test would take this one's start as a second launch
    (it hands over and exits), so the new WebDriver session would never come up: end it first."""
    if _bus("NameHasOwner", name) != "(true,)":
        return
    pid_text = _bus("GetConnectionUnixProcessID", name)  # "(uint32 1234,)"
    try:
        pid = int(pid_text.split()[-1].rstrip(",)"))
    except (IndexError, ValueError):
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.time() + 5
        while time.time() < deadline and _bus("NameHasOwner", name) == "(true,)":
            time.sleep(0.1)
        if _bus("NameHasOwner", name) != "(true,)":
            return


class WebDriverError(Exception):
    pass


class App:
    """One running app under WebDriver; `invoke` and friends run in its main window."""

    def __init__(self, args=(), env=None):
        self.port = free_port()
        self.env = dict(os.environ)
        self.home = tempfile.mkdtemp(prefix="app-home-")
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"))
        if env:
            self.env.update(env)
        _end_leftover_instance()
        self.driver_log = tempfile.NamedTemporaryFile(prefix="webdriver-", suffix=".log", delete=False)
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            stdout=self.driver_log, stderr=subprocess.STDOUT, env=self.env)
        self._wait_driver()
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": os.path.abspath(APP), "args": ["--automation", *args]}}}}
        self.session = self._request("POST", "/session", caps)["sessionId"]
        self.wait_for("return !!window.__MELVORA_IPC__", timeout=20)

    def _wait_driver(self):
        deadline = time.time() + 15
        while time.time() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.5):
                    return
            except OSError:
                time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not start")

    def _request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def execute(self, script, *args, timeout=60):
        return self._request("POST", f"/session/{self.session}/execute/sync",
                             {"script": script, "args": list(args)}, timeout)

    def execute_async(self, script, *args, timeout=60):
        return self._request("POST", f"/session/{self.session}/execute/async",
                             {"script": script, "args": list(args)}, timeout)

    def invoke(self, cmd, args=None):
        """Returns ("ok", value) or ("err", text) for one command through the page bridge."""
        kind, value = self.invoke_coded(cmd, args)
        return (kind, value["message"]) if kind == "err" else (kind, value)

    def invoke_coded(self, cmd, args=None):
        """Returns ("ok", value) or ("err", {"code", "message", "text"}): the rejection as the page
        reads it, its text being what String() of it gives."""
        out = self.execute_async(
            "const [cmd, args, done] = arguments;"
            "window.__MELVORA_IPC__.invoke(cmd, args).then(v => done(['ok', v]),"
            " e => done(['err', {code: e.code, message: e.message, text: String(e)}]));",
            cmd, args if args is not None else {})
        return tuple(out)

    def wait_for(self, script, timeout=10, interval=0.1):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = self.execute(script)
                if last:
                    return last
            except WebDriverError as e:
                last = e
            time.sleep(interval)
        raise AssertionError(f"timed out waiting for {script!r}: {last}")

    def wait_visible(self, timeout=10):
        """True once the calling window reports itself visible, False at the time limit."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.invoke("host:window.is_visible") == ("ok", True):
                return True
            time.sleep(0.1)
        return False

    def save_settings_and_reload(self, patch, ready, attempts=3):
        """Saves `patch` into the settings and reloads the page until the reloaded page holds it.
        A page writes its whole settings object when a session starts (the profile's fields); such
        a write can reach the host after a save from outside and undo it. `ready`: a script that is
        true once the reloaded page is usable."""
        for _ in range(attempts):
            kind, settings = self.invoke("get_settings")
            assert kind == "ok", settings
            assert self.invoke("save_settings", {"settings": {**settings, **patch}})[0] == "ok"
            self.execute("window.__beforeReload = true; location.reload()")
            self.wait_for(f"return !window.__beforeReload && !!window.__MELVORA_IPC__ && ({ready})", timeout=30)
            held = self.invoke("get_settings")[1]
            if all(held.get(k) == v for k, v in patch.items()):
                return
        raise AssertionError(f"settings {patch} did not hold after {attempts} reloads")

    # ---- A person's hands: the pointer and the keyboard through WebDriver actions ----

    KEYS = {"Escape": "\ue00c", "Enter": "\ue007", "Tab": "\ue004", "Control": "\ue009", "Shift": "\ue008",
            "Alt": "\ue00a", "ArrowLeft": "\ue012", "ArrowUp": "\ue013", "ArrowRight": "\ue014",
            "ArrowDown": "\ue015", "Backspace": "\ue003", "Space": "\ue00d"}

    def _perform(self, *sources):
        self._request("POST", f"/session/{self.session}/actions", {"actions": list(sources)})
        self._request("DELETE", f"/session/{self.session}/actions")

    @staticmethod
    def _pointer(*steps):
        return {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": list(steps)}

    def center(self, script, *args):
        """The centre, in viewport pixels, of the element a page script (a function body given
        `arguments`) returns, scrolled into view first if it is outside; None when it returns none."""
        return self.execute(
            "const el = (function () {" + script + "}).apply(null, arguments);"
            "if (!el) return null;"
            "let r = el.getBoundingClientRect();"
            "if (r.bottom > innerHeight || r.top < 0 || r.right > innerWidth || r.left < 0) {"
            "  el.scrollIntoView({block: 'nearest', inline: 'nearest'}); r = el.getBoundingClientRect(); }"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", *args)

    def move_to(self, x, y, duration=0):
        """Moves the pointer to viewport pixels (x, y)."""
        self._perform(self._pointer({"type": "pointerMove", "duration": duration, "x": int(x), "y": int(y), "origin": "viewport"}))

    def click_at(self, x, y):
        """Moves the pointer to (x, y) and presses and releases the left button there."""
        self._perform(self._pointer({"type": "pointerMove", "duration": 0, "x": int(x), "y": int(y), "origin": "viewport"},
                                    {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))

    def click(self, script, *args, settle=5):
        """Clicks, with the pointer, the element a page script returns; False when it returns none.
        Waits (up to `settle` seconds) until its centre lies inside the window: a toast or a
        dialog may still be sliding in."""
        deadline = time.time() + settle
        while True:
            at = self.center(script, *args)
            if at is None:
                return False
            w, h = self.execute("return [innerWidth, innerHeight]")
            if 0 <= at[0] < w and 0 <= at[1] < h:
                break
            if time.time() > deadline:
                raise AssertionError(f"element at {at} stays outside the {w}x{h} window")
            time.sleep(0.1)
        time.sleep(0.05)
        at = self.center(script, *args) or at
        self.click_at(*at)
        return True

    def click_button(self, text, within="document", enabled=True):
        """Clicks the visible button whose trimmed text (or accessible name) is `text`."""
        return self.click(
            "const [t, within, enabled] = arguments; const root = within === 'document' ? document : document.querySelector(within);"
            "if (!root) return null;"
            "return [...root.querySelectorAll('button, [role=button], [role=radio], [role=option], [role=menuitem]')].find(b =>"
            " (b.textContent.trim() === t || b.getAttribute('aria-label') === t) && b.getClientRects().length > 0"
            " && !(enabled && (b.disabled || b.getAttribute('aria-disabled') === 'true'))) || null;",
            text, within, enabled)

    def click_nav(self, label):
        """Clicks the sidebar entry named `label`, as a person would with the mouse."""
        self.wait_for(f"return !!document.querySelector('nav button[aria-label={json.dumps(label)}]')", timeout=20)
        assert self.click("return document.querySelector(`nav button[aria-label=${JSON.stringify(arguments[0])}]`)", label), label

    def press(self, *keys):
        """Presses keys one after another ("Escape", "Enter", a character ...)."""
        steps = []
        for k in keys:
            v = self.KEYS.get(k, k)
            steps += [{"type": "keyDown", "value": v}, {"type": "keyUp", "value": v}]
        self._perform({"type": "key", "id": "keyboard", "actions": steps})

    def chord(self, *keys):
        """Holds the keys down in order, then lets them go in reverse ("Control", "=")."""
        vals = [self.KEYS.get(k, k) for k in keys]
        steps = [{"type": "keyDown", "value": v} for v in vals] + [{"type": "keyUp", "value": v} for v in reversed(vals)]
        self._perform({"type": "key", "id": "keyboard", "actions": steps})

    def type_text(self, text):
        self._perform({"type": "key", "id": "keyboard", "actions": [
            step for ch in text for step in ({"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch})]})

    def screenshot(self, path):
        """Saves the window's page as a PNG."""
        import base64
        data = self._request("GET", f"/session/{self.session}/screenshot")
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def record_events(self, *names):
        """Starts recording the named events in the page; read them with recorded()."""
        self.execute_async(
            "const [names, done] = arguments; window.__recorded = window.__recorded || [];"
            "Promise.all(names.map(n => window.__MELVORA_IPC__.listen(n, p => window.__recorded.push([n, p]))))"
            ".then(() => done(true));", list(names))

    def recorded(self):
        return self.execute("return window.__recorded || []")

    def close(self):
        try:
            self._request("DELETE", f"/session/{self.session}", timeout=15)
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class SharedAppTest(unittest.TestCase):
    """One running app for all tests of a class; `prepare` runs once after it started."""

    @classmethod
    def setUpClass(cls):
        cls.app = App()
        cls.prepare()

    @classmethod
    def prepare(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
