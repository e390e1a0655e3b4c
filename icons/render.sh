#!/usr/bin/env bash
# Renders the application icon's PNG sizes from the SVG (needs rsvg-convert from librsvg2-bin).
# Run when the SVG changes; the PNGs are committed so the build needs no renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256 512; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" com.ostrana.korvanex.svg -o "hicolor/${size}x${size}/apps/com.ostrana.korvanex.png"
done
mkdir -p hicolor/scalable/apps
cp com.ostrana.korvanex.svg hicolor/scalable/apps/com.ostrana.korvanex.svg
