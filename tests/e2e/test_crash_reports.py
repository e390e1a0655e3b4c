"""Crash reports of the real page through the host's HTTP capability to the platform stand-in: a
session that errs sends its recording with every text masked; one that never errs sends none."""
import json
import time
import unittest

from harness import App
from person import sign_in
from sim import DEV_PORT, Sim

# Words that are on the screen of a signed-in owner: none may reach a recording.
ON_SCREEN = ["Selin", "Aydın", "Kontrol Paneli", "Görevler", "Çıkış Yap", "Tema", "Melvora", "hoş geldiniz"]


def replays(sim):
    return [r for r in sim._request("GET", "/__sim/reports")
            if r["kind"] == "envelope" and any(i["header"]["type"] == "replay_recording" for i in r["items"])]


class CrashReportsTest(unittest.TestCase):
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
        app.wait_for("return [...document.querySelectorAll('h1')].some(h => h.textContent.includes('Kontrol Paneli'))",
                     timeout=30)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.sim.stop()

    def test_a_session_without_an_error_sends_no_recording_and_one_with_an_error_sends_it_masked(self):
        app = self.app
        # Some life on the page for the recorder: another screen, then back.
        app.click_nav("Görevler")
        app.wait_for("return [...document.querySelectorAll('h1')].some(h => h.textContent.includes('Aktif Görevler'))", timeout=20)
        app.click_nav("Kontrol Paneli")
        time.sleep(2)
        self.assertEqual(replays(self.sim), [])

        app.execute("setTimeout(() => { throw new Error('e2e: bir hata'); }, 0)")
        deadline = time.time() + 20
        while time.time() < deadline and not replays(self.sim):
            time.sleep(0.3)
        got = replays(self.sim)
        self.assertEqual(len(got), 1)
        items = {i["header"]["type"]: i["payload"] for i in got[0]["items"]}
        self.assertEqual(items["replay_event"]["tags"], {"app": "desktop", "runtime": "browser"})
        recording = items["replay_recording"]
        self.assertIsInstance(recording, str)
        events = json.loads(recording.split("\n", 1)[1])
        self.assertTrue(any(e["type"] == 2 for e in events), "no full snapshot in the recording")
        for word in ON_SCREEN:
            self.assertNotIn(word, recording)
        # The error itself went as an event with its tags.
        errors = [r["header"] for r in self.sim._request("GET", "/__sim/reports") if r["kind"] == "event"]
        self.assertTrue(any("bir hata" in (e.get("message") or "") and e["tags"]["app"] == "desktop" for e in errors))


if __name__ == "__main__":
    unittest.main()
