"""The spine end to end: bridge, rejections, events, single instance, window behaviour."""
import os
import signal
import subprocess
import time
import unittest

from harness import APP, SharedAppTest


def visible_main_windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Melvora$"],
                         capture_output=True, text=True)
    return [w for w in out.stdout.split() if w]


class Foundation(SharedAppTest):
    def test_bridge_answers_host_operations(self):
        self.assertEqual(self.app.invoke("host:app.version"), ("ok", "1.1.0"))
        self.assertEqual(self.app.execute("return window.__MELVORA_IPC__.windowLabel"), "main")

    def test_three_rejections(self):
        # Each comes with its code; its message is also the error's text, as the page shows it.
        kind, e = self.app.invoke_coded("Get_settings")
        self.assertEqual((kind, e), ("err", {"code": "unknown_command", "message": "Command Get_settings not found",
                                             "text": "Command Get_settings not found"}))
        kind, e = self.app.invoke_coded("host:window.set_size", {"width": "wide", "height": 10})
        self.assertEqual((kind, e["code"]), ("err", "invalid_args"))
        self.assertTrue(e["message"].startswith("invalid args `width`"), e)
        self.assertEqual(e["text"], e["message"])
        kind, e = self.app.invoke_coded("host:window.set_always_on_top", {"alwaysOnTop": True})
        self.assertEqual((kind, e["code"]), ("err", "denied"))
        self.assertTrue(e["message"].endswith(" not allowed by ACL"), e)

    def test_malformed_messages_are_rejected_not_fatal(self):
        script = ("const done = arguments[0]; const h = window.webkit.messageHandlers.melvora;"
                  "Promise.all(['not json', '{}', '[1]', JSON.stringify({kind:'invoke', cmd: 5}),"
                  " 'x'.repeat(70 * 1024 * 1024), 42]"
                  ".map(m => h.postMessage(m).then(t => JSON.parse(t).ok, () => 'threw')))"
                  ".then(done);")
        self.assertEqual(self.app.execute_async(script), [False] * 6)
        self.assertEqual(self.app.invoke("host:app.version"), ("ok", "1.1.0"))

    def test_deeply_nested_messages_are_refused_and_the_app_lives_on(self):
        # Through the channel itself, as a hostile page would write them: the bridge's own
        # JSON.stringify is not in the way. 100 000 levels ended the process before.
        script = ("const done = arguments[0]; const h = window.webkit.messageHandlers.melvora;"
                  "const deep = (n, open, close) => open.repeat(n) + close.repeat(n);"
                  "Promise.all(["
                  " `{\"kind\":\"invoke\",\"cmd\":\"get_settings\",\"args\":${deep(100000, '[', ']')}}`,"
                  " `{\"kind\":\"emit\",\"event\":\"theme-changed\",\"payload\":${deep(20000, '{\"a\":', '}').replace(/:}/, ':0}')}}`,"
                  " `{\"kind\":\"invoke\",\"cmd\":\"get_settings\",\"args\":{\"a\":${deep(100, '[', ']')}}}`,"
                  "].map(m => h.postMessage(m).then(t => JSON.parse(t), e => 'threw: ' + e)))"
                  ".then(done);")
        refused = {"ok": False, "error": {"code": "invalid_args",
                                          "message": "invalid IPC message: JSON nested deeper than 128 levels"}}
        answers = self.app.execute_async(script)
        self.assertEqual(answers[:2], [refused, refused])
        self.assertTrue(answers[2]["ok"], answers[2])  # nesting of ordinary depth is still fine
        self.assertEqual(self.app.invoke("host:app.version"), ("ok", "1.1.0"))

    def test_the_page_cannot_leave_our_assets_so_no_other_page_reaches_the_bridge(self):
        # Each way a page could go elsewhere; a foreign page would get neither the bridge nor an
        # answer from the channel (the host checks the view's page before every message).
        for script in ["location.href = 'about:blank'", "location.href = 'https://example.invalid/'",
                       "window.open('about:blank', '_self')", "window.open('https://example.invalid/')"]:
            self.app.execute(script)
            # A round trip through the host after the attempt: a navigation it allowed has been
            # decided by now, and a page that is not ours could not answer this.
            self.assertEqual(self.app.invoke("host:app.version"), ("ok", "1.1.0"), script)
            self.assertEqual(self.app.execute("return location.href"), "melvora://app/index.html", script)

    def test_main_window_is_shown_after_start_and_close_only_hides(self):
        self.app.wait_for("return true")
        self.assertTrue(self.app.wait_visible())
        self.assertEqual(self.app.invoke("host:window.inner_size"), ("ok", {"width": 420, "height": 520}))
        self.assertEqual(self.app.invoke("host:window.close"), ("ok", None))
        self.assertEqual(self.app.invoke("host:window.is_visible"), ("ok", False))
        self.assertEqual(self.app.invoke("host:window.show"), ("ok", None))
        self.assertEqual(self.app.invoke("host:app.version"), ("ok", "1.1.0"))

    def test_second_launch_hands_over_and_exits_zero(self):
        self.app.invoke("host:window.show")
        self.app.wait_for("return true")
        before = len(visible_main_windows())
        done = subprocess.run([APP, "notes.txt"], timeout=30, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        # A round trip through the main loop after the hand-over: a window it made is mapped by now.
        self.assertEqual(self.app.invoke("host:window.show"), ("ok", None))
        self.assertEqual(len(visible_main_windows()), before)
        self.assertEqual(before, 1)


class StuckInstance(unittest.TestCase):
    """Without WebDriver: a stopped page would make the driver drop its session."""

    def test_second_launch_gives_up_when_the_running_instance_is_stuck(self):
        primary = subprocess.Popen([APP], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 30
            while time.time() < deadline and not visible_main_windows():
                time.sleep(0.2)
            self.assertTrue(visible_main_windows())
            os.kill(primary.pid, signal.SIGSTOP)
            try:
                done = subprocess.run([APP], timeout=90, capture_output=True, text=True)
            finally:
                os.kill(primary.pid, signal.SIGCONT)
            self.assertEqual(done.returncode, 1)
            self.assertIn("did not answer", done.stderr)
            # The primary carries on once it runs again.
            self.assertIsNone(primary.poll())
        finally:
            primary.terminate()
            primary.wait(30)


if __name__ == "__main__":
    unittest.main()
