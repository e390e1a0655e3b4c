#!/usr/bin/env bash
# Usage: bench/screen_switch_bench.sh [path/to/melvora]  (defaults to the debug build, which talks
# to the stand-in's fixed port). ROUNDS=N sets how many times every screen is switched to.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export MELVORA_APP=${1:-$here/../build/debug/src/melvora}
if [ -z "${MELVORA_BENCH_INNER:-}" ]; then
  export MELVORA_BENCH_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$MELVORA_APP"
fi
export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(echo -n bench-keyring | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL
exec python3 "$here/screen_switch_bench.py"
