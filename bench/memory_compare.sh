#!/usr/bin/env bash
# Memory of all our processes (host, web, network) beside Debian's Chromium in --app mode showing
# the same built UI, signed out and with the workspace open; prints medians of PSS and USS and
# the ratio ours/Chromium.
# Usage: bench/memory_compare.sh [--runs N] [--states signed-out,workspace] [--detail]
# The app: MELVORA_APP, else build/release/src/melvora, else build/debug/src/melvora. The
# workspace state signs in against the platform stand-in on 127.0.0.1:47831, so it needs a build
# that talks to it (the debug preset, or -DMELVORA_DEV_BUILD=ON). That port is fixed: beside other
# users of it, run in a private network namespace:
#   unshare -n sh -c 'ip link set lo up && bench/memory_compare.sh'
# PSS splits shared library pages among every process that maps them, so other WebKit or
# Chromium processes on the machine lower the figures; the script says when it sees any.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
if [ -z "${MELVORA_APP:-}" ]; then
  if [ -x "$root/build/release/src/melvora" ]; then MELVORA_APP=$root/build/release/src/melvora
  else MELVORA_APP=$root/build/debug/src/melvora; fi
fi
export MELVORA_APP
if ! command -v chromium >/dev/null; then
  echo "chromium is not installed; install it with: apt-get install -y chromium" >&2
  exit 2
fi
for tool in xdotool Xvfb dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is missing; run scripts/setup.sh" >&2; exit 2; }
done
[ -x "$MELVORA_APP" ] || { echo "no app at $MELVORA_APP; build it first" >&2; exit 2; }
BENCH_SCREEN=1440x900x24 exec "$here/../scripts/in_desktop.sh" "$here/memory_compare.py" "$@"
