#!/usr/bin/env bash
# Usage: bench/bridge_bench.sh [path/to/melvora]  (defaults to the release build)
# The page bridge through the real app: a 10 000-file answer and a trivial command's round trip.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export MELVORA_APP=${1:-$here/../build/release/src/melvora}
exec "$here/../scripts/in_desktop.sh" "$here/bridge_bench.py"
