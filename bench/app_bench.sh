#!/usr/bin/env bash
# Usage: bench/app_bench.sh [path/to/melvora]  (defaults to the release build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export MELVORA_APP=${1:-$here/../build/release/src/melvora}
exec "$here/../scripts/in_desktop.sh" "$here/app_bench.py"
