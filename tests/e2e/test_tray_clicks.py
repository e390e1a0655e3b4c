"""Tray clicks through the real app: a stand-in status-area host owns the watcher name before
the app starts, so the app's tray is its own StatusNotifierItem; the host clicks it."""
import os
import queue
import subprocess
import threading
import time
import unittest

from harness import APP, App, SharedAppTest

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(APP)), "../tests/tray/status_area_stand_in")


def popup_visible():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Bildirimler$"],
                           capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


def wait(condition, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


@unittest.skipUnless(os.path.exists(STAND_IN), "status_area_stand_in is not built")
class TrayClicks(SharedAppTest):
    @classmethod
    def setUpClass(cls):
        cls.host = subprocess.Popen([STAND_IN], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        cls.lines = queue.Queue()
        threading.Thread(target=lambda: [cls.lines.put(l.strip()) for l in cls.host.stdout], daemon=True).start()
        assert cls.next_line() == "ready"
        try:
            cls.app = App()
            registered = cls.next_line()
            assert registered.startswith("registered org.kde.StatusNotifierItem-"), registered
        except Exception:
            cls.stop_host()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.stop_host()

    @classmethod
    def stop_host(cls):
        cls.host.stdin.close()
        cls.host.terminate()
        cls.host.wait(10)

    @classmethod
    def next_line(cls, timeout=20):
        return cls.lines.get(timeout=timeout)

    def command(self, text):
        self.host.stdin.write(text + "\n")
        self.host.stdin.flush()
        self.assertEqual(self.next_line(), "ok", text)

    def test_one_click_toggles_the_popup(self):
        self.command("activate 600 10")
        self.assertTrue(wait(popup_visible), "the popup opens after one click")
        self.command("activate 600 10")
        self.assertTrue(wait(lambda: not popup_visible()), "a second single click hides it")

    def test_double_click_brings_the_main_window_forward_without_the_popup(self):
        self.assertEqual(self.app.invoke("host:window.hide"), ("ok", None))
        self.command("activate 600 10")
        self.command("activate 600 10")
        self.assertTrue(self.app.wait_visible())
        time.sleep(0.6)  # past the grace period: the first click must not open the popup late
        self.assertFalse(popup_visible())

    def test_menu_entries_reach_the_same_actions(self):
        self.app.record_events("tray-logout")
        self.command("menu Oturumu Kapat")
        self.assertTrue(wait(lambda: ["tray-logout", None] in self.app.recorded()))


if __name__ == "__main__":
    unittest.main()
