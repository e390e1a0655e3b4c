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
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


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


def round_trip(calls=1000):
    with App() as app:
        times = app.execute_async(
            "const [n, done] = arguments; const ipc = window.__MELVORA_IPC__; const t = [];"
            "(async () => { for (let i = 0; i < 50; i++) await ipc.invoke('host:app.version');"
            " for (let i = 0; i < n; i++) { const s = performance.now(); await ipc.invoke('host:app.version');"
            " t.push(performance.now() - s); } done(t); })();", calls)
    return times


if __name__ == "__main__":
    painted, rss = start_runs()
    rt = round_trip()
    print(f"start to painted main window: median {statistics.median(painted):.0f} ms over {len(painted)} runs "
          f"(min {min(painted):.0f}, max {max(painted):.0f}); goal < 1000 ms")
    print(f"host process resident memory: median {statistics.median(rss):.1f} MB; goal < 60 MB")
    print(f"command round trip page->host->page: median {statistics.median(rt) * 1000:.0f} us, "
          f"p95 {sorted(rt)[int(len(rt) * 0.95)] * 1000:.0f} us over {len(rt)} calls; goal < 1 ms")
