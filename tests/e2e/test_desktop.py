"""Tray-less desktop integration through the real app under Xvfb: shortcut and idle time."""
import subprocess
import unittest

from harness import SharedAppTest


class Desktop(SharedAppTest):
    def test_shortcut_is_active_and_brings_the_main_window_forward(self):
        kind, status = self.app.invoke("global_shortcut_status")
        self.assertEqual(kind, "ok")
        self.assertEqual(status, {"accelerator": "CmdOrCtrl+Shift+A", "state": "active"})
        self.assertEqual(self.app.invoke("host:window.hide"), ("ok", None))
        self.assertEqual(self.app.invoke("host:window.is_visible"), ("ok", False))
        subprocess.run(["xdotool", "key", "ctrl+shift+a"], check=True)
        self.assertTrue(self.app.wait_visible())

    def test_idle_seconds_follow_input(self):
        subprocess.run(["xdotool", "mousemove", "10", "10"], check=True)
        kind, idle = self.app.invoke("get_idle_seconds")
        self.assertEqual(kind, "ok")
        self.assertIsInstance(idle, int)
        self.assertLess(idle, 5)


if __name__ == "__main__":
    unittest.main()
