"""Deep links and the event loop through the real app."""
import subprocess
import unittest

from harness import APP, App, SharedAppTest


class StartupLink(unittest.TestCase):
    def test_start_up_link_is_handed_out_once(self):
        # Arguments that are neither options nor links are ignored; only the first link counts.
        with App(args=["notes.txt", "korvanex://Tasks/42?x=1", "korvanex://second"]) as app:
            self.assertEqual(app.invoke("take_pending_deep_link"), ("ok", "korvanex://Tasks/42?x=1"))
            self.assertEqual(app.invoke("take_pending_deep_link"), ("ok", None))


class RunningApp(SharedAppTest):
    @classmethod
    def prepare(cls):
        # The UI counts as ready once it has asked for pending links.
        cls.app.invoke("take_pending_deep_link")
        cls.app.record_events("navigate")

    def setUp(self):
        self.app.execute("window.__recorded.length = 0")

    def emit(self, event, payload):
        self.app.execute_async("const [e, p, done] = arguments; window.__MELVORA_IPC__.emit(e, p).then(() => done(true));",
                               event, payload)

    def test_second_launch_with_two_links_navigates_to_the_first_only(self):
        done = subprocess.run([APP, "korvanex://one/a", "korvanex://two/b"], timeout=30, capture_output=True)
        self.assertEqual(done.returncode, 0)
        # The hand-over is done when the second launch exits; a marker sent now arrives after
        # anything that launch caused.
        self.emit("open-in-main-window", {"url": "/marker"})
        self.app.wait_for("return window.__recorded.some(e => e[1] === '/marker')")
        self.assertEqual(self.app.recorded(), [["navigate", "korvanex://one/a"], ["navigate", "/marker"]])

    def test_ui_event_reaches_the_host_and_comes_back(self):
        self.emit("open-in-main-window", {"url": "/tasks/1"})
        self.app.wait_for("return window.__recorded.length > 0")
        self.assertEqual(self.app.recorded(), [["navigate", "/tasks/1"]])
        self.assertEqual(self.app.invoke("host:window.is_visible"), ("ok", True))

    def test_malformed_payloads_change_nothing(self):
        for event, payload in [("deep-link://new-url", {"url": "korvanex://x"}),
                               ("deep-link://new-url", ["not a url"]),
                               ("open-in-main-window", {"url": 5}),
                               ("open-in-main-window", {})]:
            self.emit(event, payload)
        # A good event afterwards proves the host is still serving and nothing came before it.
        self.emit("open-in-main-window", {"url": "/ok"})
        self.app.wait_for("return window.__recorded.length > 0")
        self.assertEqual(self.app.recorded(), [["navigate", "/ok"]])


if __name__ == "__main__":
    unittest.main()
