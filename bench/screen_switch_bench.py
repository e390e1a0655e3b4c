"""Switching between workspace screens that are already loaded, through the real app against the
platform stand-in: from the click on a sidebar entry to the frame that shows the new screen.

Run under a display (bench/screen_switch_bench.sh wraps it in Xvfb and a private D-Bus session).
For each switch the page records the click time, the next animation frame's timestamp (the frame
that paints the change) and the first task after that frame (the paint has been handed over).
Prints median, 95th percentile and maximum of both, and the target (< 50 ms).
"""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import App  # noqa: E402
from sim import DEV_PORT, Sim  # noqa: E402

PAGES = ["Kontrol Paneli", "Görevler", "Çalışma Saatlerim", "Medya Aktarımı", "Bilgi Bankası", "Brifingler", "Ayarlar"]
ROUNDS = int(os.environ.get("ROUNDS", "10"))

SWITCH = r"""
const [label, done] = arguments;
const button = document.querySelector(`nav button[aria-label=${JSON.stringify(label)}]`);
if (!button) { done(null); return; }
const t0 = performance.now();
button.click();
requestAnimationFrame((frame) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const visible = [...document.querySelectorAll('main [data-page]')].filter(p => !p.hidden).map(p => p.dataset.page);
    done({ frame: frame - t0, after: performance.now() - t0, visible });
  };
  channel.port2.postMessage(0);
});
"""


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def main():
    with Sim(port=DEV_PORT) as sim:
        app = App()
        try:
            os.makedirs(os.path.join(app.home, "korvanex-digest"), exist_ok=True)
            with open(os.path.join(app.home, "korvanex-digest", "2024-05-13.md"), "w", encoding="utf-8") as f:
                f.write("# Haftalık özet\n\n" + "\n".join(f"- madde {i}" for i in range(200)))
            pair = sim.login_as("usr_selin")
            app.invoke("start_session", {"accessToken": pair["accessToken"], "refreshToken": pair["refreshToken"],
                                         "expiresIn": pair["expiresIn"]})
            app.wait_for("return !!document.querySelector('nav button[aria-label=\"Kontrol Paneli\"]')", timeout=30)
            pages = [p for p in PAGES if app.execute(f"return !!document.querySelector('nav button[aria-label={json.dumps(p)}]')")]
            # Warm-up: every screen loaded and its reads answered once.
            for label in pages * 2:
                app.execute_async(SWITCH, label)
            app.execute_async("const done = arguments[0]; setTimeout(() => done(true), 1500);")
            frames, afters = [], []
            for _ in range(ROUNDS):
                for label in pages:
                    r = app.execute_async(SWITCH, label)
                    if r is None or len(r["visible"]) != 1:
                        raise SystemExit(f"switch to {label} failed: {r}")
                    frames.append(r["frame"])
                    afters.append(r["after"])
        finally:
            app.close()
    print(f"screen switches: {len(frames)} over {len(pages)} loaded screens")
    for name, values in (("click → frame", frames), ("click → after paint", afters)):
        print(f"  {name:20s} median {statistics.median(values):6.1f} ms   p95 {pct(values, 95):6.1f} ms   max {max(values):6.1f} ms")
    verdict = "meets" if pct(afters, 95) < 50 else "misses"
    print(f"  target < 50 ms: p95 after paint {verdict} it")


if __name__ == "__main__":
    main()
