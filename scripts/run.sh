#!/usr/bin/env bash
# Installs what is missing, builds a development build pointed at the local platform stand-in
# (platform-sim/, http://127.0.0.1:47831), starts the stand-in, then the app; the stand-in stops
# when the app exits. Demo data survives restarts in $MELVORA_SIM_DATA (default below).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
cmake --preset debug >/dev/null
cmake --build --preset debug -j"$(nproc)"

port=47831
data=${MELVORA_SIM_DATA:-$root/build/platform-sim-demo.json}
sim_pid=""
stop_sim() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; return 0; }
trap stop_sim EXIT INT TERM

if curl -sf "http://127.0.0.1:$port/__sim/health" >/dev/null 2>&1; then
  echo "platform stand-in already running on port $port; using it"
else
  (cd platform-sim && exec node --import tsx src/main.ts --port "$port" --data "$data") &
  sim_pid=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/__sim/health" >/dev/null 2>&1 && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "platform stand-in failed to start" >&2; exit 1; }
    sleep 0.1
  done
fi

build/debug/src/melvora "$@"
