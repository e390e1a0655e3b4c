#!/usr/bin/env bash
# Usage: bench/bridge_bench.sh [path/to/melvora]  (defaults to the release build)
# The page bridge through the real app: a 10 000-file answer and a trivial command's round trip.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export MELVORA_APP=${1:-$here/../build/release/src/melvora}
if [ -z "${MELVORA_BENCH_INNER:-}" ]; then
  export MELVORA_BENCH_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$MELVORA_APP"
fi
export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
exec python3 "$here/bridge_bench.py"
