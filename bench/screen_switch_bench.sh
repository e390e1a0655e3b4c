#!/usr/bin/env bash
# Usage: bench/screen_switch_bench.sh [path/to/melvora]  (defaults to the debug build, which talks
# to the stand-in's fixed port). ROUNDS=N sets how many times every screen is switched to.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export MELVORA_APP=${1:-$here/../build/debug/src/melvora}
exec "$here/../scripts/in_desktop.sh" "$here/screen_switch_bench.py"
