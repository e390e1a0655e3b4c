#!/usr/bin/env bash
# Usage: bench/chat_stream_bench.sh [path/to/melvora]  (defaults to the debug build, a development
# build pointed at the stand-in's port)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export MELVORA_APP=${1:-$here/../build/debug/src/melvora}
exec "$here/../scripts/in_desktop.sh" "$here/chat_stream_bench.py"
