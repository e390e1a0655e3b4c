#!/usr/bin/env bash
# Installs what is missing, builds a release binary and starts the app.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
exec build/release/src/melvora "$@"
