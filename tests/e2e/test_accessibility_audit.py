"""An automated accessibility audit (axe-core) inside the real WebKit page: every screen, signed in
as an owner and as a crew member, in the light and the dark theme. Serious or critical findings
fail; every finding is printed per screen as a summary. One app per user keeps the run short."""
import json
import os
import unittest

from harness import App
from person import button, click, go, sign_in
from sim import DEV_PORT, Sim

AXE = os.path.join(os.path.dirname(__file__), "..", "..", "ui", "node_modules", "axe-core", "axe.min.js")

# Sidebar entries (label prefixes) of the screens, and the dialog reached from the sidebar.
SCREENS = ["Kontrol Paneli", "Görevler", "Çalışma Saatlerim", "Medya Aktarımı", "Bilgi Bankası", "Brifingler", "Ayarlar",
           "Hava Durumu", "AI Asistan", "WhatsApp", "Bildirimler"]

# Runs axe on the shown screen with the shell around it; the hidden screens are left out (their
# content is not rendered, but axe judges by computed styles alone).
RUN = """
const done = arguments[0];
axe.run({ exclude: [['main [data-page][hidden]']] }, { resultTypes: ['violations'] })
  .then(r => done(r.violations.map(v => ({ id: v.id, impact: v.impact, help: v.help,
                                           nodes: v.nodes.slice(0, 3).map(n => n.target.join(' ')), count: v.nodes.length }))))
  .catch(e => done({ error: String(e) }));
"""


class AuditBase:
    USER = ""

    @classmethod
    def setUpClass(cls):
        with open(AXE, encoding="utf-8") as f:
            cls.axe_source = f.read()
        cls.sim = Sim(port=DEV_PORT)
        try:
            cls.app = App()
            sign_in(cls.app, cls.sim, cls.USER)
        except Exception:
            cls.sim.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.app.close()
        finally:
            cls.sim.stop()

    def audit(self, where):
        if not self.app.execute("return typeof window.axe === 'object'"):
            self.app.execute(self.axe_source + "\n;window.axe = axe; return true;")
        found = self.app.execute_async(RUN, timeout=120)
        self.assertNotIsInstance(found, dict, found)
        summary = ", ".join(f"{v['id']} ({v['impact']}, {v['count']})" for v in found) or "yok"
        print(f"axe {self.USER} {where}: {summary}", flush=True)
        return [v for v in found if v["impact"] in ("serious", "critical")]

    def set_theme(self, label):
        go(self.app, "Ayarlar")
        click(self.app, button(self.app, label, "document.querySelector('[data-page=\"settings\"]')"))
        dark = label == "Karanlık"
        self.app.wait_for(f"return document.documentElement.classList.contains('dark') === {json.dumps(dark)}", timeout=10)

    def test_every_screen_in_both_themes_has_no_serious_or_critical_finding(self):
        serious = {}
        for theme in ("Aydınlık", "Karanlık"):
            self.set_theme(theme)
            present = [s for s in SCREENS
                       if self.app.execute(f"return !!document.querySelector({json.dumps(f'nav button[aria-label^={json.dumps(s, ensure_ascii=False)}]', ensure_ascii=False)})")]
            self.assertIn("Ayarlar", present)
            for screen in present:
                go(self.app, screen)
                # Let the screen's reads arrive, so the audit sees what the user sees.
                self.app.wait_for("return !document.querySelector('main [data-page]:not([hidden]) [aria-busy=\"true\"], "
                                  "main [data-page]:not([hidden]) .animate-pulse')", timeout=20)
                bad = self.audit(f"{screen} / {theme}")
                if bad:
                    serious[f"{screen} / {theme}"] = bad
        self.assertEqual(serious, {}, json.dumps(serious, ensure_ascii=False, indent=1))


class OwnerAuditTest(AuditBase, unittest.TestCase):
    USER = "usr_selin"


class CrewAuditTest(AuditBase, unittest.TestCase):
    USER = "usr_burak"


if __name__ == "__main__":
    unittest.main()
