"""The workspace without a mouse and for a screen reader, through the real app: the skip link,
focus on the new screen after navigation, focus back on a dialog's opener, Alt+Left as back and
the task list coming back where the user left it; and the running timer shown above every screen,
with the conflict message offering to stop it. Pointer and keys go through WebDriver actions."""
import json
import unittest

from harness import App
from person import ALT, ENTER, ESCAPE, LEFT, TAB, button, chord, click, find, focused, go, keys, sign_in
from sim import DEV_PORT, Sim


class KeyboardAsOwnerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Sim(port=DEV_PORT)
        try:
            cls.app = App()
            sign_in(cls.app, cls.sim, "usr_selin")
        except Exception:
            cls.sim.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.app.close()
        finally:
            cls.sim.stop()

    def test_1_the_first_tab_offers_the_skip_link_and_it_lands_on_the_screen(self):
        go(self.app, "Kontrol Paneli")
        self.app.execute("document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0);")
        keys(self.app, TAB)
        self.assertEqual(focused(self.app)["text"], "İçeriğe geç")
        # Shown while focused (a sighted keyboard user sees where they are).
        self.assertTrue(self.app.execute("return document.activeElement.getBoundingClientRect().width > 20"))
        keys(self.app, ENTER)
        now = focused(self.app)
        self.assertEqual((now["tag"], now["page"]), ("h1", "dashboard"))
        # The next Tab continues inside the screen, not at the sidebar's top.
        keys(self.app, TAB)
        self.assertEqual(focused(self.app)["page"], "dashboard")

    def test_2_choosing_a_screen_moves_focus_to_its_heading(self):
        go(self.app, "Bilgi Bankası")
        self.app.wait_for("const el = document.activeElement; return el && el.tagName === 'H1' && "
                          "el.closest('[data-page]').dataset.page === 'knowledge-base'", timeout=15)
        go(self.app, "Ayarlar")
        self.app.wait_for("const el = document.activeElement; return el && el.tagName === 'H1' && el.textContent === 'Ayarlar'",
                          timeout=15)

    def test_3_closing_a_dialog_returns_focus_to_the_control_that_opened_it(self):
        go(self.app, "Kontrol Paneli")
        click(self.app, button(self.app, "Geri Bildirim"))
        self.app.wait_for("return !!document.querySelector('[role=\"dialog\"]')", timeout=20)
        keys(self.app, ESCAPE)
        self.app.wait_for("return !document.querySelector('[role=\"dialog\"]')", timeout=10)
        self.app.wait_for("const el = document.activeElement; return !!el && el !== document.body", timeout=5)
        self.assertEqual(focused(self.app)["text"], "Geri Bildirim")

    def test_4_back_to_the_list_returns_to_the_task_and_place_alt_left_is_back(self):
        go(self.app, "Görevler")
        rows = "[...document.querySelectorAll('[data-page=\"tasks\"] [data-task-id]')]"
        self.app.wait_for(f"return {rows}.length >= 8", timeout=20)
        # The user has scrolled down the list to a task far from the top.
        page = "document.querySelector('[data-page=\"tasks\"]')"
        target = self.app.execute(f"const r = {rows}; const el = r[r.length - 2]; el.scrollIntoView({{block: 'center'}}); "
                                  "return el.dataset.taskId;")
        scrolled = self.app.execute(f"return {page}.scrollTop")
        click(self.app, find(self.app, f"return document.querySelector('[data-page=\"tasks\"] [data-task-id=\"{target}\"]')"))
        self.app.wait_for("return !!document.querySelector('[data-page=\"tasks\"] [data-back-link]')", timeout=20)
        # The detail starts at its top with focus on its title.
        self.app.wait_for("const el = document.activeElement; return el && el.tagName === 'H1'", timeout=10)
        self.assertEqual(self.app.execute(f"return {page}.scrollTop"), 0)

        chord(self.app, ALT, LEFT)
        self.app.wait_for("return !document.querySelector('[data-page=\"tasks\"] [data-back-link]')", timeout=10)
        self.assertEqual(focused(self.app)["taskId"], target)
        self.assertAlmostEqual(self.app.execute(f"return {page}.scrollTop"), scrolled, delta=2)

        # The back button itself, with the pointer, leads to the same place.
        click(self.app, find(self.app, f"return document.querySelector('[data-page=\"tasks\"] [data-task-id=\"{target}\"]')"))
        click(self.app, find(self.app, "return document.querySelector('[data-page=\"tasks\"] [data-back-link]')"))
        self.app.wait_for(f"return document.activeElement && document.activeElement.dataset.taskId === {target!r}", timeout=10)


class RunningTimerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Sim(port=DEV_PORT)
        try:
            cls.app = App()
            sign_in(cls.app, cls.sim, "usr_burak")
        except Exception:
            cls.sim.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.app.close()
        finally:
            cls.sim.stop()

    def open_task(self, title):
        go(self.app, "Görevler")
        back = "document.querySelector('[data-page=\"tasks\"] [data-back-link]')"
        if self.app.execute(f"return !!{back}"):
            click(self.app, find(self.app, f"return {back}"))
        click(self.app, find(self.app, f"return [...document.querySelectorAll('[data-page=\"tasks\"] [data-task-id]')]"
                                       f".find(b => b.textContent.includes({json.dumps(title, ensure_ascii=False)}))"))
        self.app.wait_for("const h = [...document.querySelectorAll('[data-page=\"tasks\"] h1')].find(h => !h.closest('[hidden]')); "
                          f"return !!h && h.textContent === {json.dumps(title, ensure_ascii=False)}",
                          timeout=20)

    def bar(self):
        return self.app.execute("const b = document.querySelector('[data-testid=\"running-timer\"]'); return b ? b.textContent : null")

    def test_a_running_timer_shows_above_every_screen_and_the_conflict_offers_to_stop_it(self):
        # The demo crew member has a timer running on the interior shoot since before sign-in.
        self.app.wait_for("const b = document.querySelector('[data-testid=\"running-timer\"]'); "
                          "return !!b && b.textContent.includes('Kuzey Otel iç mekân çekimi')", timeout=20)
        go(self.app, "Ayarlar")
        self.assertIn("Kuzey Otel iç mekân çekimi", self.bar())

        self.open_task("Çekim listesi ve ekipman kontrolü")
        click(self.app, button(self.app, "Sayaç Başlat", "document.querySelector('[data-page=\"tasks\"]')"))
        self.app.wait_for("return document.body.textContent.includes('Zaten çalışan bir sayacınız var')", timeout=20)
        click(self.app, button(self.app, "Onu durdur, bunu başlat"))
        self.app.wait_for("const b = document.querySelector('[data-testid=\"running-timer\"]'); "
                          "return !!b && b.textContent.includes('Çekim listesi ve ekipman kontrolü')", timeout=20)
        self.assertEqual(self.sim_running(), ["1008"])

        click(self.app, button(self.app, "Durdur", "document.querySelector('[data-testid=\"running-timer\"]')"))
        self.app.wait_for("return !document.querySelector('[data-testid=\"running-timer\"]')", timeout=20)
        self.assertEqual(self.sim_running(), [])

    def sim_running(self):
        logs = self.sim.state("timeLogs", userId="usr_burak")
        logs = logs.get("items", logs) if isinstance(logs, dict) else logs
        return [l["taskId"] for l in logs if l.get("endedAt") is None]

if __name__ == "__main__":
    unittest.main()
