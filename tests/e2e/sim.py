"""Starts the platform stand-in (platform-sim/) for end-to-end tests and drives its control surface.

    with Sim(port=47831) as sim:          # or Sim() for a free port
        tokens = sim.login_as("usr_elif")  # accessToken, refreshToken, expiresIn
        sim.fail("tasks.list", status=500)

The e2e runner starts one stand-in on the development port for the whole run and names it in
MELVORA_E2E_SIM. Outside a module's use it is reset and offline, which the app sees as no server at
all; a plain Sim(port=47831) attaches to it, resets it (online again), and stop() sets it back
instead of ending it. Every test module so sees a freshly started stand-in, or none.
"""
import json
import os
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
SIM_DIR = os.path.join(ROOT, "platform-sim")
# The port a development build of the app talks to (MELVORA_DEV_API_ORIGIN).
DEV_PORT = 47831
SHARED_ENV = "MELVORA_E2E_SIM"


class SimError(Exception):
    pass


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class _SharedProcess:
    """The run's stand-in as seen from a test module: alive while its pid is."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        try:
            os.kill(self.pid, 0)
            return None
        except ProcessLookupError:
            self.returncode = -1
            return self.returncode


class _SharedLog:
    def __init__(self, name):
        self.name = name


def shared_stand_in():
    """{"port", "pid", "log"} of the run's stand-in, or None."""
    try:
        return json.loads(os.environ[SHARED_ENV])
    except (KeyError, ValueError):
        return None


class Sim:
    def __init__(self, port=None, data=None, access_ttl=None, min_version=None):
        shared = shared_stand_in()
        self.shared = bool(shared and port == shared["port"] and not (data or access_ttl or min_version))
        if self.shared:
            self.port = port
            self.origin = f"http://127.0.0.1:{self.port}"
            self.proc = _SharedProcess(shared["pid"])
            self.log = _SharedLog(shared["log"])
            self._wait_ready(timeout=5)
            self.reset()
            return
        self.port = port or _free_port()
        # Another stand-in on a fixed port would answer for this one: refuse instead of cross-talk.
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", self.port)) == 0:
                raise SimError(f"port {self.port} is already in use (another platform-sim?)")
        self.origin = f"http://127.0.0.1:{self.port}"
        args = ["node", "--import", "tsx", "src/main.ts", "--port", str(self.port)]
        if data:
            args += ["--data", data]
        if access_ttl:
            args += ["--access-ttl", str(access_ttl)]
        if min_version:
            args += ["--min-version", min_version]
        self.log = tempfile.NamedTemporaryFile(prefix="platform-sim-", suffix=".log", delete=False)
        self.proc = subprocess.Popen(args, cwd=SIM_DIR, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        try:
            self._wait_ready()
        except Exception:
            self.stop()
            raise

    def _wait_ready(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise SimError(f"platform-sim exited with {self.proc.returncode}: {self.log_text()}")
            try:
                health = self._request("GET", "/__sim/health", timeout=1) or {}
            except (OSError, SimError):
                time.sleep(0.1)
                continue
            if health.get("pid", self.proc.pid) != self.proc.pid:
                raise SimError(f"port {self.port} is held by another platform-sim (pid {health['pid']})")
            if health.get("ok"):
                return
        raise SimError(f"platform-sim not ready after {timeout}s: {self.log_text()}")

    def log_text(self):
        with open(self.log.name, errors="replace") as f:
            return f.read()[-4000:]

    def _request(self, method, path, body=None, timeout=10):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.origin + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                text = resp.read()
                return json.loads(text) if text else None
        except urllib.error.HTTPError as e:
            raise SimError(f"{method} {path}: {e.code} {e.read().decode(errors='replace')}") from None

    # ---- control surface ----
    def reset(self):
        return self._request("POST", "/__sim/reset", {})

    def users(self):
        return self._request("GET", "/__sim/users")

    def login_as(self, user):
        """A token pair for a demo user (id, e-mail or name), without the browser."""
        return self._request("POST", "/__sim/login-as", {"user": user})

    def complete_login(self, login_url, user):
        """Does what the browser does with the sign-in page the app opened (`login_url`, the full
        /login?... address): chooses `user` and follows the redirect to the app's loopback
        callback. Returns the callback's (status, body)."""
        query = urllib.parse.urlsplit(login_url).query
        form = dict(urllib.parse.parse_qsl(query))
        form["user"] = user

        class _NoRedirect(urllib.request.HTTPRedirectHandler):
            def redirect_request(self, *args, **kwargs):
                return None

        opener = urllib.request.build_opener(_NoRedirect)
        req = urllib.request.Request(self.origin + "/login", data=urllib.parse.urlencode(form).encode(), method="POST")
        try:
            opener.open(req, timeout=10)
            raise SimError("the sign-in page did not redirect")
        except urllib.error.HTTPError as e:
            if e.code != 302:
                raise SimError(f"sign-in page: {e.code} {e.read().decode(errors='replace')}") from None
            location = e.headers["Location"]
        with urllib.request.urlopen(location, timeout=10) as resp:
            return resp.status, resp.read().decode(errors="replace")

    def fail(self, path, status=None, error=None, times=1, body=None):
        """The next `times` calls of procedure `path` (or "*") answer `status`, or the
        ProcedureError `error` ({"code", "message", "status", "data", "defined"})."""
        req = {"path": path, "times": times}
        if error is not None:
            req["error"] = error
        else:
            req["status"] = status or 500
            if body is not None:
                req["body"] = body
        return self._request("POST", "/__sim/fail", req)

    def delay(self, ms, path=None):
        """Delays every public request (or one procedure/route) by `ms`; 0 clears it."""
        return self._request("POST", "/__sim/delay", {"ms": ms, **({"path": path} if path else {})})

    def offline(self, on=True):
        return self._request("POST", "/__sim/offline", {"offline": on})

    def expire_tokens(self, user=None, end_sessions=False):
        req = {"endSessions": end_sessions}
        if user:
            req["user"] = user
        return self._request("POST", "/__sim/expire-tokens", req)

    def config(self, **patch):
        """accessTtlSeconds, refreshTtlSeconds, minAppVersion, chatPieceDelayMs, railClosed."""
        return self._request("POST", "/__sim/config", patch)

    def update_policy(self, policy=None, min_app_version=None, release=None):
        """policy: {version, minVersion, releaseNotes, forceUpdate}; min_app_version: 426 below it;
        release: {"manifest": {...}, "packages": {name: base64}}, or a signed release from its parts
        {"version", "packagePath" | "package" (base64), "signaturePath" | "signature" (.minisig text),
        "notes", "pubDate", "packageName"}; None leaves it as it is."""
        req = {}
        if policy is not None:
            req["policy"] = policy
        if min_app_version is not None:
            req["minAppVersion"] = min_app_version
        if release is not None:
            req["release"] = release
        return self._request("POST", "/__sim/update-policy", req)

    def notify(self, user, title, type="system", message=None, link=None):
        req = {"user": user, "title": title, "type": type}
        if message is not None:
            req["message"] = message
        if link is not None:
            req["link"] = link
        return self._request("POST", "/__sim/notify", req)

    def state(self, family=None, **filters):
        """The whole state, or one family filtered by fields, e.g. state("comments", taskId="1101")."""
        query = {"family": family, **filters} if family else {}
        qs = urllib.parse.urlencode(query)
        return self._request("GET", "/__sim/state" + (f"?{qs}" if qs else ""))

    def save(self):
        return self._request("POST", "/__sim/save", {})

    def stop(self):
        if self.shared:
            # Left for the next module as it was found: nothing this one armed or signed in stays.
            if self.proc.poll() is None:
                self.reset()
                self.offline(True)
            return
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()



