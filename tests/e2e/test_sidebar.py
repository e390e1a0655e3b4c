"""The sidebar under a real pointer and keyboard: the entries stay where they were when the
sidebar widens under the pointer, "Görevler" leads to the task list, the widening closes on
Escape and on the content after the theme button, and at 800 x 600 (also zoomed in) the foot of
the sidebar is on screen with no scroll bar over the icons.

With MELVORA_SHOTS_DIR set, the sidebar is photographed narrow and wide, at 1100 x 750 and at
800 x 600, into that folder."""
import os
import time
import unittest

from harness import App
from person import sign_in
from sim import DEV_PORT, Sim

SHOTS = os.environ.get("MELVORA_SHOTS_DIR")
# Longer than the 150 ms width transition, so a frame after it shows where things ended up.
SETTLE = 0.5

# The sidebar entry (its accessible name) under a viewport point, or None.
UNDER = """
const el = document.elementFromPoint(arguments[0], arguments[1]);
const b = el && el.closest('nav button');
return b ? b.getAttribute('aria-label') : null;
"""
# The sidebar's entries: its buttons with a name, in order.
ENTRY_LIST = "[...document.querySelectorAll('nav button[aria-label]')]"
ENTRIES = f"return {ENTRY_LIST}.map(b => b.getAttribute('aria-label'))"
EXPANDED = "return document.querySelector('nav').dataset.expanded"


class SidebarTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Sim(port=DEV_PORT)
        try:
            cls.app = App()
        except Exception:
            cls.sim.stop()
            raise
        app = cls.app
        sign_in(app, cls.sim, "usr_selin")
        app._request("POST", f"/session/{app.session}/refresh", {})
        app.wait_for("return !!document.querySelector('nav[aria-label=\"Çalışma alanı\"] button[aria-label=\"Brifingler\"]')",
                     timeout=30)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.sim.stop()

    def size(self, width, height):
        app = self.app
        app.invoke("host:window.set_size", {"width": width, "height": height})
        app.wait_for(f"return Math.abs(innerWidth - {width}) < 2 && Math.abs(innerHeight - {height}) < 2", timeout=10)
        self.park()

    def park(self):
        """Pointer over the content, far from the sidebar: the sidebar narrow again."""
        app = self.app
        w, h = app.execute("return [innerWidth, innerHeight]")
        app.move_to(w - 40, h // 2)
        app.wait_for(f"{EXPANDED} === 'false'", timeout=5)
        time.sleep(SETTLE)

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.app.screenshot(os.path.join(SHOTS, name))

    def test_entries_stay_under_the_pointer_when_the_sidebar_widens(self):
        app = self.app
        self.size(1100, 750)
        self.shot("sidebar-1100x750-narrow.png")
        labels = app.execute(ENTRIES)
        self.assertIn("Görevler", labels)
        moved = []
        # By position: a label can change meanwhile (the weather arrives, a count moves).
        for i in range(len(labels)):
            self.park()
            x, y = app.center(f"return {ENTRY_LIST}[arguments[0]]", i)
            label = app.execute(f"return {ENTRY_LIST}[arguments[0]].getAttribute('aria-label')", i)
            before = app.execute(UNDER, x, y)
            app.move_to(x, y)
            try:
                app.wait_for(f"{EXPANDED} === 'true'", timeout=5)
            except AssertionError:
                moved.append((label, before, "did not widen"))
                continue
            time.sleep(SETTLE)
            after = app.execute(UNDER, x, y)
            if label == "Görevler":
                self.shot("sidebar-1100x750-wide.png")
            if not (before == after == label):
                moved.append((label, before, after))
        self.assertEqual(moved, [])

    def test_a_click_aimed_at_gorevler_after_a_pause_opens_the_task_list(self):
        app = self.app
        self.size(1100, 750)
        # An open task first: the entry must still lead to the list.
        app.execute("window.__MELVORA_IPC__.emit('navigate', '/dashboard/tasks/1103')")
        app.wait_for("return !!document.querySelector('[data-page=tasks]:not([hidden]) [data-testid=task-status]')", timeout=20)
        self.park()
        x, y = app.center("return document.querySelector('nav button[aria-label=\"Görevler\"]')")
        app.move_to(x, y)
        time.sleep(SETTLE)
        app.click_at(x, y)
        app.wait_for("return [...document.querySelectorAll('[data-page=tasks]:not([hidden]) h1')]"
                     ".some(h => h.textContent.trim() === 'Aktif Görevler')", timeout=10)
        self.assertEqual(app.execute("return document.querySelector('nav button[aria-current=page]').getAttribute('aria-label')"),
                         "Görevler")

    def test_the_widening_closes_after_the_theme_button_on_the_content_and_on_escape(self):
        app = self.app
        self.size(1100, 750)
        x, y = app.center("return document.querySelector('nav button[aria-label^=\"Tema: \"]')")
        for close in ("move", "click", "escape"):
            with self.subTest(close=close):
                self.park()
                app.move_to(x, y)
                app.wait_for(f"{EXPANDED} === 'true'", timeout=5)
                app.click_at(x, y)
                time.sleep(SETTLE)
                if close == "escape":
                    app.press("Escape")
                elif close == "move":
                    app.move_to(600, 300)
                    app.move_to(620, 320)
                else:
                    app.click_at(600, 300)
                app.wait_for(f"{EXPANDED} === 'false'", timeout=5)
        # Back to the theme this run started with (light -> dark -> system).
        while app.execute("return localStorage.getItem('theme') || 'system'") != "system":
            app.click_at(x, y)
            time.sleep(0.2)

    def test_the_foot_is_on_screen_at_800x600_and_zoomed_in_with_no_bar_over_the_icons(self):
        app = self.app
        self.size(800, 600)
        self.shot("sidebar-800x600-narrow.png")
        check = """
        const nav = document.querySelector('nav');
        const scroller = nav.querySelector('[data-testid=sidebar-scroll]') || nav;
        const out = [];
        for (const label of ['Çıkış Yap', arguments[0]]) {
          const b = nav.querySelector(`button[aria-label=${JSON.stringify(label)}]`);
          const r = b.getBoundingClientRect();
          if (r.bottom > innerHeight + 0.5 || r.top < 0) out.push(label + ' cut off');
        }
        if (scroller.offsetWidth - scroller.clientWidth > 0) out.push('scroll bar ' + (scroller.offsetWidth - scroller.clientWidth) + ' px');
        return out;
        """
        name = app.execute("return document.querySelector('[data-testid=avatar-initials]').closest('button').getAttribute('aria-label')")
        self.assertEqual(app.execute(check, name), [])
        # All entries fit the smallest window without scrolling.
        self.assertEqual(app.execute("const s = document.querySelector('[data-testid=sidebar-scroll]');"
                                     "return s ? s.scrollHeight - s.clientHeight : -1"), 0)
        x, y = app.center("return document.querySelector('nav button[aria-label=\"Çalışma Saatlerim\"]')")
        app.move_to(x, y)
        app.wait_for(f"{EXPANDED} === 'true'", timeout=5)
        time.sleep(SETTLE)
        self.shot("sidebar-800x600-wide.png")
        # The longest label is shown whole in the wide sidebar.
        self.assertEqual(app.execute(
            "const s = [...document.querySelector('nav button[aria-label=\"Çalışma Saatlerim\"]').querySelectorAll('span')]"
            ".find(x => x.textContent === 'Çalışma Saatlerim'); return s.scrollWidth - s.clientWidth"), 0)
        self.park()
        try:
            for _ in range(3):
                app.chord("Control", "=")
            app.wait_for("return document.documentElement.style.getPropertyValue('zoom') === '1.3'", timeout=5)
            time.sleep(SETTLE)
            self.shot("sidebar-800x600-zoom130.png")
            self.assertEqual(app.execute(check, name), [])
        finally:
            app.chord("Control", "0")


if __name__ == "__main__":
    unittest.main()
