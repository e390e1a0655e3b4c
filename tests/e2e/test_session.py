"""Signing in through the system browser, staying signed in across restarts, signing out.

The app's opener finds tests/e2e/bin/xdg-open first on PATH: it loads the stand-in's sign-in page
like a browser, picks a demo user and lands on the app's loopback callback. Tokens go to the run's
real gnome-keyring. The tests run in order on one home folder, as one user's story.
"""
import json
import os
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from harness import App
from sim import DEV_PORT, Sim

BIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin")
SIGN_IN = "Tarayıcıda Giriş Yap"
WAITING = "Tarayıcıdan giriş bekleniyor..."
STATE_MISMATCH = "Giriş doğrulanamadı (güvenlik uyuşmazlığı). Lütfen tekrar deneyin."
SHAPE = "Giriş tamamlanamadı (beklenmeyen sunucu yanıtı). Uygulama sürümünüz eski olabilir."

sim = None


def setUpModule():
    global sim
    sim = Sim(port=DEV_PORT)


def tearDownModule():
    sim.stop()


def button_js(label):
    return f"[...document.querySelectorAll('button')].find(b => b.textContent.trim() === {label!r})"


def keyring(account):
    """The secret stored for `account` in the run's Secret Service, or None."""
    done = subprocess.run(["secret-tool", "search", "--all", "username", account], capture_output=True, text=True)
    out = done.stdout + done.stderr
    for line in out.splitlines():
        if line.startswith("secret = "):
            return line[len("secret = "):]
    return None


class SessionStory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="session-home-")
        cls.control = os.path.join(cls.home, "opener.json")
        cls.opened = os.path.join(cls.home, "opener.log")
        cls.set_opener(user="usr_selin")
        cls.app = None

    @classmethod
    def tearDownClass(cls):
        if cls.app:
            # Leave no tokens behind for other tests of the run.
            cls.app.invoke("end_session")
            cls.app.close()

    @classmethod
    def set_opener(cls, **control):
        with open(cls.control, "w") as f:
            json.dump(control, f)

    @classmethod
    def start(cls):
        if cls.app:
            cls.app.close()
        env = {"HOME": cls.home, "XDG_CONFIG_HOME": os.path.join(cls.home, ".config"),
               "XDG_DATA_HOME": os.path.join(cls.home, ".local", "share"),
               "XDG_CACHE_HOME": os.path.join(cls.home, ".cache"),
               "PATH": BIN + os.pathsep + os.environ.get("PATH", ""),
               "MELVORA_E2E_OPENER_CONTROL": cls.control, "MELVORA_E2E_OPENER_LOG": cls.opened}
        cls.app = App(env=env)
        cls.app.wait_for(f"return !!{button_js(SIGN_IN)} || !!{button_js('Çıkış Yap')}", timeout=30)
        return cls.app

    # ---- page helpers ----
    def signed_in(self, timeout=30):
        self.app.wait_for(f"return !!{button_js('Çıkış Yap')}", timeout=timeout)

    def signed_out(self, timeout=30):
        self.app.wait_for(f"const b = {button_js(SIGN_IN)}; return !!b && !b.disabled", timeout=timeout)

    def press_sign_in(self):
        self.assertTrue(self.app.click(f"return {button_js(SIGN_IN)} || null"))

    def shows_text(self, text, timeout=15):
        self.app.wait_for(f"return document.body.textContent.includes({text!r})", timeout=timeout)

    def size_is(self, width, height, timeout=10):
        deadline = time.time() + timeout
        size = None
        while time.time() < deadline:
            size = self.app.invoke("host:window.inner_size")
            if size == ("ok", {"width": width, "height": height}):
                return
            time.sleep(0.1)
        self.fail(f"window size {size}, expected {width}x{height}")

    def settings(self):
        kind, value = self.app.invoke("get_settings")
        self.assertEqual(kind, "ok", value)
        return value

    def opener_log(self):
        with open(self.opened) as f:
            return [json.loads(line) for line in f if line.strip()]

    # ---- the story ----
    def test_1_browser_sign_in_stores_the_tokens_and_opens_the_workspace(self):
        self.start()
        if self.app.execute(f"return !!{button_js('Çıkış Yap')}"):
            self.app.invoke("end_session")  # a session left by an earlier run of this keyring
        self.signed_out()
        self.size_is(420, 520)
        self.press_sign_in()
        self.signed_in()
        self.size_is(1100, 750)

        last = self.opener_log()[-1]
        self.assertEqual(last.get("callback_status"), 200, last)
        query = urllib.parse.urlsplit(last["url"])
        params = urllib.parse.parse_qsl(query.query)
        self.assertEqual(f"{query.scheme}://{query.netloc}{query.path}", f"http://127.0.0.1:{DEV_PORT}/login")
        self.assertEqual([k for k, _ in params], ["callback", "code_challenge", "code_challenge_method", "state"])
        values = dict(params)
        self.assertRegex(values["callback"], r"^http://127\.0\.0\.1:\d+/auth/callback$")
        self.assertEqual(values["code_challenge_method"], "S256")
        self.assertRegex(values["code_challenge"], r"^[A-Za-z0-9_-]{43}$")
        self.assertRegex(values["state"], r"^[A-Za-z0-9_-]{22}$")

        kind, token = self.app.invoke("get_auth_token")
        self.assertEqual(kind, "ok")
        self.assertTrue(token)
        self.assertEqual(keyring("auth_token"), token)
        self.assertTrue(keyring("refresh_token"))
        identity = self.settings()
        self.assertEqual(identity["user_name"], "Selin Aydın")
        self.assertTrue(identity["user_email"])
        type(self).identity = {k: identity[k] for k in ("user_name", "user_email", "user_image")}
        # Only the host's store holds the tokens: nothing in the page's storage.
        stored = self.app.execute("return JSON.stringify({...localStorage}) + JSON.stringify({...sessionStorage})")
        self.assertNotIn(token, stored)

    def test_2_a_restart_opens_signed_in_with_the_stored_name(self):
        self.start()
        self.signed_in()
        self.assertEqual(self.settings()["user_name"], "Selin Aydın")

    def test_3_a_restart_without_the_platform_opens_the_workspace_with_the_stored_identity(self):
        sim.offline(True)
        try:
            self.start()
            self.signed_in()
            settings = self.settings()
            self.assertEqual({k: settings[k] for k in self.identity}, self.identity)
        finally:
            sim.offline(False)

    def test_4_an_expired_access_token_is_renewed_through_the_401_path(self):
        before = keyring("auth_token")
        sim.expire_tokens()
        # The window loads again in the running app: its first read meets 401, the host
        # refreshes, the read is repeated, and the user never sees the sign-in screen.
        self.app._request("POST", f"/session/{self.app.session}/refresh", {})
        self.app.wait_for("return !!window.__MELVORA_IPC__", timeout=20)
        self.app.record_events("session-expired")
        self.signed_in()
        deadline = time.time() + 15
        while keyring("auth_token") == before and time.time() < deadline:
            time.sleep(0.2)
        self.assertNotEqual(keyring("auth_token"), before)
        self.assertEqual(self.app.invoke("get_auth_token"), ("ok", keyring("auth_token")))
        self.assertEqual(self.settings()["user_name"], "Selin Aydın")
        time.sleep(1)
        self.assertEqual(self.app.recorded(), [])
        self.assertFalse(self.app.execute(f"return !!{button_js(SIGN_IN)}"))

    def test_5_a_session_ended_on_the_platform_shows_the_sign_in_screen_and_clears_the_user(self):
        sim.expire_tokens(end_sessions=True)
        self.start()
        self.signed_out()
        settings = self.settings()
        self.assertEqual([settings["user_name"], settings["user_email"], settings["user_image"]], [None, None, None])
        self.assertEqual(self.app.invoke("get_auth_token"), ("ok", None))
        self.size_is(420, 520)

    def test_6_a_callback_with_the_wrong_state_is_refused(self):
        self.set_opener(user="usr_selin", tamper_state=True)
        self.press_sign_in()
        self.shows_text(STATE_MISMATCH)
        self.signed_out()
        self.assertEqual(self.app.invoke("get_auth_token"), ("ok", None))

    def test_7_an_expires_in_given_as_text_stores_nothing(self):
        self.set_opener(user="usr_selin")
        sim.fail("/api/auth/token-exchange", status=200,
                 body=json.dumps({"accessToken": "a" * 40, "refreshToken": "r" * 40, "expiresIn": "900"}))
        self.press_sign_in()
        self.shows_text(SHAPE)
        self.signed_out()
        self.assertEqual(self.app.invoke("get_auth_token"), ("ok", None))
        self.assertIsNone(keyring("auth_token"))

    def test_8_the_tray_sign_out_shrinks_the_window_and_the_next_sign_in_is_large_again(self):
        self.set_opener(user="usr_elif")
        self.press_sign_in()
        self.signed_in()
        self.size_is(1100, 750)
        self.app.invoke("host:window.set_size", {"width": 900, "height": 640})
        self.size_is(900, 640)
        self.app.execute("window.__MELVORA_IPC__.emit('tray-logout')")
        self.signed_out()
        self.size_is(420, 520)
        self.assertEqual(self.app.invoke("get_auth_token"), ("ok", None))
        self.assertIsNone(keyring("refresh_token"))
        self.press_sign_in()
        self.signed_in()
        self.size_is(1100, 750)
        self.assertEqual(self.settings()["user_name"], "Elif Demir")


if __name__ == "__main__":
    unittest.main()
