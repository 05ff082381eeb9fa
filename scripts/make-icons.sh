#!/usr/bin/env bash
# Draws the PNG icons from ui/resources/rennox.svg. The PNGs are kept in the
# repository so that building needs no SVG renderer; run this after changing
# the SVG (it needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../ui/resources"

if ! command -v rsvg-convert >/dev/null; then
  echo "rsvg-convert is missing: install the Debian package librsvg2-bin" >&2
  exit 1
fi
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" rennox.svg --output "rennox-$size.png"
done
