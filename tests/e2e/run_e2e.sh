#!/usr/bin/env bash
# Runs the end-to-end tests against the real app: private D-Bus session, Xvfb, an unlocked
# gnome-keyring in a temporary HOME. Prints "N passed, N failed" as its last line.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${MELVORA_E2E_INNER:-}" ]; then
  export MELVORA_E2E_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
eval "$(echo -n e2e-keyring | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL
exec python3 "$here/runner.py" "$@"
