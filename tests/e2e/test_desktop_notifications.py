"""Desktop notifications through the real app: the page's notification operations reach a
stand-in notification server on the session bus, and without one they answer denied."""
import json
import os
import subprocess
import tempfile
import time
import unittest

from harness import APP, SharedAppTest

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(APP)), "../tests/notifications/notification_server_stand_in")


@unittest.skipUnless(os.path.exists(STAND_IN), "notification_server_stand_in is not built")
class DesktopNotifications(SharedAppTest):
    def start_server(self):
        record = tempfile.NamedTemporaryFile(prefix="notify-", suffix=".jsonl", delete=False)
        record.close()
        server = subprocess.Popen([STAND_IN, record.name], stdout=subprocess.PIPE, text=True)
        self.addCleanup(os.unlink, record.name)
        self.addCleanup(lambda: (server.terminate(), server.wait(10)))
        self.assertEqual(server.stdout.readline().strip(), "ready")
        return record.name

    def test_without_a_server_permission_is_denied(self):
        self.assertEqual(self.app.invoke("host:notification.is_permission_granted"), ("ok", False))
        self.assertEqual(self.app.invoke("host:notification.request_permission"), ("ok", "denied"))
        kind, message = self.app.invoke("host:notification.notify", {"title": "x"})
        self.assertEqual(kind, "err")
        self.assertTrue(message.startswith("Bildirim gösterilemedi: "), message)

    def test_a_notification_reaches_the_server_with_title_body_and_sound(self):
        record = self.start_server()
        self.assertEqual(self.app.invoke("host:notification.is_permission_granted"), ("ok", True))
        self.assertEqual(self.app.invoke("host:notification.request_permission"), ("ok", "granted"))
        self.assertEqual(self.app.invoke("host:notification.notify", {
            "title": "Melvora", "body": "5 yeni bildiriminiz var", "sound": "message-new-instant"}), ("ok", None))
        deadline = time.time() + 10
        lines = []
        while not lines and time.time() < deadline:
            with open(record, encoding="utf-8") as f:
                lines = [json.loads(line) for line in f if line.strip()]
            time.sleep(0.05)
        self.assertEqual(len(lines), 1)
        self.assertEqual(("ok", lines[0]["app_name"]), self.app.invoke("host:app.name"))  # "Melvora Dev" in dev builds
        self.assertEqual(lines[0]["title"], "Melvora")
        self.assertEqual(lines[0]["body"], "5 yeni bildiriminiz var")
        self.assertEqual(lines[0]["hints"]["sound-name"], "message-new-instant")


if __name__ == "__main__":
    unittest.main()
