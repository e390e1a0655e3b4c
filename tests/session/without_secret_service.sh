#!/bin/sh
# Runs a command on a private session bus that has no Secret Service provider and can't activate one.
here=$(dirname "$0")
exec dbus-run-session --config-file="$here/no_provider_bus.conf" -- sh -c '
  HOME=$(mktemp -d) || exit 1
  export HOME MELVORA_TEST_NO_SECRET_SERVICE=1
  unset XDG_CONFIG_HOME
  "$@"; status=$?
  rm -rf "$HOME"
  exit $status
' sh "$@"
