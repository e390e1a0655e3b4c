#!/usr/bin/env bash
# Runs a command the way a user's session runs the app: under Xvfb with a private D-Bus session,
# a fresh home and an unlocked Secret Service for the session's tokens.
# Usage: scripts/in_desktop.sh <driver.py | command> [args...]   (a .py runs with python3;
# MELVORA_APP names the app to drive; BENCH_SCREEN sets the virtual screen, default 1280x800x24)
set -euo pipefail
if [ -z "${MELVORA_BENCH_INNER:-}" ]; then
  export MELVORA_BENCH_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 ${BENCH_SCREEN:-1280x800x24}" "$0" "$@"
fi
export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
eval "$(echo -n bench-keyring | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL
case "$1" in
  *.py) exec python3 "$@" ;;
  *) exec "$@" ;;
esac
