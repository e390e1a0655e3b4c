"""The workspace shell against the platform stand-in: owner-only briefings read from a real
~/korvanex-digest folder, Ctrl+, to settings, the base folder saved in the real settings file,
and the theme button. One stand-in and one app serve every test of the module."""
import json
import os
import tempfile
import time
import unittest

from harness import App
from sim import DEV_PORT, Sim

sim = None
app = None
picked = None


def setUpModule():
    global sim, app, picked
    picked = tempfile.mkdtemp(prefix="base-folder-")
    sim = Sim(port=DEV_PORT)
    try:
        # The native folder picker cannot be clicked here; under --automation the host answers it.
        app = App(env={"MELVORA_TEST_DIALOG_OPEN_ANSWER": picked})
    except Exception:
        sim.stop()
        raise


def tearDownModule():
    if app:
        app.close()
    if sim:
        sim.stop()


def sign_in(user):
    pair = sim.login_as(user)
    kind, text = app.invoke("start_session", {"accessToken": pair["accessToken"], "refreshToken": pair["refreshToken"],
                                              "expiresIn": pair["expiresIn"]})
    assert kind == "ok", text
    # A session started behind the page's back is adopted by its token event, but who the user is
    # (name, owner role) is read at start-up: load the page again as a restart would.
    app._request("POST", f"/session/{app.session}/refresh", {})
    app.wait_for("return !!window.__MELVORA_IPC__ && document.readyState === 'complete'", timeout=20)
    app.wait_for("return !!document.querySelector('nav[aria-label=\"Çalışma alanı\"]')", timeout=30)


def sign_out():
    app.invoke("end_session")
    app.wait_for("return !document.querySelector('nav[aria-label=\"Çalışma alanı\"]')", timeout=20)


def nav_labels():
    return app.execute("return [...document.querySelectorAll('nav button')].map(b => b.getAttribute('aria-label'))")


def click_nav(label):
    app.click_nav(label)


def shown_heading(text, level="h1"):
    return (f"return [...document.querySelectorAll('main {level}')]"
            f".some(h => h.textContent.trim() === {json.dumps(text)} && h.offsetParent !== null)")


def press_ctrl(key):
    """A real key press through WebDriver: Ctrl down, the key, both up."""
    ctrl = "\ue009"
    app._request("POST", f"/session/{app.session}/actions", {"actions": [{
        "type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": ctrl}, {"type": "keyDown", "value": key},
            {"type": "keyUp", "value": key}, {"type": "keyUp", "value": ctrl}]}]})
    app._request("DELETE", f"/session/{app.session}/actions")


class WorkspaceTest(unittest.TestCase):
    # unittest runs these in name order: owner first, then the non-owner.

    def test_1_owner_sees_briefings_and_one_from_the_digest_folder_opens(self):
        digest = os.path.join(app.home, "korvanex-digest", "ops")
        os.makedirs(digest, exist_ok=True)
        with open(os.path.join(digest, "finance-2024-05-13.md"), "w", encoding="utf-8") as f:
            f.write("# Kasa özeti\n\nNakit akışı **olumlu**.\n\n<script>window.__pwned = 1</script>\n")
        sign_in("usr_selin")
        app.wait_for("return !!document.querySelector('nav button[aria-label=\"Brifingler\"]')", timeout=30)
        click_nav("Brifingler")
        app.wait_for(shown_heading("Kasa özeti"), timeout=20)
        self.assertIsNone(app.execute("return window.__pwned ?? null"))
        self.assertEqual(app.execute("return document.querySelector('main article h2')?.textContent"), "Sabah Finans Brifingi")

    def test_2_ctrl_comma_opens_settings(self):
        click_nav("Kontrol Paneli")
        app.wait_for(shown_heading("Kontrol Paneli"), timeout=10)
        # A real click into the page first, as a user would: after the sign-in's reload and resize
        # the view need not hold the keyboard focus.
        heading = app._request("POST", f"/session/{app.session}/element", {"using": "css selector", "value": "main h1"})
        app._request("POST", f"/session/{app.session}/element/{next(iter(heading.values()))}/click", {})
        press_ctrl(",")
        app.wait_for(shown_heading("Ayarlar"), timeout=10)

    def test_3_chosen_base_folder_is_saved_in_the_settings_file(self):
        click_nav("Ayarlar")
        app.wait_for(shown_heading("Ayarlar"), timeout=10)
        self.assertTrue(app.click("return [...document.querySelectorAll('main button')].find(b => b.textContent.trim() === 'Değiştir') || null"))
        path = os.path.join(app.home, ".config", "com.ostrana.korvanex", "settings.json")
        deadline = time.time() + 15
        saved = None
        while time.time() < deadline:
            try:
                with open(path, encoding="utf-8") as f:
                    saved = json.load(f).get("base_folder")
            except (OSError, ValueError):
                saved = None
            if saved == picked:
                break
            time.sleep(0.2)
        self.assertEqual(saved, picked)
        app.wait_for(f"return document.querySelector('[data-testid=base-folder]')?.textContent === {json.dumps(picked)}", timeout=10)

    def test_4_theme_button_cycles_and_the_document_follows(self):
        def theme():
            return app.execute("const b = document.querySelector('nav button[aria-label^=\"Tema: \"]');"
                               "return [b.getAttribute('aria-label'), document.documentElement.classList.contains('dark'),"
                               " localStorage.getItem('theme')];")

        start = theme()
        seen = []
        for _ in range(3):
            self.assertTrue(app.click("return document.querySelector('nav button[aria-label^=\"Tema: \"]')"))
            time.sleep(0.2)
            seen.append(theme())
        labels = {"Tema: Aydınlık": ("light", False), "Tema: Karanlık": ("dark", True)}
        for label, dark, stored in seen:
            if label in labels:
                self.assertEqual((stored, dark), labels[label], seen)
            else:
                self.assertEqual((label, stored), ("Tema: Sistem", "system"), seen)
        # Three presses come back to where they started, through all three settings.
        self.assertEqual(seen[-1][0], start[0])
        self.assertEqual(sorted(s[0] for s in seen), ["Tema: Aydınlık", "Tema: Karanlık", "Tema: Sistem"])

    def test_5_non_owner_has_no_briefings_entry(self):
        sign_out()
        sign_in("usr_elif")
        app.wait_for("return !!document.querySelector('nav button[aria-label=\"Kontrol Paneli\"]')", timeout=30)
        # The profile read decides the role; give it time to arrive before judging.
        app.wait_for("return [...document.querySelectorAll('nav button')].some(b => b.getAttribute('aria-label') === 'Elif Demir')",
                     timeout=30)
        self.assertNotIn("Brifingler", nav_labels())


if __name__ == "__main__":
    unittest.main()
