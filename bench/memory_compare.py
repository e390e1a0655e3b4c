#!/usr/bin/env python3
"""Memory of the whole app beside Debian's Chromium in app mode showing the same built UI.

Run through bench/memory_compare.sh (Xvfb, private D-Bus session, unlocked gnome-keyring).

For each state, starts our app and Chromium alternately (RUNS starts each), waits for the same
thing in both (a visible window, then the summed PSS of the process tree steady for a while),
reads /proc/<pid>/smaps_rollup of every process in the tree and prints the medians.

States:
  signed-out  ours: the sign-in card; Chromium: the built UI from a loopback HTTP server.
  workspace   ours: signed in against the platform stand-in (tokens stored once through the
              bridge's start_session, then plain starts that restore the session), at the
              workspace window size; Chromium: the same built UI at the same window size. The
              page cannot sign in there (it has no host bridge), so Chromium shows what the UI
              shows without a host, and the comparison is ours-with-the-workspace against
              Chromium-with-the-same-bundle.
"""
import argparse
import functools
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

MIB = 1024 * 1024


# ---- processes and memory ----

def process_tree(root_pid):
    """root_pid and all its descendants, found through the parent field of /proc/*/stat."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The name may hold spaces and parentheses: the fields after the last ")" are fixed.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def rollup(pid):
    """(PSS, USS, anonymous PSS) in bytes from smaps_rollup; None for a process that is gone or
    has no memory. The anonymous part (heaps, JIT, buffers) does not depend on who else maps the
    same libraries, so it stays comparable on a busy machine."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3 and parts[2] == "kB":
                    values[parts[0].rstrip(":")] = int(parts[1]) * 1024
    except OSError:
        return None
    if "Pss" not in values:
        return None  # kernel threads and zombies
    return (values["Pss"], values.get("Private_Clean", 0) + values.get("Private_Dirty", 0),
            values.get("Pss_Anon", 0))


def tree_memory(root_pid):
    """(total PSS, total USS, [(name, pid, pss, uss, anon)]) over the whole process tree."""
    rows = []
    for pid in process_tree(root_pid):
        r = rollup(pid)
        if r:
            rows.append((process_name(pid), pid, r[0], r[1], r[2]))
    return sum(r[2] for r in rows), sum(r[3] for r in rows), rows


def mappings(pid, top=12):
    """The largest PSS holders of one process, by mapped file (or [heap], [anon]...)."""
    by_name, name = {}, None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split()
                if "-" in head[0] and not head[0].endswith(":"):
                    name = head[5] if len(head) > 5 else "[anon]"
                elif head[0] == "Pss:":
                    by_name[name] = by_name.get(name, 0) + int(head[1]) * 1024
    except OSError:
        return []
    return sorted(by_name.items(), key=lambda kv: -kv[1])[:top]


def mappings_total(pids, top=16):
    """The largest PSS holders summed over all of pids: a library's share across the whole app.
    WebKit links a dozen speech-synthesis voice libraries; they are summed as one entry."""
    total = {}
    for pid in pids:
        for name, pss in mappings(pid, top=None):
            key = "libflite*" if "libflite" in name else os.path.basename(name)
            total[key] = total.get(key, 0) + pss
    return sorted(total.items(), key=lambda kv: -kv[1])[:top]


def other_mappers(exclude, needle="libwebkit2gtk"):
    """Processes outside `exclude` that map a library whose name holds `needle`: their share of
    the library's pages lowers our PSS, so a busy machine flatters the figures."""
    count = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in exclude:
            continue
        try:
            with open(f"/proc/{entry}/maps") as f:
                if needle in f.read():
                    count += 1
        except OSError:
            pass
    return count


def visible_window(pids):
    """Geometry (w, h) of a visible window owned by one of pids, or None."""
    for pid in pids:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             capture_output=True, text=True).stdout.split()
        for wid in out:
            geo = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True, text=True).stdout
            for line in geo.splitlines():
                if "Geometry:" in line:
                    w, h = line.split()[-1].split("x")
                    if int(w) > 50 and int(h) > 50:
                        return int(w), int(h)
    return None


def settle(root_pid, expect_size=None, timeout=60, quiet_for=3.0, tolerance=1 * MIB):
    """Waits for a visible window (of at least expect_size when given), then for the summed PSS
    to stay within `tolerance` for `quiet_for` seconds. Returns the window size."""
    deadline = time.time() + timeout
    size = None
    while time.time() < deadline:
        size = visible_window(process_tree(root_pid))
        if size and (not expect_size or (size[0] >= expect_size[0] and size[1] >= expect_size[1])):
            break
        time.sleep(0.2)
    else:
        raise RuntimeError(f"no window{' of ' + str(expect_size) if expect_size else ''} within {timeout} s "
                           f"(last seen {size})")
    samples = []  # (time, pss)
    while time.time() < deadline:
        now = time.time()
        samples.append((now, tree_memory(root_pid)[0]))
        recent = [p for t, p in samples if t >= now - quiet_for]
        if samples[0][0] <= now - quiet_for and max(recent) - min(recent) <= tolerance:
            return size
        time.sleep(0.5)
    raise RuntimeError(f"memory did not settle within {timeout} s")


def stop_tree(proc):
    pids = process_tree(proc.pid)
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(5)
    for pid in pids[1:]:  # helpers that outlived their parent
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


# ---- the two contenders ----

class Ours:
    name = "ours"

    def __init__(self, app, env):
        self.app, self.env = app, env

    def start(self, size_hint):
        return subprocess.Popen([self.app], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Chromium:
    name = "chromium"

    def __init__(self, binary, url, profile):
        self.binary, self.url, self.profile = binary, url, profile

    def start(self, size_hint):
        w, h = size_hint
        args = [self.binary, f"--app={self.url}", f"--user-data-dir={self.profile}", f"--window-size={w},{h}",
                "--no-first-run", "--no-default-browser-check", "--password-store=basic"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to run as root otherwise
        return subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def measure(contender, size_hint, expect_size, detail=False):
    proc = contender.start(size_hint)
    try:
        size = settle(proc.pid, expect_size)
        pss, uss, rows = tree_memory(proc.pid)
        names = {r[0] for r in rows}
        if isinstance(contender, Ours):
            # A web process that died leaves a window but no page: such a run measures nothing.
            missing = {"WebKitWebProces", "WebKitNetworkPr"} - names
            if missing:
                raise RuntimeError(f"no {', '.join(sorted(missing))} in the process tree (crashed?)")
        others = other_mappers({r[1] for r in rows})
        if others:
            print(f"    note: {others} other processes on this machine map WebKit's library (PSS is shared with them)")
        if detail:
            for name, pid, p, *_ in rows:
                print(f"    {contender.name} {name} ({p / MIB:.1f} MiB): " +
                      ", ".join(f"{os.path.basename(m)} {v / MIB:.1f}" for m, v in mappings(pid)))
            print(f"    {contender.name} all processes: " +
                  ", ".join(f"{m} {v / MIB:.1f}" for m, v in mappings_total([r[1] for r in rows])))
        return pss, uss, rows, size
    finally:
        stop_tree(proc)
        time.sleep(1)


# ---- the UI bundle over loopback HTTP ----

class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(_QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def ui_folder(app):
    built = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(app))), "ui-dist")
    for folder in (built, os.path.join(ROOT, "ui", "dist")):
        if os.path.isfile(os.path.join(folder, "index.html")):
            return folder
    sys.exit(f"no built UI next to {app} ({built}) nor in ui/dist")


# ---- signing in ----

def sign_in(app_path, env, user):
    """Stores a session for `user` through the bridge, then ends that automated instance."""
    import harness
    from harness import App
    from sim import DEV_PORT, Sim  # noqa: F401
    harness.APP = app_path
    app = App(env={"HOME": env["HOME"], "XDG_CONFIG_HOME": env["XDG_CONFIG_HOME"],
                   "XDG_DATA_HOME": env["XDG_DATA_HOME"], "XDG_CACHE_HOME": env["XDG_CACHE_HOME"]})
    try:
        pair = SIM.login_as(user)
        kind, text = app.invoke("start_session", {"accessToken": pair["accessToken"],
                                                  "refreshToken": pair["refreshToken"],
                                                  "expiresIn": pair["expiresIn"]})
        if kind != "ok":
            raise RuntimeError(f"start_session: {text}")
        app._request("POST", f"/session/{app.session}/refresh", {})
        app.wait_for("return !!document.querySelector('nav[aria-label=\"Çalışma alanı\"]')", timeout=40)
    finally:
        app.close()
    time.sleep(1)


SIM = None


def run_state(state, ours, chromium, runs, detail):
    expect = (800, 600) if state == "workspace" else None
    results = {"ours": [], "chromium": []}
    size = (420, 520)
    for i in range(runs):
        for contender in (ours, chromium):
            for attempt in (1, 2):
                try:
                    pss, uss, rows, seen = measure(contender, size, expect if contender is ours else None,
                                                   detail and i == 0 and contender is ours)
                    break
                except RuntimeError as e:
                    # A loaded machine can stall one start; a second failure is a real one.
                    if attempt == 2:
                        raise
                    print(f"  {state} run {i + 1} {contender.name}: {e}; starting it again", flush=True)
            if contender is ours:
                size = seen  # Chromium gets our window's size
            results[contender.name].append((pss, uss, rows))
            print(f"  {state} run {i + 1} {contender.name:8s} PSS {pss / MIB:6.1f} MiB  USS {uss / MIB:6.1f} MiB  "
                  f"{len(rows)} processes  window {seen[0]}x{seen[1]}", flush=True)
    return results, size


def report(state, results, size):
    med = {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v),
               statistics.median(sum(row[4] for row in r[2]) for r in v)) for k, v in results.items()}
    print(f"\n== {state} (window {size[0]}x{size[1]}, medians over {len(results['ours'])} starts each)")
    for k in ("ours", "chromium"):
        print(f"  {k:8s} PSS {med[k][0] / MIB:6.1f} MiB   USS {med[k][1] / MIB:6.1f} MiB   anonymous {med[k][2] / MIB:6.1f} MiB")
    ratio_pss = med["ours"][0] / med["chromium"][0]
    ratio_uss = med["ours"][1] / med["chromium"][1]
    print(f"  ratio ours/chromium: PSS {ratio_pss:.2f}x  USS {ratio_uss:.2f}x  (goal: PSS <= 0.50x)")
    # One run's breakdown per process, to see where the memory sits.
    for k in ("ours", "chromium"):
        rows = sorted(results[k][len(results[k]) // 2][2], key=lambda r: -r[2])
        print(f"  {k} processes (one run): " +
              ", ".join(f"{name} {pss / MIB:.1f}/{uss / MIB:.1f}/{anon / MIB:.1f}" for name, _, pss, uss, anon in rows)
              + " (PSS/USS/anonymous MiB)")
    return ratio_pss


def main():
    global SIM
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=int(os.environ.get("MELVORA_MEMORY_RUNS", "5")))
    parser.add_argument("--states", default="signed-out,workspace")
    parser.add_argument("--user", default="usr_selin")
    parser.add_argument("--detail", action="store_true", help="print our processes' largest mappings once")
    opts = parser.parse_args()
    app = os.environ["MELVORA_APP"]
    chromium_bin = shutil.which("chromium")
    with open("/proc/loadavg") as f:
        load_before = f.read().split()[:3]
    print(f"app: {app}\nchromium: {subprocess.run([chromium_bin, '--version'], capture_output=True, text=True).stdout.strip()}"
          f"\nload average at start: {' '.join(load_before)}", flush=True)

    server = serve(ui_folder(app))
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    ratios = {}
    for state in opts.states.split(","):
        home = tempfile.mkdtemp(prefix=f"memory-{state}-")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
        chromium = Chromium(chromium_bin, url, os.path.join(home, "chromium-profile"))
        if state == "workspace":
            from sim import DEV_PORT, Sim
            SIM = Sim(port=DEV_PORT)
            try:
                try:
                    sign_in(app, env, opts.user)
                except Exception as e:
                    print(f"\n== workspace: not measured, signing in failed ({e}); this state needs a build that "
                          f"talks to the stand-in on 127.0.0.1:{DEV_PORT} (the debug preset, or -DMELVORA_DEV_BUILD=ON)")
                    continue
                results, size = run_state(state, Ours(app, env), chromium, opts.runs, opts.detail)
            finally:
                SIM.stop()
        elif state == "signed-out":
            results, size = run_state(state, Ours(app, env), chromium, opts.runs, opts.detail)
        else:
            sys.exit(f"unknown state {state}")
        ratios[state] = report(state, results, size)
    server.shutdown()
    with open("/proc/loadavg") as f:
        print(f"\nload average at end: {' '.join(f.read().split()[:3])}")
    print("summary: " + "  ".join(f"{s} PSS ratio {r:.2f}x" for s, r in ratios.items()))


if __name__ == "__main__":
    main()
