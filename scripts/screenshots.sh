#!/usr/bin/env bash
# Writes PNGs of what the app shows, in light and dark, to a folder (default
# /tmp/melvora-shots): `bash scripts/screenshots.sh [folder]`. Runs the built app
# (build/debug/src/melvora, or MELVORA_APP) under Xvfb in a private D-Bus session, with the
# platform stand-in when platform-sim/ exists. To add a screen, add a line to STEPS below:
# (name, JavaScript run in the page before the picture, JavaScript that is true once ready).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/melvora-shots}
if [ -z "${MELVORA_SHOTS_INNER:-}" ]; then
  export MELVORA_SHOTS_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1440x900x24" "$0" "$@"
fi
export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
eval "$(echo -n shots-keyring | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL
mkdir -p "$out"

sim_pid=""
cleanup() { if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -f "$root/platform-sim/package.json" ] && grep -q '"start"' "$root/platform-sim/package.json"; then
  port=${MELVORA_SIM_PORT:-8787}
  (cd "$root/platform-sim" && PORT=$port exec npm run --silent start) >"$out/platform-sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.1
  done
fi

export MELVORA_SHOTS_OUT="$out"
exec python3 - "$root" <<'PY'
import os, subprocess, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "e2e"))
from harness import App

OUT = os.environ["MELVORA_SHOTS_OUT"]

def click_page(label):
    # Sidebar entries are buttons named by their label.
    return ("[...document.querySelectorAll('nav button')]"
            f".find(b => b.textContent.trim().startsWith({label!r}))?.click()")

def shown_heading(text):
    return ("return [...document.querySelectorAll('main h1')]"
            f".some(h => h.textContent.trim() === {text!r} && h.offsetParent !== null)")

STEPS = [
    ("dashboard", click_page("Kontrol Paneli"), shown_heading("Kontrol Paneli")),
    ("tasks", click_page("Görevler"), shown_heading("Görevler")),
    ("media", click_page("Medya Aktarımı"), shown_heading("Medya Aktarımı")),
    ("settings", click_page("Ayarlar"), shown_heading("Ayarlar")),
]

# WebDriver's own screenshot does not answer for this app's view, so the picture is taken
# from the X server: the largest visible window, through GDK in the system Python.
GRAB = r"""
import sys, gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
x, y, w, h, path = sys.argv[1:]
pb = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), int(x), int(y), int(w), int(h))
pb.savev(path, "png", [], [])
"""

def window_geometry():
    best = None
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True).stdout.split()
    for wid in ids:
        g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
        v = dict(line.split("=", 1) for line in g.split() if "=" in line)
        geo = tuple(int(v[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        if best is None or geo[2] * geo[3] > best[2] * best[3]:
            best = geo
    return best

def grab(path):
    x, y, w, h = window_geometry()
    subprocess.run(["/usr/bin/python3", "-c", GRAB, str(x), str(y), str(w), str(h), path], check=True)

def settle(app):
    # Two animation frames after the last change: what is on screen has been painted.
    app.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")

# The media transfer screen reads a fixture card through a fixture mount table, and a
# transfer's confirmation is answered by setting (both honoured only under --automation).
def ingest_fixture():
    import tempfile
    os.makedirs("/run/media", exist_ok=True)
    mount = tempfile.mkdtemp(prefix="melvora-shots-", dir="/run/media")
    clip = os.path.join(mount, "A7S", "PRIVATE", "M4ROOT", "CLIP")
    os.makedirs(clip)
    for i, (size, at) in enumerate([(48 << 20, 0), (52 << 20, 90), (31 << 20, 200), (120 << 20, 7200), (150 << 20, 7300), (140 << 20, 7420)]):
        path = os.path.join(clip, f"C00{i + 1:02d}.MP4")
        with open(path, "wb") as f:
            f.truncate(size)
        os.utime(path, (1_715_000_000 + at,) * 2)
    work = tempfile.mkdtemp(prefix="melvora-shots-work-")
    with open(os.path.join(work, "mounts"), "w") as f:
        f.write(f"/dev/sdz1 {os.path.join(mount, 'A7S')} vfat rw 0 0\n")
    os.makedirs(os.path.join(work, "Medya"))
    os.environ.update(MELVORA_MOUNT_TABLE=os.path.join(work, "mounts"), MELVORA_DIALOG_ANSWER="ok")
    return os.path.join(work, "Medya")

INGEST_DEST = ingest_fixture()
_ingest_js = ("const set = (el, v) => { Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);"
              " el.dispatchEvent(new Event('input', {bubbles: true})); };"
              "const pick = (el, v) => { el.value = v; el.dispatchEvent(new Event('change', {bubbles: true})); };")
STEPS += [
    ("media-card", click_page("Medya Aktarımı") + ";" + _ingest_js +
     "setTimeout(() => pick(document.querySelector('select[aria-label=\"Kaynak disk\"]'), document.querySelector('select[aria-label=\"Kaynak disk\"] option:last-child').value), 300);",
     "return document.querySelectorAll('[data-file-row]').length === 6"),
    ("media-assignments", _ingest_js +
     "const rows = i => document.querySelector(`[data-file-row='${i}']`);"
     "rows(0).click(); rows(2).click();"
     "[...document.querySelectorAll('button')].find(b => b.innerText.trim() === 'Atama Ekle').click();"
     "setTimeout(() => { rows(3).click(); rows(5).click();"
     " const sel = document.querySelectorAll('[data-assignment] select');"
     " const first = [...sel[0].options].find(o => o.value && o.value !== '__custom');"
     " if (first) { pick(sel[0], first.value); pick(sel[1], [...sel[1].options].filter(o => o.value && o.value !== '__custom')[1]?.value ?? '__custom'); }"
     " else { pick(sel[0], '__custom'); pick(sel[1], '__custom'); }"
     " setTimeout(() => { document.querySelectorAll(\"input[placeholder='Müşteri adı']\").forEach((el, i) => set(el, ['Nova', 'Ege Zeytin'][i]));"
     "  document.querySelectorAll(\"input[placeholder='Çekim görevi adı']\").forEach((el, i) => set(el, ['Stüdyo çekimi', 'Bahçe çekimi'][i]));"
     "  set(document.querySelector(\"input[placeholder='Kart adı']\"), document.documentElement.classList.contains('dark') ? 'A7S-2' : 'A7S');"
     "  [...document.querySelectorAll('button')].find(b => b.innerText.trim() === 'Kopyala').click(); }, 200); }, 200);",
     "return document.querySelector('[data-testid=start-transfer]')?.innerText.includes('6 Dosyayı Kopyala')"),
    ("media-transfer", "document.querySelector('[data-testid=start-transfer]').click()",
     "return !!document.querySelector('[data-testid=transfer-progress]')"),
    ("media-after", "", "return document.body.innerText.includes('dosya kopyalandı') && !document.querySelector('[data-testid=transfer-progress]')"),
]

with App() as app:
    app.wait_visible(timeout=15)
    app.invoke("save_settings", {"settings": {**app.invoke("get_settings")[1], "base_folder": INGEST_DEST}})
    app.invoke("host:window.set_size", {"width": 1200, "height": 760})
    for theme in ("light", "dark"):
        app.execute(f"localStorage.setItem('theme', {theme!r});")
        app._request("POST", f"/session/{app.session}/refresh", {})
        app.wait_for("return !!window.__MELVORA_IPC__ && document.readyState === 'complete'", timeout=20)
        app.wait_for("return document.querySelector('#root')?.childElementCount > 0", timeout=20)
        for name, setup, ready in STEPS:
            app.execute(setup)
            try:
                app.wait_for(ready, timeout=10)
            except AssertionError as e:
                print(f"{name} ({theme}): not ready: {e}", file=sys.stderr)
            settle(app)
            path = os.path.join(OUT, f"{name}-{theme}.png")
            grab(path)
            print(path)
PY
