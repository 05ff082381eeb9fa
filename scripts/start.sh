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
  if [ -d build/screenshots ]; then
    echo "Pictures of its windows, drawn by the tests, are in build/screenshots/."
  else
    echo "scripts/test.sh draws pictures of its windows into build/screenshots/."
  fi
  echo "To picture the window on a virtual display, into shot.png (import is in the"
  echo "Debian package imagemagick):"
  echo "    xvfb-run -a -s \"-screen 0 800x600x24\" sh -c '$binary & sleep 3; import -window root shot.png; kill \$!'"
  exit 0
fi
exec "$binary"
