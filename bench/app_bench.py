#!/usr/bin/env python3
"""App benchmarks: start to a painted main window, host resident memory, and the round trip of
a trivial command page -> host -> page. Run through bench/app_bench.sh (Xvfb, private D-Bus)."""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../tests/e2e"))
from harness import APP, App  # noqa: E402


def rss_mb(pid):
    """(resident, of which private anonymous) in MB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key = line.split(":")[0]
            if key in ("VmRSS", "RssAnon"):
                values[key] = int(line.split()[1]) / 1024
    return values.get("VmRSS", float("nan")), values.get("RssAnon", float("nan"))


def start_runs(n=5):
    painted, rss = [], []
    for _ in range(n):
        env = dict(os.environ, MELVORA_TRACE_STARTUP="1")
        proc = subprocess.Popen([APP], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        line = proc.stdout.readline()
        if "painted" in line:
            painted.append(float(line.split()[2]))
        time.sleep(2)  # settle before reading memory
        rss.append(rss_mb(proc.pid))
        proc.terminate()
        proc.wait(10)
    return painted, rss


def round_trip(calls=1000, batch=10):
    """Per-call times in ms. The page's clock is coarse (about 1 ms), so calls are timed in
    batches of `batch` sequential calls and each batch's time is divided by its size."""
    with App() as app:
        times = app.execute_async(
            "const [n, b, done] = arguments; const ipc = window.__MELVORA_IPC__; const t = [];"
            "(async () => { for (let i = 0; i < 50; i++) await ipc.invoke('take_pending_deep_link');"
            " for (let i = 0; i < n / b; i++) { const s = performance.now();"
            " for (let j = 0; j < b; j++) await ipc.invoke('take_pending_deep_link');"
            " t.push((performance.now() - s) / b); } done(t); })();", calls, batch)
    return times


if __name__ == "__main__":
    painted, rss = start_runs()
    rt = round_trip()
    print(f"start to painted main window: median {statistics.median(painted):.0f} ms over {len(painted)} runs "
          f"(min {min(painted):.0f}, max {max(painted):.0f}); goal < 1000 ms")
    print(f"host process resident memory: median {statistics.median(r for r, _ in rss):.1f} MB, of which "
          f"anonymous {statistics.median(a for _, a in rss):.1f} MB (the rest is shared library pages); goal < 60 MB")
    print(f"command round trip page->host->page (take_pending_deep_link): median {statistics.median(rt) * 1000:.0f} us "
          f"per call, p95 {sorted(rt)[int(len(rt) * 0.95)] * 1000:.0f} us, over {len(rt)} batches of 10 calls; "
          f"goal < 1 ms")
