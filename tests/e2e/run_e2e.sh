#!/usr/bin/env bash
# Runs the end-to-end tests against the real app under one Xvfb display; runner.py gives each test
# module its own D-Bus session, gnome-keyring and HOME, and one platform stand-in to share.
# Prints "e2e: N passed, N failed, N skipped" as its last line.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${MELVORA_E2E_INNER:-}" ]; then
  export MELVORA_E2E_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
exec python3 "$here/runner.py" "$@"
