#!/usr/bin/env python3
"""Media transfer screen through the real app: a 10 000-file card from choosing it (and from
choosing its root) to the list painted, frame times while scrolling the whole list, and renders
of the file list while "copy-progress" events arrive. Run through bench/ingest_bench.sh."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../tests/e2e"))
from harness import App  # noqa: E402
from procs import processes  # noqa: E402
from sim import Sim  # noqa: E402

# Chooses in the page and resolves once the list shows rows and two frames have been drawn.
# Resolves with [to painted, to committed]: "committed" is when the list's count first reads
# 10 000 in the document (the answer has arrived and React has written it), "painted" two
# frames after that.
PAINT = """
const [css, value, click, done] = arguments;
let committed = null;
const seen = new MutationObserver(() => {
  const count = document.querySelector('[aria-label=Dosyalar] h3 + span');
  if (committed === null && count && count.textContent.startsWith('10000 dosya')) committed = performance.now();
});
seen.observe(document.body, {subtree: true, childList: true, characterData: true});
const t0 = performance.now();
if (click) document.querySelector(css).click();
else { const s = document.querySelector(css); s.value = value; s.dispatchEvent(new Event('change', {bubbles: true})); }
const check = () => {
  const list = document.querySelector('[data-testid=file-list]');
  // Reads one small element, not the whole page's text: the check must not cost a layout.
  const count = document.querySelector('[aria-label=Dosyalar] h3 + span');
  const ready = list && list.querySelector('[data-file-row]') && count && count.textContent.startsWith('10000 dosya');
  if (!ready) return requestAnimationFrame(check);
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const end = performance.now();
    seen.disconnect();
    done([end - t0, (committed ?? end) - t0]);
  }));
};
requestAnimationFrame(check);
"""

SCROLL = """
const [step, done] = arguments;
const list = document.querySelector('[data-testid=file-list]');
list.scrollTop = 0;
const frames = []; let last = null;
const tick = (ts) => {
  if (last !== null) frames.push(ts - last);
  last = ts;
  if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) return done(frames);
  list.scrollTop += step;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


# Frame times of an idle page on this machine: the floor under the scrolling figures.
IDLE = """
const [n, done] = arguments; const frames = []; let last = null;
const tick = (ts) => { if (last !== null) frames.push(ts - last); last = ts;
  if (frames.length >= n) return done(frames); requestAnimationFrame(tick); };
requestAnimationFrame(tick);
"""


def make_card(root, name, count, size):
    clip = os.path.join(root, name, "DCIM", "100MSDCF")
    os.makedirs(clip)
    data = os.urandom(size)
    for i in range(count):
        path = os.path.join(clip, f"DSC{i:05d}.JPG")
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (1_715_000_000 + i * 5, 1_715_000_000 + i * 5))
    return os.path.join(root, name)


def cpu_ms(root):
    """CPU time (user + system) so far of the processes under `root`, by name: the work a stretch
    of the run cost, which unlike frame times barely depends on what else the machine is doing."""
    table = processes()
    under = {root}
    for _ in range(4):  # driver -> app -> web and network processes
        under |= {p.pid for p in table if p.ppid in under}
    total = {}
    for p in table:
        if p.pid in under and p.pid != root:
            total[p.comm] = total.get(p.comm, 0) + p.cpu_ms
    return total


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(len(s) * p))]


def main():
    work = tempfile.mkdtemp(prefix="ingest-bench-")
    os.makedirs("/run/media", exist_ok=True)
    mounts = tempfile.mkdtemp(prefix="melvora-bench-", dir="/run/media")
    try:
        big = make_card(mounts, "BIG", 10_000, 64)
        small = make_card(mounts, "COPY", 40, 4 << 20)
        table = os.path.join(work, "mounts")
        with open(table, "w") as f:
            f.write(f"/dev/sdy1 {big} vfat rw 0 0\n/dev/sdx1 {small} vfat rw 0 0\n")
        dest = os.path.join(work, "Medya")
        os.makedirs(dest)
        sim = Sim(port=47831)
        app = App(env={"MELVORA_TEST_MOUNT_TABLE": table, "MELVORA_TEST_SYSFS_BLOCK": os.path.join(work, "block"),
                       "MELVORA_TEST_DIALOG_MESSAGE_ANSWER": "ok"})
        try:
            # Scrolling 10 000 rows a frame at a time can outlast WebDriver's 30 s script limit.
            app._request("POST", f"/session/{app.session}/timeouts", {"script": 300_000})
            pair = sim.login_as("usr_burak")
            started = app.invoke("start_session", {"accessToken": pair["accessToken"], "refreshToken": pair["refreshToken"],
                                                   "expiresIn": 900})
            assert started[0] == "ok", started
            app.invoke("host:window.set_size", {"width": 1280, "height": 780})
            app.save_settings_and_reload({"base_folder": dest},
                                         "[...document.querySelectorAll('nav button')].some(b => b.innerText.includes('Medya Aktarımı'))")
            app.execute("[...document.querySelectorAll('nav button')].find(b => b.innerText.includes('Medya Aktarımı')).click()")
            app.wait_for(f"return [...document.querySelectorAll('select[aria-label=\"Kaynak disk\"] option')].some(o => o.value === {big!r})", timeout=20)

            # The host's share: the same listing invoked directly from the page.
            host_ms = [app.execute_async("const [r, done] = arguments; const t = performance.now();"
                                         "window.__MELVORA_IPC__.invoke('list_media_files', {rootPath: r}).then(() => done(performance.now() - t));",
                                         os.path.join(big, "DCIM"), timeout=60) for _ in range(3)]
            volume_ms, root_ms = [], []
            for _ in range(3):
                volume_ms.append(app.execute_async(PAINT, 'select[aria-label="Kaynak disk"]', big, False, timeout=60))
                root_ms.append(app.execute_async(PAINT, '[aria-label="Medya Klasörleri"] button', None, True, timeout=60))
            idle = app.execute_async(IDLE, 120, timeout=120)
            cpu_before = cpu_ms(app.driver.pid)
            frames = app.execute_async(SCROLL, 600, timeout=300)
            cpu_after = cpu_ms(app.driver.pid)
            print(f"10 000-file listing alone, invoke to value in the page: best {min(host_ms):.0f} ms, "
                  f"runs {', '.join(f'{v:.0f}' for v in host_ms)}")
            for what, runs in (("the card", volume_ms), ("its root", root_ms)):
                totals = [t for t, _ in runs]
                print(f"10 000-file card, choosing {what} to list painted: best {min(totals):.0f} ms, "
                      f"runs {', '.join(f'{t:.0f} (written at {a:.0f})' for t, a in runs)} (target < 300 ms)")
            print(f"scrolling the whole list (600 px a frame, {len(frames)} frames): median {pct(frames, 0.5):.1f} ms, "
                  f"p95 {pct(frames, 0.95):.1f} ms, max {max(frames):.1f} ms (target < 20 ms)")
            print("CPU time while scrolling, a frame: " + ", ".join(
                f"{name} {(cpu_after.get(name, 0) - cpu_before.get(name, 0)) / len(frames):.2f} ms"
                for name in sorted(cpu_after)))
            print(f"idle page on this machine ({len(idle)} frames): median {pct(idle, 0.5):.1f} ms, p95 {pct(idle, 0.95):.1f} ms, "
                  f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
            sys.stdout.flush()

            # Renders of the list while a real transfer reports progress.
            app.execute("const s = document.querySelector('select[aria-label=\"Kaynak disk\"]'); s.value = arguments[0];"
                        "s.dispatchEvent(new Event('change', {bubbles: true}));", small)
            app.wait_for("return document.querySelectorAll('[data-file-row]').length > 0 && document.body.innerText.includes('40 dosya ·')", timeout=20)
            app.execute("document.querySelector('[data-file-row=\"0\"]').click()")
            app.execute("const rows = document.querySelector('[data-testid=file-list]'); rows.scrollTop = rows.scrollHeight;")
            app.wait_for("return !!document.querySelector('[data-file-row=\"39\"]')")
            app.execute("document.querySelector('[data-file-row=\"39\"]').click(); document.querySelector('[data-testid=file-list]').scrollTop = 0;")
            app.execute("document.querySelector('[data-assignment=\"1\"] select').value = '__custom';"
                        "document.querySelector('[data-assignment=\"1\"] select').dispatchEvent(new Event('change', {bubbles: true}));")
            app.execute("const set = (el, v) => { Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);"
                        " el.dispatchEvent(new Event('input', {bubbles: true})); };"
                        "set(document.querySelector(\"input[placeholder='Müşteri adı']\"), 'Bench');"
                        "set(document.querySelector(\"input[placeholder='Çekim görevi adı']\"), 'Render');"
                        "[...document.querySelectorAll('button')].find(b => b.innerText.trim() === 'Kopyala').click();")
            app.execute("window.__renders = []; window.__MELVORA_IPC__.listen('copy-progress', () =>"
                        " window.__renders.push(Number(document.querySelector('[data-testid=file-list]').dataset.renders)));")
            app.wait_for("return document.querySelector('[data-testid=start-transfer]').innerText.includes('40 Dosyayı Kopyala')")
            app.execute("document.querySelector('[data-testid=start-transfer]').click()")
            try:
                app.wait_for("return document.body.innerText.includes('dosya kopyalandı')", timeout=300)
            except AssertionError:
                print("the transfer did not report success; the page ends: "
                      + app.execute("return document.body.innerText.slice(-600)"), file=sys.stderr)
            renders = app.execute("return window.__renders")
        finally:
            app.close()
            sim.stop()
    finally:
        shutil.rmtree(mounts, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)

    during = (renders[-1] - renders[0]) if renders else float("nan")
    print(f"file list renders during the transfer: {during} across {len(renders)} copy-progress events (target 0)")


if __name__ == "__main__":
    main()
