#!/usr/bin/env bash
# Usage: bench/ingest_bench.sh [path/to/melvora]  (defaults to the debug build: a development
# build pointed at the platform stand-in)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export MELVORA_APP=${1:-$here/../build/debug/src/melvora}
if [ -z "${MELVORA_BENCH_INNER:-}" ]; then
  export MELVORA_BENCH_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$MELVORA_APP"
fi
export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
exec python3 "$here/ingest_bench.py"
