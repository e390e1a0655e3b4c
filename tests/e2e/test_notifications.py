"""Notifications through the real app against the platform stand-in: desktop notifications on a
stand-in notification server, read marks in the tray popup lowering the tray's badge, and a
popup link opening a task in the main window. A stand-in status-area host owns the watcher name
before the app starts, so the tray is the app's own StatusNotifierItem: its menu opens the popup
and its label is the badge the user sees."""
import json
import os
import queue
import subprocess
import tempfile
import threading
import time
import unittest

from harness import APP, App
from sim import DEV_PORT, Sim

BUILD = os.path.dirname(os.path.dirname(os.path.abspath(APP)))
TRAY_HOST = os.path.join(BUILD, "tests/tray/status_area_stand_in")
NOTIFY_SERVER = os.path.join(BUILD, "tests/notifications/notification_server_stand_in")
USER = "usr_elif"

ctx = {}


def wait(condition, timeout=15, interval=0.05):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    return condition()


def setUpModule():
    if not (os.path.exists(TRAY_HOST) and os.path.exists(NOTIFY_SERVER)):
        raise unittest.SkipTest("the status-area and notification-server stand-ins are not built")
    stack = []
    ctx["cleanup"] = stack
    try:
        ctx["sim"] = Sim(port=DEV_PORT)
        stack.append(ctx["sim"].stop)
        record = tempfile.NamedTemporaryFile(prefix="notify-", suffix=".jsonl", delete=False)
        record.close()
        ctx["record"] = record.name
        server = subprocess.Popen([NOTIFY_SERVER, record.name], stdout=subprocess.PIPE, text=True)
        stack.append(lambda: (server.terminate(), server.wait(10)))
        assert server.stdout.readline().strip() == "ready"

        host = subprocess.Popen([TRAY_HOST], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(l.strip()) for l in host.stdout], daemon=True).start()
        stack.append(lambda: (host.stdin.close(), host.terminate(), host.wait(10)))
        ctx["host"], ctx["lines"] = host, lines
        assert lines.get(timeout=20) == "ready"

        app = App()
        stack.append(app.close)
        ctx["app"] = app
        registered = lines.get(timeout=20)
        assert registered.startswith("registered "), registered
        ctx["item"] = registered.split(" ", 1)[1]
        ctx["main"] = app._request("GET", f"/session/{app.session}/window")

        tokens = ctx["sim"].login_as(USER)
        assert app.invoke("start_session", {"accessToken": tokens["accessToken"],
                                            "refreshToken": tokens["refreshToken"],
                                            "expiresIn": tokens["expiresIn"]}) == ("ok", None)
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    for step in reversed(ctx.get("cleanup", [])):
        try:
            step()
        except Exception:
            pass
    if ctx.get("record"):
        os.unlink(ctx["record"])
    ctx.clear()


def tray(command):
    ctx["host"].stdin.write(command + "\n")
    ctx["host"].stdin.flush()
    answer = ctx["lines"].get(timeout=20)
    assert answer == "ok", f"{command}: {answer}"


def badge():
    """The unread count at the head of the tray's label as the status area reads it, or empty."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", ctx["item"], "--object-path", "/StatusNotifierItem",
                          "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                          "XAyatanaLabel"], capture_output=True, text=True, timeout=10).stdout.strip()
    # "(<'3'>,)", or "(<'3  🔴  Odak 12:30'>,)" while the pomodoro or a timer runs: the count leads.
    label = out[3:-4] if out.startswith("(<'") else out
    first = label.split()[0] if label.split() else ""
    return first if first.isdigit() else ""


def unread_count():
    return sum(1 for n in ctx["sim"].state("notifications", userId=USER) if not n["isRead"])


def notices():
    with open(ctx["record"], encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


class Notifications(unittest.TestCase):
    app = property(lambda self: ctx["app"])
    sim = property(lambda self: ctx["sim"])

    def handles(self):
        return self.app._request("GET", f"/session/{self.app.session}/window/handles")

    def switch(self, handle):
        self.app._request("POST", f"/session/{self.app.session}/window", {"handle": handle})

    def in_popup(self):
        """Opens the popup from the tray menu and drives its page until the test ends."""
        tray("menu Bildirimler")
        popup = wait(lambda: next((h for h in self.handles() if h != ctx["main"]), None))
        self.assertTrue(popup, "the popup's page is not reachable")
        self.switch(popup)
        self.addCleanup(self.switch, ctx["main"])
        self.app.wait_for("return document.documentElement.classList.contains('notifications-window')", timeout=20)

    def emit(self, event, payload):
        self.app.execute_async("const [e, p, done] = arguments; window.__MELVORA_IPC__.emit(e, p).then(() => done(true));",
                               event, payload)

    def refresh_popup_list(self):
        # What another window's confirmed read mark does: the popup reads its list again.
        self.emit("notifications-changed", {"unreadCount": unread_count()})

    def popup_row(self, title):
        return self.app.wait_for(
            "return [...document.querySelectorAll('[data-notification-id]')]"
            f".find(b => b.textContent.includes({title!r}))?.dataset.notificationId", timeout=15)

    def test_1_a_new_notification_pops_up_on_the_desktop(self):
        # The main window's badge shows the seeded count once it is signed in and polling.
        self.assertTrue(wait(lambda: badge() == str(unread_count()), timeout=30),
                        f"tray badge {badge()!r}, stand-in unread {unread_count()}")
        self.sim.notify(USER, "Yeni görev: Kuzey Otel çekimi", type="task_assigned",
                        message="Saha çekimi size atandı.")
        self.emit("trigger-notification-poll", None)
        found = wait(lambda: [n for n in notices() if n["title"] == "Yeni görev: Kuzey Otel çekimi"], timeout=20)
        self.assertEqual(len(found), 1, notices())
        self.assertEqual(("ok", found[0]["app_name"]), self.app.invoke("host:app.name"))  # "Melvora Dev" in dev builds
        self.assertEqual(found[0]["body"], "Saha çekimi size atandı.")
        self.assertEqual(found[0]["hints"]["sound-name"], "message-new-instant")

    def test_2_a_read_mark_lowers_the_badge_before_the_stand_in_answers(self):
        note = self.sim.notify(USER, "Okunacak bildirim", type="system")
        self.in_popup()
        self.refresh_popup_list()
        self.popup_row("Okunacak bildirim")
        before = unread_count()
        self.assertTrue(wait(lambda: badge() == str(before)), f"badge {badge()!r}, expected {before}")
        self.sim.delay(4000, path="notifications.markAsRead")
        self.addCleanup(self.sim.delay, 0, path="notifications.markAsRead")
        self.assertTrue(self.app.click(f"return document.querySelector('[data-notification-id={json.dumps(note['id'])}]')"))
        self.assertTrue(wait(lambda: badge() == str(before - 1), timeout=3), f"badge {badge()!r}")
        # The stand-in has not taken the mark yet; it does once its delay is over.
        self.assertEqual(unread_count(), before)
        self.assertTrue(wait(lambda: unread_count() == before - 1, timeout=10))
        self.assertEqual(badge(), str(before - 1))

    def test_3_a_popup_link_opens_the_task_in_the_main_window(self):
        self.app.record_events("navigate")
        self.sim.notify(USER, "Görev 7 güncellendi", type="project_update", link="/dashboard/tasks/7")
        self.in_popup()
        self.refresh_popup_list()
        row = self.popup_row("Görev 7 güncellendi")
        # The popup hides itself while the press is handled, and WebKitWebDriver then waits for
        # the hidden window's next frame forever: this one press is dispatched from the page.
        self.app.execute(f"document.querySelector('[data-notification-id={json.dumps(row)}]').click()")
        self.switch(ctx["main"])
        self.app.wait_for("return (window.__recorded || []).some(e => e[0] === 'navigate')", timeout=10)
        self.assertIn(["navigate", f"http://127.0.0.1:{DEV_PORT}/dashboard/tasks/7"], self.app.recorded())
        self.assertTrue(self.app.wait_visible())
        # The tasks page is the one shown, with task 7 open.
        self.app.wait_for("const p = document.querySelector('[data-page=\"tasks\"]');"
                          "return !!p && !p.hidden", timeout=10)


if __name__ == "__main__":
    unittest.main()
