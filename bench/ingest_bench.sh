#!/usr/bin/env bash
# Usage: bench/ingest_bench.sh [path/to/melvora]  (defaults to the debug build). Works with an
# optimised build too, configured as a development build, since the fixture card and the dialog
# answer are test hooks that only development builds read (cmake --preset release
# -DMELVORA_DEV_BUILD=ON; build/release/src/melvora): the card, its listing and the transfer need
# no platform server, only the signed-in workspace around the screen, which the stand-in
# provides when the build points at it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export MELVORA_APP=$(realpath "${1:-$here/../build/debug/src/melvora}")
exec "$here/../scripts/in_desktop.sh" "$here/ingest_bench.py"
