#!/usr/bin/env python3
"""First piece of a streamed assistant reply: from the stand-in writing it to the page showing
it, through the real app (host HTTP capability, bridge events, stream reader, React). Each run
starts a new chat, waits for the first piece on screen, then stops the reply with Escape.
Run through bench/chat_stream_bench.sh (Xvfb, private D-Bus, the stand-in on the dev port)."""
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../tests/e2e"))
from harness import App  # noqa: E402
from sim import DEV_PORT, Sim  # noqa: E402

RUNS = int(os.environ.get("CHAT_BENCH_RUNS", "15"))
TARGET_MS = 100

# Watches the live reply for its first text: when the page got the first body piece, when the
# DOM changed, and the next frame after that.
PROBE = r"""
if (!window.__probeInstalled) {
  window.__probeInstalled = true;
  const enqueue = ReadableStreamDefaultController.prototype.enqueue;
  ReadableStreamDefaultController.prototype.enqueue = function (chunk) {
    const p = window.__probe;
    if (p && p.dom === null) p.pieces.push(Date.now());
    return enqueue.call(this, chunk);
  };
  new MutationObserver(() => {
    const p = window.__probe;
    if (!p || p.dom !== null) return;
    const el = document.querySelector('[data-live="true"]');
    if (el && el.textContent && el.textContent !== '…') {
      p.dom = Date.now();
      requestAnimationFrame(() => { p.frame = Date.now(); });
    }
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
}
window.__probe = { pieces: [], dom: null, frame: null };
return true;
"""

TYPE = """
const [text] = arguments;
const el = document.querySelector("main [data-page='ai'] textarea[aria-label='Mesaj']");
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, text);
el.dispatchEvent(new Event('input', { bubbles: true }));
return true;
"""

def click(app, text, scope="main [data-page='ai']"):
    app.wait_for(f"const b = [...document.querySelectorAll({json.dumps(scope + ' button')})]"
                 f".find(b => b.textContent.trim() === {json.dumps(text)} && !b.disabled); if (b) b.click(); return !!b", timeout=20)


def first_piece_sent(sim):
    """When the stand-in wrote the latest reply's first piece (its log, epoch ms)."""
    lines = [l.split() for l in sim.log_text().splitlines() if l.startswith("chat-piece ")]
    return int([l for l in lines if l[2] == "0"][-1][3])


def main():
    os.environ["MELVORA_SIM_TRACE_CHAT"] = "1"
    with Sim(port=DEV_PORT) as sim:
        # One piece, then a long pause: only the first piece is timed, and Escape ends the rest.
        sim.config(chatPieceDelayMs=5000)
        with App() as app:
            pair = sim.login_as("usr_murat")
            app.invoke("start_session", {k: pair[k] for k in ("accessToken", "refreshToken", "expiresIn")})
            app.wait_for("return [...document.querySelectorAll('nav button')].some(b => b.textContent.includes('AI Asistan'))", timeout=30)
            app.execute("[...document.querySelectorAll('nav button')].find(b => b.textContent.includes('AI Asistan')).click()")
            to_page, to_dom, to_frame = [], [], []
            for i in range(RUNS + 1):
                click(app, "Yeni Sohbet", "main [data-page='ai'] aside")
                app.execute(PROBE)
                app.execute(TYPE, f"Ölçüm {i}: yarın için çekim planı?")
                click(app, "Gönder")
                app.wait_for("return window.__probe.frame !== null", timeout=20)
                p = app.execute("return window.__probe")
                sent_at = first_piece_sent(sim)
                app.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))")
                app.wait_for(
                    "return [...document.querySelectorAll(\"main [data-page='ai'] button\")].some(b => b.textContent.trim() === 'Gönder')", timeout=20)
                if i == 0:
                    continue  # the first run warms caches (Markdown chunk, first layout)
                # The last body piece before the text showed is the reply's (earlier ones are procedure answers).
                to_page.append(max(t for t in p["pieces"] if t <= p["dom"]) - sent_at)
                to_dom.append(p["dom"] - sent_at)
                to_frame.append(p["frame"] - sent_at)
    def line(name, xs):
        xs = sorted(xs)
        p90 = xs[min(len(xs) - 1, int(round(0.9 * (len(xs) - 1))))]
        print(f"{name:<34} median {statistics.median(xs):6.1f} ms   p90 {p90:6.1f} ms   max {xs[-1]:6.1f} ms")
    print(f"first reply piece, stand-in -> app ({RUNS} runs, target {TARGET_MS} ms on screen)")
    line("piece reaches the page", to_page)
    line("text in the DOM", to_dom)
    line("next frame (on screen)", to_frame)
    med = statistics.median(to_frame)
    print(f"on screen median / target: {med / TARGET_MS:.2f}")


if __name__ == "__main__":
    main()
