#!/usr/bin/env bash
# Builds the release binary and its Debian package, build/release/melvora_<version>_<arch>.deb,
# then checks the package: its files against packaging/package-files.txt, and lintian, which must
# report neither an error nor a warning. The release build runs the release check (policies
# against the production origin) first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release -DMELVORA_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release -j"$(nproc)"
cmake --build --preset release --target package
deb=$(ls -t build/release/melvora_*.deb | head -1)
python3 packaging/check_package.py --deb "$deb"
lintian --fail-on error,warning "$deb"
echo "$deb"
