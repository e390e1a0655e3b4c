#!/usr/bin/env python3
"""The page bridge through the real app, in one run: a 10 000-file answer (`list_media_files`)
from `invoke` to the value in the page, split into its arrival and its decoding in the page and,
from the host's own trace, into running the command, writing the answer text and handing it to
WebKit; a large event delivered to the page; and a trivial command's round trip.
Run through bench/bridge_bench.sh."""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../tests/e2e"))
from harness import App  # noqa: E402

FILES = 10_000
RUNS = 9

# The whole call as the UI makes it, and the same call on the raw channel (when the answer has
# arrived, and what decoding it costs), taken in turns so that neither gains from running first.
CALLS = """
const [root, runs, done] = arguments; const whole = [], arrive = [], decode = []; let n = 0, bytes = 0, form = '';
const ipc = window.__MELVORA_IPC__, channel = window.webkit.messageHandlers.melvora;
const message = JSON.stringify({kind: 'invoke', cmd: 'list_media_files', args: {rootPath: root}});
(async () => {
  for (let i = 0; i < runs; i++) {
    let s = performance.now();
    const files = await ipc.invoke('list_media_files', {rootPath: root});
    whole.push(performance.now() - s); n = files.length;
    s = performance.now();
    const raw = await channel.postMessage(message);
    const m = performance.now();
    let text = raw;
    if (typeof raw !== 'string') { form = Object.prototype.toString.call(raw); text = new TextDecoder().decode(raw); }
    else form = 'string';
    const answer = JSON.parse(text);
    if (!answer.ok || (answer.value.files || answer.value).length === 0) throw new Error('bad answer');
    decode.push(performance.now() - m); arrive.push(m - s); bytes = text.length;
  }
  done([whole, n, arrive, decode, bytes, form]);
})().catch(e => done([[], String(e), [], [], 0, '']));
"""

# A large event from the page through the host's bus back to the page's listener.
EVENT = """
const [root, runs, done] = arguments; const t = [];
(async () => {
  const files = await window.__MELVORA_IPC__.invoke('list_media_files', {rootPath: root});
  let resolve = null;
  await window.__MELVORA_IPC__.listen('bench-large-event', (p) => resolve && resolve(p));
  for (let i = 0; i < runs; i++) {
    const got = new Promise(r => { resolve = r; });
    const s = performance.now();
    await window.__MELVORA_IPC__.emit('bench-large-event', files);
    const p = await got;
    t.push(performance.now() - s);
    if (p.length !== files.length) throw new Error('event lost files');
  }
  done(t);
})().catch(e => done(String(e)));
"""

# The page's clock is coarse (about 1 ms): trivial calls are timed in batches of 10.
TRIVIAL = """
const [n, b, done] = arguments; const ipc = window.__MELVORA_IPC__; const t = [];
(async () => { for (let i = 0; i < 50; i++) await ipc.invoke('take_pending_deep_link');
  for (let i = 0; i < n / b; i++) { const s = performance.now();
    for (let j = 0; j < b; j++) await ipc.invoke('take_pending_deep_link');
    t.push((performance.now() - s) / b); }
  done(t); })();
"""


def make_card(root, count):
    """`count` small photos in folders of 500, names and times as a camera writes them."""
    data = b"\xff\xd8" + os.urandom(62)
    for i in range(count):
        folder = os.path.join(root, "DCIM", f"{100 + i // 500}MSDCF")
        if i % 500 == 0:
            os.makedirs(folder)
        path = os.path.join(folder, f"DSC{i:05d}.JPG")
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (1_715_000_000 + i * 3, 1_715_000_000 + i * 3))
    return root


def fmt(values):
    return f"median {statistics.median(values):.1f} ms, best {min(values):.1f} ms"


def host_trace(log_path):
    """Per-stage medians (ms) of the host's trace lines for the large answer."""
    stages = {}
    with open(log_path, errors="replace") as f:
        for line in f:
            if not line.startswith("ipc-trace: answer "):
                continue
            values = {k: float(v) for k, v in re.findall(r"(\w+)=([\d.]+)", line)}
            if values.get("bytes", 0) < 100_000:  # the large answers only
                continue
            for key, value in values.items():
                stages.setdefault(key, []).append(value)
    return {k: statistics.median(v[1:] or v) for k, v in stages.items()}


def host_pieces():
    """The Google Benchmark of the host's pieces, built beside the app, as name -> ms."""
    app = os.path.abspath(os.environ.get("MELVORA_APP", ""))
    binary = os.path.join(os.path.dirname(app), "..", "bench", "bridge_answer_bench")
    if not os.path.exists(binary):
        return {}
    out = subprocess.run([binary, "--benchmark_format=json"], capture_output=True, text=True, timeout=300)

    return {b["name"].removeprefix("BM_"): b["cpu_time"] for b in json.loads(out.stdout)["benchmarks"]}


def main():
    card = make_card(tempfile.mkdtemp(prefix="bridge-bench-"), FILES)
    app = App(env={"MELVORA_TRACE_IPC": "1"})
    try:
        app._request("POST", f"/session/{app.session}/timeouts", {"script": 300_000})
        # Warm the file system cache and the page's code paths once.
        app.execute_async(CALLS, card, 1, timeout=120)
        whole, count, arrive, decode, size, form = app.execute_async(CALLS, card, RUNS, timeout=300)
        event = app.execute_async(EVENT, card, 5, timeout=300)
        trivial = app.execute_async(TRIVIAL, 1000, 10, timeout=300)
        log = app.driver_log.name
    finally:
        app.close()
        shutil.rmtree(card, ignore_errors=True)
    if count != FILES:
        sys.exit(f"list_media_files answered {count!r}, expected {FILES} files")
    stages = host_trace(log)
    pieces = host_pieces()
    print(f"load average {os.getloadavg()[0]:.1f} / {os.getloadavg()[1]:.1f} on {os.cpu_count()} cores; "
          f"app {os.path.abspath(os.environ.get('MELVORA_APP', ''))}")
    print(f"{FILES}-file answer ({size / 1e6:.2f} MB as text, arrives as {form}):")
    print(f"  invoke to value in the page: {fmt(whole)} over {len(whole)} runs (goal < 40 ms)")
    print(f"  raw channel, until the answer arrived: {fmt(arrive)}; decoding it in the page: {fmt(decode)}")
    if stages:
        print("  host trace (median ms): ready = request received to answer text written, hop = wait for "
              "the GUI thread, reply = text handed to WebKit (make = the page's string made of it, send = "
              "that string sent): " + ", ".join(f"{k} {v:.1f}" for k, v in stages.items()
                                                                          if k != "bytes"))
    if pieces:
        print("  host pieces, 10 000 records (cpu ms): " + ", ".join(f"{k} {v:.1f}" for k, v in pieces.items()))
    if isinstance(event, list):
        print(f"  the same list as an event, emit to listener: {fmt(event)} over {len(event)} runs")
    else:
        print(f"  the same list as an event: failed: {event}")
    print(f"trivial command round trip (take_pending_deep_link): median {statistics.median(trivial) * 1000:.0f} us "
          f"per call, p95 {sorted(trivial)[int(len(trivial) * 0.95)] * 1000:.0f} us, over {len(trivial)} batches of 10 "
          f"(goal < 500 us)")


if __name__ == "__main__":
    main()
