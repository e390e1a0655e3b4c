#!/usr/bin/env bash
# Usage: bench/sim_call_bench.sh [path/to/melvora]  (defaults to the debug build, a development
# build pointed at the stand-in's port; a release build may not reach it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export MELVORA_APP=${1:-$here/../build/debug/src/melvora}
exec "$here/../scripts/in_desktop.sh" "$here/sim_call_bench.py"
