#!/bin/sh
# Runs a command in a private D-Bus session with an unlocked gnome-keyring and a throw-away HOME,
# so that tests never touch the user's own keyring.
exec dbus-run-session -- sh -c '
  HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d) || exit 1
  export HOME XDG_RUNTIME_DIR
  unset XDG_CONFIG_HOME
  echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  # Wait for the daemon to own the name, so that no second instance is activated beside it.
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
    i=$((i + 1)); [ "$i" -gt 100 ] && { echo "gnome-keyring did not start" >&2; exit 1; }
    sleep 0.1
  done
  export MELVORA_TEST_PRIVATE_KEYRING=1
  "$@"; status=$?
  rm -rf "$HOME" "$XDG_RUNTIME_DIR"
  exit $status
' sh "$@"
