"""The assistant and WhatsApp screens of the signed-in workspace against the platform stand-in:
a streamed reply appears piece by piece and Escape stops it; a WhatsApp reply is offered only
inside the 24-hour window and reaches the platform."""
import json
import time
import unittest

from harness import App
from sim import DEV_PORT, Sim

USER = "usr_murat"
PIECE_MS = 300


# React keeps its own copy of a field's value: set it through the native setter, then say so.
TYPE = """
const [selector, text] = arguments;
const el = document.querySelector(selector);
const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set;
setter.call(el, text);
el.dispatchEvent(new Event('input', { bubbles: true }));
return true;
"""

FIND_TEXT = """
const [root, selector, text] = arguments;
const scope = document.querySelector(root) || document;
return [...scope.querySelectorAll(selector)].find(e => e.textContent.trim().startsWith(text) && e.offsetParent !== null) || null;
"""


class WorkspaceMoreTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Sim(port=DEV_PORT)
        try:
            # Pieces far enough apart that the page can be looked at between them.
            cls.sim.config(chatPieceDelayMs=PIECE_MS)
            cls.app = App()
        except Exception:
            cls.sim.stop()
            raise
        pair = cls.sim.login_as(USER)
        kind, answer = cls.app.invoke("start_session", {"accessToken": pair["accessToken"], "refreshToken": pair["refreshToken"],
                                                        "expiresIn": pair["expiresIn"]})
        assert kind == "ok", answer
        cls.app.wait_for("return [...document.querySelectorAll('nav button')].some(b => b.textContent.includes('Çıkış Yap'))", timeout=30)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.app.close()
        finally:
            cls.sim.stop()

    def click(self, text, selector="button", root="main"):
        # wait_for takes no arguments: the values go in as JSON literals.
        self.app.wait_for(f"return !!(function(){{{FIND_TEXT}}}).apply(null, {json.dumps([root, selector, text])})", timeout=20)
        self.assertTrue(self.app.click(FIND_TEXT, root, selector, text), text)

    def go(self, label):
        self.click(label, "nav button", "nav")

    def shows(self, text, timeout=20):
        self.app.wait_for(f"return [...document.querySelectorAll('main [data-page]:not([hidden])')].some(p => p.textContent.includes({text!r}))",
                          timeout=timeout)

    def test_assistant_reply_streams_in_steps_and_escape_stops_it(self):
        self.go("AI Asistan")
        self.click("Yeni Sohbet")
        self.app.execute(TYPE, "main [data-page='ai'] textarea[aria-label='Mesaj']", "Drone çekimi için izin gerekir mi?")
        # Every text the live reply shows, in order, as the page paints it.
        self.app.execute("""
            window.__steps = [];
            const note = () => {
              const el = document.querySelector('[data-live="true"]');
              const t = el ? el.textContent : null;
              if (t && t !== '…' && window.__steps[window.__steps.length - 1] !== t) window.__steps.push(t);
            };
            window.__stepObserver = new MutationObserver(note);
            window.__stepObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
        """)
        self.click("Gönder")
        self.app.wait_for("return window.__steps.length >= 2", timeout=20)
        steps = self.app.execute("return window.__steps.slice()")
        # Markdown may restyle the end of a piece once the next arrives, so compare lengths, not prefixes.
        self.assertGreater(len(steps[1]), len(steps[0]), steps)
        self.assertIn("olarak yanıtlıyorum", steps[0])

        self.app.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))")
        # Stopped: the composer is back, and the reply no longer grows.
        self.app.wait_for("return [...document.querySelectorAll('main [data-page=\"ai\"] button')].some(b => b.textContent.trim() === 'Gönder')",
                          timeout=10)
        count = self.app.execute("return window.__steps.length")
        time.sleep(4 * PIECE_MS / 1000)
        self.assertEqual(self.app.execute("return window.__steps.length"), count)

        # The platform kept the question and only the part of the reply that was sent.
        def stored():
            convs = [c for c in self.sim.state("conversations", userId=USER)
                     if any(m["content"] == "Drone çekimi için izin gerekir mi?" for m in c["messages"])]
            return convs[0] if convs else None
        deadline = time.time() + 10
        conv = stored()
        while time.time() < deadline and not (conv and any(m["role"] == "assistant" for m in conv["messages"])):
            time.sleep(0.2)
            conv = stored()
        self.assertIsNotNone(conv)
        self.assertEqual(conv["model"], "gpt-6.1-sol")
        reply = [m for m in conv["messages"] if m["role"] == "assistant"][-1]["content"]
        self.assertNotIn("Başka bir konuda yardımcı olabilir miyim?", reply)
        # Once finished, the screen shows the platform's copy of the conversation.
        self.app.wait_for("return !document.querySelector('[data-live]') && "
                          "document.querySelectorAll('main [data-page=\"ai\"] [data-role=\"assistant\"]').length === 1", timeout=15)

    def test_whatsapp_reply_only_inside_the_window_and_it_reaches_the_platform(self):
        self.go("WhatsApp")
        self.click("Kuzey Otel")
        self.shows("24 saatlik yanıt süresi doldu")
        self.assertFalse(self.app.execute("return !!document.querySelector('main textarea[placeholder=\"Mesaj yaz...\"]')"))

        self.click("Ayşe Yılmaz")
        self.app.wait_for("return !!document.querySelector('main textarea[placeholder=\"Mesaj yaz...\"]')", timeout=20)
        self.assertFalse(self.app.execute(
            "return [...document.querySelectorAll('[data-testid=\"whatsapp-window-closed\"]')].some(e => e.offsetParent !== null)"))
        self.app.execute(TYPE, "main textarea[placeholder='Mesaj yaz...']", "Seçki linkini birazdan paylaşıyorum.")
        self.click("Gönder")
        self.shows("Seçki linkini birazdan paylaşıyorum.")
        wa1 = self.sim.state("whatsapp", id="wa_1")[0]
        last = wa1["messages"][-1]
        self.assertEqual((last["direction"], last["body"]), ("outbound", "Seçki linkini birazdan paylaşıyorum."))


if __name__ == "__main__":
    unittest.main()
