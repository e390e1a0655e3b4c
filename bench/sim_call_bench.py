#!/usr/bin/env python3
"""One procedure call from the page through the host's HTTP capability to the local platform
stand-in and back (encode, host fetch, decode with dates revived). Needs a development build
pointed at the stand-in's port (the debug preset). Run through bench/sim_call_bench.sh."""
import json
import os
import statistics
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../tests/e2e"))
from harness import App  # noqa: E402
from sim import DEV_PORT, Sim  # noqa: E402

CALL = """
const [origin, token, n, done] = arguments;
const ipc = window.__MELVORA_IPC__;
const b64 = (s) => btoa(String.fromCharCode(...new TextEncoder().encode(s)));
const unb64 = (s) => new TextDecoder().decode(Uint8Array.from(atob(s), (c) => c.charCodeAt(0)));
async function once() {
  const answer = await ipc.invoke("host:http.fetch", {
    method: "POST", url: origin + "/api/rpc/tasks/activeTimer",
    headers: [["authorization", "Bearer " + token], ["content-type", "application/json"],
              ["x-app-version", "1.1.0"], ["x-app-platform", "linux"], ["x-app-target", "korvanex"]],
    body: b64(JSON.stringify({ json: null })),
  });
  if (answer.status !== 200) throw new Error("status " + answer.status);
  const { json, meta } = JSON.parse(unb64(answer.body));
  for (const [type, ...path] of meta || []) {
    if (type !== 1) continue;
    let parent = json; for (const k of path.slice(0, -1)) parent = parent[k];
    parent[path[path.length - 1]] = new Date(parent[path[path.length - 1]]);
  }
  if (!(json.startedAt instanceof Date)) throw new Error("date not revived");
}
(async () => {
  try {
    for (let i = 0; i < 20; i++) await once();
    const t = [];
    // The page's clock is coarse (about 1 ms): time batches of 10 sequential calls.
    for (let i = 0; i < n / 10; i++) {
      const s = performance.now();
      for (let j = 0; j < 10; j++) await once();
      t.push((performance.now() - s) / 10);
    }
    done(["ok", t]);
  } catch (e) { done(["err", String(e)]); }
})();
"""


def direct(origin, token, n):
    """The same request from Python straight to the stand-in: the server's own share."""
    times = []
    body = json.dumps({"json": None}).encode()
    for i in range(n + 20):
        req = urllib.request.Request(origin + "/api/rpc/tasks/activeTimer", data=body, method="POST",
                                     headers={"authorization": f"Bearer {token}", "content-type": "application/json"})
        s = time.perf_counter()
        with urllib.request.urlopen(req) as r:
            r.read()
        if i >= 20:
            times.append((time.perf_counter() - s) * 1000)
    return times


if __name__ == "__main__":
    n = 500
    with Sim(port=DEV_PORT) as sim:
        token = sim.login_as("usr_elif")["accessToken"]
        with App() as app:
            status, times = app.execute_async(CALL, sim.origin, token, n, timeout=300)
        if status != "ok":
            sys.exit(f"procedure call failed: {times}")
        base = direct(sim.origin, token, n)
    print(f"procedure call page -> host HTTP capability -> stand-in -> page (tasks.activeTimer, dates revived): "
          f"median {statistics.median(times):.2f} ms per call, p95 {sorted(times)[int(len(times) * 0.95)]:.2f} ms, "
          f"over {len(times)} batches of 10 calls; goal < 5 ms")
    print(f"same request from Python straight to the stand-in (server share): median {statistics.median(base):.2f} ms")
