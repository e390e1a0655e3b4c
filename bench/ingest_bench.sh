#!/usr/bin/env bash
# Usage: bench/ingest_bench.sh [path/to/melvora]  (defaults to the debug build). Works with a
# release build too (cmake --preset release; build/release/src/melvora): the card, its listing
# and the transfer need no platform server, only the signed-in workspace around the screen,
# which the stand-in provides when the build points at it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export MELVORA_APP=$(realpath "${1:-$here/../build/debug/src/melvora}")
if [ -z "${MELVORA_BENCH_INNER:-}" ]; then
  export MELVORA_BENCH_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$MELVORA_APP"
fi
export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
# The session's tokens live in the Secret Service, as in a user's session.
eval "$(echo -n bench-keyring | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL
exec python3 "$here/ingest_bench.py"
