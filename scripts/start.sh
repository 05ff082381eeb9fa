#!/usr/bin/env bash
# Installs what is missing, builds Rennox and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target rennox

binary=build/app/rennox
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "Rennox is built, but there is no display to show its window on."
  echo "Start it on a virtual display with:"
  echo "    xvfb-run -a $binary"
  exit 0
fi
exec "$binary"
