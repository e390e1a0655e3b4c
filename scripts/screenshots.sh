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

# The update offer (toast) and the forced-update screen need the stand-in's policy; the first
# check runs 30 s after the page loads, later ones on focus once the last answer is 4 hours old
# (the page's clock moved ahead for that moment).
def sim_policy(policy):
    import json, urllib.request
    req = urllib.request.Request("http://127.0.0.1:47831/__sim/update-policy", method="POST",
                                 data=json.dumps({"policy": policy}).encode(), headers={"Content-Type": "application/json"})
    urllib.request.urlopen(req, timeout=5).read()

STALE_FOCUS = ("const real = Date.now; Date.now = () => real.call(Date) + 5 * 3600 * 1000;"
               "try { window.dispatchEvent(new Event('focus')); } finally { Date.now = real; }")

def update_shots(app, theme):
    try:
        sim_policy({"version": "1.2.0", "minVersion": "1.0.0", "releaseNotes": "Aktarım ekranı yenilendi; hatalar giderildi.", "forceUpdate": False})
        app.wait_for("return document.body.innerText.includes('v1.2.0 mevcut')", timeout=45)
        settle(app)
        grab(os.path.join(OUT, f"update-toast-{theme}.png"))
        print(os.path.join(OUT, f"update-toast-{theme}.png"))
        app.execute("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Atla')?.click();"
                    "localStorage.removeItem('korvanex.skipped-version')")
        sim_policy({"version": "1.3.0", "minVersion": "1.3.0", "releaseNotes": "Güvenlik düzeltmeleri\nYeni aktarım ekranı", "forceUpdate": True})
        app.execute(STALE_FOCUS)
        app.wait_for("return document.body.innerText.includes('Güncelleme Gerekli')", timeout=15)
        settle(app)
        grab(os.path.join(OUT, f"update-forced-{theme}.png"))
        print(os.path.join(OUT, f"update-forced-{theme}.png"))
    except Exception as e:
        print(f"update screens ({theme}): not ready: {e}", file=sys.stderr)
    finally:
        try:
            sim_policy({"version": "1.1.0", "minVersion": "1.0.0", "releaseNotes": "", "forceUpdate": False})
        except OSError:
            pass

with App() as app:
    app.wait_visible(timeout=15)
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
        update_shots(app, theme)
PY
