"""The task workflow in the real app against the platform stand-in: a designer sends work to
internal review, an approver who is not the assignee sends it to the customer, a refused status
change is taken back on screen, and a shoot walks its track one button at a time."""
import time
import unittest

from harness import SharedAppTest
from sim import DEV_PORT, Sim

# Finds an enabled button by its exact text (inside an open dialog when there is one); the test
# then clicks it with the pointer.
FIND = """
const [label, inDialog] = arguments;
const root = inDialog ? document.querySelector('[role=dialog]') : document;
if (!root) return null;
return [...root.querySelectorAll('button')].find(x => x.textContent.trim() === label && !x.disabled) || null;
"""

# Sets a dialog field, found by its label, the way a user's choice reaches React.
SET_FIELD = """
const [label, value] = arguments;
const dialog = document.querySelector('[role=dialog]');
const l = [...dialog.querySelectorAll('label')].find(x => x.textContent.trim() === label);
const el = l && document.getElementById(l.htmlFor);
if (!el) return false;
const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLTextAreaElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));
return true;
"""

SHOWN_STATUS = "const s = document.querySelector('[data-testid=task-status]'); return s ? s.textContent : null;"


class TasksTest(SharedAppTest):
    @classmethod
    def prepare(cls):
        cls.sim = Sim(port=DEV_PORT)
        # Another stand-in already on the development port answers the health check while ours
        # is still starting (and then dies on the taken port); these stories must not run
        # against, and change, someone else's. Ours says so in its own log once it listens.
        deadline = time.time() + 60
        while "listening on" not in cls.sim.log_text():
            if cls.sim.proc.poll() is not None or time.time() > deadline:
                cls.app.close()
                cls.sim.stop()
                raise RuntimeError(f"the stand-in could not start on port {DEV_PORT}: {cls.sim.log_text()}")
            time.sleep(0.2)

    @classmethod
    def tearDownClass(cls):
        cls.app.invoke("end_session")
        super().tearDownClass()
        cls.sim.stop()

    # ---- helpers ----

    def sign_in(self, user):
        self.app.invoke("end_session")
        self.app.wait_for("return !document.body.innerText.includes('Görev listesine dön')", timeout=15)
        pair = self.sim.login_as(user)
        kind, text = self.app.invoke("start_session", {"accessToken": pair["accessToken"],
                                                       "refreshToken": pair["refreshToken"],
                                                       "expiresIn": pair["expiresIn"]})
        self.assertEqual(kind, "ok", text)

    def open_task(self, task_id, title):
        # A platform link, as a notification or a korvanex:// link delivers it.
        link = f"{self.sim.origin}/dashboard/tasks/{task_id}"
        self.app.wait_for(
            f"window.__MELVORA_IPC__.emit('navigate', {link!r});"
            f"return document.body.innerText.includes({title!r}) && !!document.querySelector('[data-testid=task-status]');",
            timeout=30, interval=0.5)

    def click(self, label, in_dialog=False, timeout=15):
        self.app.wait_for("return !!(function(){" + FIND + "})(" + repr(label) + ", " + ("true" if in_dialog else "false") + ")",
                          timeout=timeout)
        self.assertTrue(self.app.click(FIND, label, in_dialog), label)

    def set_field(self, label, value):
        self.assertTrue(self.app.execute(SET_FIELD, label, value), label)

    def wait_status(self, label, timeout=15):
        self.app.wait_for(f"return document.querySelector('[data-testid=task-status]')?.textContent === {label!r}",
                          timeout=timeout)

    def wait_text(self, text, timeout=15):
        self.app.wait_for(f"return document.body.innerText.includes({text!r})", timeout=timeout)

    def sim_status(self, task_id):
        return self.sim.state("tasks", id=task_id)[0]["status"]

    # ---- the stories ----

    def test_1_designer_sends_to_review_and_an_approver_sends_to_the_customer(self):
        self.sign_in("usr_elif")
        self.open_task("1101", "Nova lansman afişi")
        self.click("Başla")
        self.wait_status("Devam Ediyor")
        self.wait_text('Durum "Devam Ediyor" olarak güncellendi')
        self.click("İç Onaya Gönder")
        self.wait_text("İç onaya gönderildi")
        self.wait_status("İç Onay")
        self.assertEqual(self.sim_status("1101"), "internal_review")
        # The designer may not decide her own work.
        self.assertFalse(self.app.execute(FIND, "Karar Ver", False))

        self.sign_in("usr_murat")
        self.open_task("1101", "Nova lansman afişi")
        self.click("Karar Ver")
        self.wait_text("İç Kalite Puanı (yalnızca iç)")
        # "Müşteriye gönder" is the first exit, so it is chosen already; the score is not.
        self.assertTrue(self.app.execute(
            "return [...document.querySelectorAll('[role=dialog] input[type=radio]')].find(r => r.checked)?.value"
        ) == "send_to_customer")
        self.assertFalse(self.app.execute(FIND, "Müşteriye Gönder", True))
        self.set_field("İç Kalite Puanı (yalnızca iç)", "4")
        self.click("Müşteriye Gönder", in_dialog=True)
        self.wait_text("Müşteriye gönderildi")
        self.wait_status("Müşteri Onayı")
        self.assertEqual(self.sim_status("1101"), "client_review")
        decided = [e for e in self.sim.state("taskEvents", taskId="1101") if e["kind"] == "review_decided"]
        self.assertEqual(decided[-1]["detail"]["exit"], "send_to_customer")
        self.assertEqual(decided[-1]["detail"]["qualityScore"], 4)

    def test_2_a_refused_status_change_is_taken_back(self):
        self.sign_in("usr_burak")
        self.open_task("1109", "Fatura itirazını yanıtla")
        self.wait_status("Yapılacak")
        self.sim.fail("tasks.updateStatus", error={"code": "FORBIDDEN", "status": 403,
                                                   "message": "Bu görevi şu an değiştiremezsiniz"})
        self.click("Başla")
        self.wait_text("Durum değiştirilemedi")
        self.wait_text("Bu görevi şu an değiştiremezsiniz")
        self.wait_status("Yapılacak")
        self.assertEqual(self.sim_status("1109"), "todo")

    def test_3_a_shoot_walks_its_track_and_an_approver_completes_it(self):
        self.sign_in("usr_burak")
        self.open_task("1004", "Kuzey Otel drone çekimi")
        for button, shown, stored in [("Çekime Başla", "Çekiliyor", "shooting"),
                                      ("Çekildi", "Çekildi", "wrapped"),
                                      ("Aktarıldı olarak işaretle", "Aktarıldı", "transferred")]:
            buttons = self.app.execute(
                "return [...document.querySelectorAll('[role=toolbar] button')].map(b => b.textContent.trim())")
            self.assertEqual(buttons, [button])
            self.click(button)
            self.wait_status(shown)
            self.assertEqual(self._eventually_sim_status("1004", stored), stored)
        # The crew member cannot complete; the toolbar is gone.
        self.app.wait_for("return !document.querySelector('[role=toolbar]')", timeout=15)

        self.sign_in("usr_selin")
        self.open_task("1004", "Kuzey Otel drone çekimi")
        self.click("Tamamla")
        self.wait_text("Görev tamamlandı")
        self.wait_status("Tamamlandı")
        self.assertEqual(self.sim_status("1004"), "done")

    def _eventually_sim_status(self, task_id, expected, timeout=10):
        deadline = time.time() + timeout
        status = None
        while time.time() < deadline:
            status = self.sim_status(task_id)
            if status == expected:
                break
            time.sleep(0.2)
        return status


if __name__ == "__main__":
    unittest.main()
