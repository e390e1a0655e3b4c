#!/usr/bin/env bash
# Installs everything the build, the app and the tests need on Debian 12 (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libayatana-appindicator3-dev libdbusmenu-glib-dev
  libsecret-1-dev libxxhash-dev nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev
  libxss-dev libx11-dev libnotify-dev
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools webkit2gtk-driver xdotool
  desktop-file-utils xdg-utils python3
  minisign appstream dpkg-dev lintian man-db
  libxml2-utils xxhash
)

missing=()
# The machine ships Node.js with npm; fall back to Debian's only where it does not.
command -v npm >/dev/null || PKGS+=(nodejs npm)
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The fuzz targets' compiler (Debian 12's default clang is too old for our C++23). Only the fuzz
# step needs it, so a failure here leaves the rest of the set-up alone.
FUZZ_PKGS=(clang-19 libclang-rt-19-dev)
fuzz_missing=()
for p in "${FUZZ_PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || fuzz_missing+=("$p")
done
if [ ${#fuzz_missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "${fuzz_missing[@]}" \
    || { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${fuzz_missing[@]}"; } \
    || echo "setup: ${fuzz_missing[*]} not installed; the fuzz step will be skipped" >&2
fi

if [ -f ui/package.json ]; then
  (cd ui && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; })
fi

if [ -f platform-sim/package.json ]; then
  (cd platform-sim && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; })
fi
