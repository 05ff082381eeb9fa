#!/usr/bin/env bash
# Prints the figures the README gives, measured on this system, so that they
# can be checked against it:
#  - what scripts/install-deps.sh would install here: packages, download and
#    disk (run it before the set-up, on the system you describe);
#  - the size of build/ and build-sanitize/, and of the Debian package made
#    in build/ with what it takes installed;
#  - with --build, the processor time of a first build, made from scratch in
#    a folder of its own (without ccache), as scripts/test.sh builds.
#
#   scripts/figures.sh [--build]
set -euo pipefail
cd "$(dirname "$0")/.."

megabytes() { awk -v b="$1" 'BEGIN { printf "%.0f MB", b / 1e6 }'; }

mapfile -t wanted < <(scripts/install-deps.sh --list)
# Packages to install, not upgrades of installed ones ("Inst name [old] (new)").
mapfile -t new < <(apt-get -s install --no-install-recommends "${wanted[@]}" 2>/dev/null \
  | awk '/^Inst / && $3 !~ /^\[/ { print $2 }')
if [ ${#new[@]} -eq 0 ]; then
  echo "set-up: nothing left to install"
else
  # The candidate versions apt would fetch: Size in bytes, Installed-Size in KiB.
  read -r download disk < <(apt-cache show --no-all-versions "${new[@]}" 2>/dev/null | awk '
    /^Size: / { size += $2 } /^Installed-Size: / { installed += $2 }
    END { print size, installed * 1024 }')
  echo "set-up: ${#new[@]} packages, $(megabytes "$download") to download, $(megabytes "$disk") of disk"
fi

for build in build build-sanitize; do
  [ -d "$build" ] && echo "$build/: $(du -sh "$build" | cut -f1)"
done
for deb in build/*.deb; do
  [ -f "$deb" ] || continue
  echo "$(basename "$deb"): $(( $(stat -c %s "$deb") / 1000 )) kB, $(dpkg-deb -f "$deb" Installed-Size) kB installed"
done

if [ "${1:-}" = --build ]; then
  # Beside build/, on the same disk: a whole build does not belong in /tmp.
  scratch=$(mktemp -d "$PWD/build-figures-XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  cmake -S . -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
  if ! times=$( { TIMEFORMAT="%U %S %R"; time CCACHE_DISABLE=1 cmake --build "$scratch" -j2 >"$scratch/build.log" 2>&1; } 2>&1 ); then
    echo "The build failed:" >&2
    tail -20 "$scratch/build.log" >&2
    exit 1
  fi
  read -r user system wall <<<"$times"
  awk -v u="$user" -v s="$system" -v w="$wall" \
    'BEGIN { printf "first build: %.1f min of processor time, %.1f min on the clock\n", (u + s) / 60, w / 60 }'
fi
