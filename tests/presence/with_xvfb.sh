#!/bin/sh
# Runs a command on a private Xvfb inside a private D-Bus session. The server picks its own free
# display number (-displayfd), so test runs in parallel never end up sharing one server.
# -noreset: without a window manager the server would otherwise reset (and zero its idle
# counter) whenever the last client disconnects.
set -eu
dir=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
tries=0
while ! grep -q '[0-9]' "$dir/display" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(tr -dc 0-9 <"$dir/display")"
export DISPLAY
unset XAUTHORITY WAYLAND_DISPLAY
dbus-run-session -- "$@"
