#!/usr/bin/env bash
# Writes PNGs of what the app shows, in light and dark, to a folder (default
# /tmp/melvora-shots): `bash scripts/screenshots.sh [folder]`. Runs the built app
# (build/debug/src/melvora, or MELVORA_APP) under Xvfb in a private D-Bus session, with the
# platform stand-in when platform-sim/ exists. MELVORA_SHOTS_ONLY=<prefix> takes only the
# screens whose names begin with it (MELVORA_SHOTS_ONLY=media). To add a screen, add a line to STEPS below:
# (name, JavaScript run in the page before the picture, JavaScript that is true once ready).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/melvora-shots}
if [ -z "${MELVORA_SHOTS_INNER:-}" ]; then
  export MELVORA_SHOTS_INNER=1
  BENCH_SCREEN=1440x900x24 exec "$root/scripts/in_desktop.sh" bash "$0" "$@"
fi
mkdir -p "$out"

sim_pid=""
cleanup() { if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -f "$root/platform-sim/package.json" ] && grep -q '"start"' "$root/platform-sim/package.json"; then
  # The port the debug build's development origin points at.
  port=${MELVORA_SIM_PORT:-47831}
  # One process (no npm or tsx wrapper in between), so that the kill in cleanup ends it.
  (cd "$root/platform-sim" && exec node --import tsx src/main.ts --port "$port") >"$out/platform-sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.1
  done
fi

export MELVORA_SHOTS_OUT="$out"
# Not exec: the shell must stay to run its EXIT trap, or the stand-in outlives the run (and keeps
# whatever the caller's lock was).
python3 - "$root" <<'PY'
import json, os, subprocess, sys, time
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "e2e"))
from harness import APP, App

OUT = os.environ["MELVORA_SHOTS_OUT"]
# MELVORA_SHOTS_ONLY=media: only the screens whose names begin so (after sign-in), for iterating.
ONLY = os.environ.get("MELVORA_SHOTS_ONLY", "")
# Sign-in runs the real path: the app opens the stand-in's sign-in page with the opener, and
# the stand-in opener on PATH signs in as a demo user like a browser would.
OPENER = os.path.join(OUT, "opener.json")
os.environ["PATH"] = os.path.join(sys.argv[1], "tests", "e2e", "bin") + os.pathsep + os.environ["PATH"]
os.environ["MELVORA_E2E_OPENER_CONTROL"] = OPENER
os.environ["MELVORA_E2E_OPENER_LOG"] = os.path.join(OUT, "opener.log")

def opener(**control):
    with open(OPENER, "w") as f:
        json.dump(control, f)

def button(label):
    return f"[...document.querySelectorAll('button')].find(b => b.textContent.trim() === {label!r})"

def click_page(label):
    # Sidebar entries are buttons named by their label.
    return ("[...document.querySelectorAll('nav button')]"
            f".find(b => b.textContent.trim().startsWith({label!r}))?.click()")

def shown_heading(text):
    return ("return [...document.querySelectorAll('main h1')]"
            f".some(h => h.textContent.trim() === {text!r} && h.offsetParent !== null)")

def open_task_then(task_id, label=None):
    # Opens a task as a link does and, once its toolbar offers `label`, presses it.
    press = "" if label is None else (
        "const t = setInterval(() => { const b = [...document.querySelectorAll('[role=toolbar] button')]"
        f".find(x => x.textContent.trim() === {label!r}); if (b) {{ clearInterval(t); b.click(); }} }}, 100);")
    close = "document.querySelector('[role=dialog] button[aria-label=Kapat]')?.click();"
    return f"{close} window.__MELVORA_IPC__.emit('navigate', '/dashboard/tasks/{task_id}'); {press}"

def shown_text(text, selector="main"):
    return f"return !!document.querySelector({selector!r})?.innerText.includes({text!r})"

STEPS = [
    ("dashboard", click_page("Kontrol Paneli"), shown_heading("Kontrol Paneli")),
    ("tasks", click_page("Görevler"), shown_heading("Aktif Görevler")),
    ("task-detail", open_task_then(1103), shown_text("Karar Ver")),
    ("task-decision-dialog", open_task_then(1103, "Karar Ver"), shown_text("İç Kalite Puanı", "[role=dialog]")),
    ("task-relay-dialog", open_task_then(1106, "Müşteri Adına Onayla"), shown_text("Onayın geldiği kanal", "[role=dialog]")),
    ("task-revision-dialog", open_task_then(1106, "Düzeltme İste"), shown_text("Düzeltmeyi kim istiyor?", "[role=dialog]")),
    ("task-shoot", open_task_then(1004), shown_text("Hava Durumu")),
    ("media", click_page("Medya Aktarımı"), shown_heading("Medya Aktarımı")),
    ("settings", click_page("Ayarlar"), shown_heading("Ayarlar")),
    ("work-hours", click_page("Çalışma Saatlerim"), shown_heading("Çalışma Saatlerim")),
    ("briefings", click_page("Brifingler"), shown_heading("Brifingler")),
    ("knowledge-base", click_page("Bilgi Bankası"), shown_heading("Bilgi Bankası") + " && !!document.querySelector('main [data-page=\"knowledge-base\"] button[aria-label=\"Sonraki sayfa\"]')"),
    ("weather", click_page("Hava Durumu"), shown_heading("Hava Durumu") + " && document.body.textContent.includes('En Uygun')"),
    ("ai", click_page("AI Asistan") + ";setTimeout(() => [...document.querySelectorAll('main [data-page=\"ai\"] aside li button')][0]?.click(), 300)", shown_heading("AI Asistan") + " && (document.querySelector('main [data-page=\"ai\"] [data-role=\"assistant\"]')?.textContent.length > 0)"),
    ("whatsapp", click_page("WhatsApp") + ";setTimeout(() => [...document.querySelectorAll('main [data-page=\"whatsapp\"] aside li button')][0]?.click(), 300)", shown_heading("WhatsApp") + " && !!document.querySelector('main textarea[placeholder=\"Mesaj yaz...\"]')"),
    ("sidebar-expanded", "window.__MELVORA_IPC__.emit('menu://toggle-sidebar')", "return document.querySelector('nav')?.dataset.expanded === 'true'"),
    ("feedback", click_page("Geri Bildirim"), "return !!document.querySelector('[role=\"dialog\"] textarea')"),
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

def geometry(wid):
    g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
    v = dict(line.split("=", 1) for line in g.split() if "=" in line)
    return tuple(int(v[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

def on_screen(wid):
    # The window was centred at its sign-in size and grew from there, so its far edges can lie
    # beyond the screen, where the X server keeps no pixels: bring it to the top-left corner.
    x, y, w, h = geometry(wid)
    if x != 0 or y != 0:
        subprocess.run(["xdotool", "windowmove", "--sync", wid, "0", "0"], capture_output=True, timeout=10)
        time.sleep(0.5)  # the newly exposed part is painted
        x, y, w, h = geometry(wid)
    return x, y, w, h

def window_geometry():
    best, best_id = None, None
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True).stdout.split()
    for wid in ids:
        geo = geometry(wid)
        if best is None or geo[2] * geo[3] > best[2] * best[3]:
            best, best_id = geo, wid
    return on_screen(best_id) if best_id else best

def grab(path):
    x, y, w, h = window_geometry()
    subprocess.run(["/usr/bin/python3", "-c", GRAB, str(x), str(y), str(w), str(h), path], check=True)

def settle(app):
    # Two animation frames after the last change: what is on screen has been painted.
    app.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")

def reload(app):
    app._request("POST", f"/session/{app.session}/refresh", {})
    app.wait_for("return !!window.__MELVORA_IPC__ && document.readyState === 'complete'", timeout=20)
    app.wait_for("return document.querySelector('#root')?.childElementCount > 0", timeout=20)

def shot(app, name, theme):
    settle(app)
    path = os.path.join(OUT, f"{name}-{theme}.png")
    grab(path)
    print(path)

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

# The tray popup needs a status area: a stand-in one, started before the app, opens it from the menu.
TRAY_HOST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(APP))), "tests/tray/status_area_stand_in")
tray_host = subprocess.Popen([TRAY_HOST], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) if os.path.exists(TRAY_HOST) else None

def notification_shots(app):
    """The main window's notifications page and the tray popup, signed in as a demo user."""
    import json, time, urllib.request
    req = urllib.request.Request("http://127.0.0.1:47831/__sim/login-as", data=json.dumps({"user": "usr_elif"}).encode(),
                                 headers={"Content-Type": "application/json"}, method="POST")
    try:
        tokens = json.loads(urllib.request.urlopen(req, timeout=10).read())
    except OSError as e:
        print(f"notifications: no stand-in ({e})", file=sys.stderr)
        return
    app.invoke("start_session", {k: tokens[k] for k in ("accessToken", "refreshToken", "expiresIn")})
    main = app._request("GET", f"/session/{app.session}/window")

    for theme in ("light", "dark"):
        app._request("POST", f"/session/{app.session}/window", {"handle": main})
        app.execute(f"localStorage.setItem('theme', {theme!r});")
        app._request("POST", f"/session/{app.session}/refresh", {})
        app.wait_for("return document.querySelector('#root')?.childElementCount > 0", timeout=20)
        try:
            app.execute(click_page("Bildirimler"))
            app.wait_for(shown_heading("Bildirimler") + " && !!document.querySelector('[data-notification-id]')", timeout=20)
        except AssertionError as e:
            print(f"notifications-screen ({theme}): not ready: {e}", file=sys.stderr)
        settle(app)
        grab(os.path.join(OUT, f"notifications-screen-{theme}.png"))
        print(os.path.join(OUT, f"notifications-screen-{theme}.png"))
        if tray_host is None:
            continue
        tray_host.stdin.write("menu Bildirimler\n")
        tray_host.stdin.flush()
        while not tray_host.stdout.readline().startswith(("ok", "error")):
            pass  # "registered …" lines come first
        deadline = time.time() + 15
        popup = None
        while popup is None and time.time() < deadline:
            popup = next((h for h in app._request("GET", f"/session/{app.session}/window/handles") if h != main), None)
            time.sleep(0.1)
        if popup is None:
            print("notifications-window: the popup did not open", file=sys.stderr)
            continue
        app._request("POST", f"/session/{app.session}/window", {"handle": popup})
        app._request("POST", f"/session/{app.session}/refresh", {})
        try:
            app.wait_for("return !!document.querySelector('[data-notification-id]')", timeout=20)
        except AssertionError as e:
            print(f"notifications-window ({theme}): not ready: {e}", file=sys.stderr)
        settle(app)
        wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Bildirimler$"], capture_output=True, text=True).stdout.split()
        if wid:
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid[0]], capture_output=True, text=True).stdout
            v = dict(line.split("=", 1) for line in g.split() if "=" in line)
            path = os.path.join(OUT, f"notifications-window-{theme}.png")
            subprocess.run(["/usr/bin/python3", "-c", GRAB, v["X"], v["Y"], v["WIDTH"], v["HEIGHT"], path], check=True)
            print(path)
        app.invoke("host:window.hide")
    app._request("POST", f"/session/{app.session}/window", {"handle": main})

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
    os.makedirs(os.path.join(work, "Yedek"))
    os.environ.update(MELVORA_TEST_MOUNT_TABLE=os.path.join(work, "mounts"), MELVORA_TEST_DIALOG_MESSAGE_ANSWER="ok")
    return os.path.join(work, "Medya")

INGEST_DEST = ingest_fixture()
# A backup folder beside the base folder (so on the same disk): the settings and media screens
# show it, with the same-disk warning.
INGEST_BACKUP = os.path.join(os.path.dirname(INGEST_DEST), "Yedek")
SET_BACKUP = f"localStorage.setItem('korvanex.backup-folder', {INGEST_BACKUP!r});"
_ingest_js = ("const set = (el, v) => { Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);"
              " el.dispatchEvent(new Event('input', {bubbles: true})); };"
              "const pick = (el, v) => { el.value = v; el.dispatchEvent(new Event('change', {bubbles: true})); };")
STEPS += [
    ("media-card", click_page("Medya Aktarımı") + ";" + _ingest_js +
     # The volume list arrives a moment after the screen opens: pick the card once it is listed.
     "const t0 = Date.now(); const card = () => { const s = document.querySelector('select[aria-label=\"Kaynak disk\"]');"
     " const o = s && [...s.options].find(x => x.value); if (o) pick(s, o.value); else if (Date.now() - t0 < 30000) setTimeout(card, 200); };"
     "setTimeout(card, 300);",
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
    # The progress line sits below the assignments: bring it into view as soon as it shows.
    ("media-transfer", "document.querySelector('[data-testid=start-transfer]').click();"
     "const shown = setInterval(() => { const p = document.querySelector('[data-testid=transfer-progress]');"
     " if (p) { clearInterval(shown); p.scrollIntoView({block: 'center'}); } }, 50); setTimeout(() => clearInterval(shown), 60000);",
     "return !!document.querySelector('[data-testid=transfer-progress]')"),
    ("media-after", "", "return document.body.innerText.includes('dosya kopyalandı') && !document.querySelector('[data-testid=transfer-progress]')"),
]

def prepare_ingest(app):
    # Signing in through the browser rewrote the settings the page holds: give it the base
    # folder again and start the page afresh (which also closes the dialog of the step before).
    app.save_settings_and_reload({"base_folder": INGEST_DEST},
                                 "[...document.querySelectorAll('nav button')].some(b => b.textContent.includes('Medya Aktarımı'))")

if tray_host is not None:
    tray_host.stdout.readline()  # "ready"

with App() as app:
    app.wait_visible(timeout=15)
    app.invoke("save_settings", {"settings": {**app.invoke("get_settings")[1], "base_folder": INGEST_DEST}})
    app.invoke("end_session")
    for theme in ("light", "dark"):
        app.execute(f"localStorage.setItem('theme', {theme!r});" + SET_BACKUP)
        reload(app)
        # Signed out: the sign-in screen, idle and then waiting for a browser that stays open.
        app.wait_for(f"const b = {button('Tarayıcıda Giriş Yap')}; return !!b && !b.disabled", timeout=20)
        shot(app, "sign-in", theme)
        opener(hold=True)
        app.execute(f"{button('Tarayıcıda Giriş Yap')}.click()")
        app.wait_for(f"return !!{button('Tarayıcıdan giriş bekleniyor...')}", timeout=10)
        shot(app, "sign-in-waiting", theme)
        # Then the whole way through the browser into the workspace.
        opener(user="usr_selin")
        reload(app)
        app.wait_for(f"const b = {button('Tarayıcıda Giriş Yap')}; return !!b && !b.disabled", timeout=20)
        app.execute(f"{button('Tarayıcıda Giriş Yap')}.click()")
        app.wait_for(f"return !!{button('Çıkış Yap')}", timeout=30)
        for _ in range(50):
            if app.invoke("host:window.inner_size") == ("ok", {"width": 1100, "height": 750}):
                break
            settle(app)
        shot(app, "signed-in", theme)
        for name, setup, ready in STEPS:
            if not name.startswith(ONLY):
                continue
            if name == "media-card":
                prepare_ingest(app)
            app.execute(setup)
            try:
                # A transfer of the fixture card takes a while on a busy machine.
                app.wait_for(ready, timeout=90 if name.startswith("media-") else 10)
            except AssertionError as e:
                print(f"{name} ({theme}): not ready: {e}", file=sys.stderr)
            shot(app, name, theme)
        if not ONLY:
            update_shots(app, theme)
        app.invoke("end_session")
    if not ONLY:
        notification_shots(app)
if tray_host is not None:
    tray_host.stdin.close()
    tray_host.terminate()
PY
