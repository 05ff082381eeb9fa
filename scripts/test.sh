#!/usr/bin/env bash
# Installs what is missing, builds Rennox and runs every test, then lists
# every test that was skipped and why. Exits non-zero when anything failed.
#
#   scripts/test.sh             the release build, in build/
#   scripts/test.sh sanitize    built with ASan and UBSan, in build-sanitize/
#   scripts/test.sh tsan        the tests that run code on several threads,
#                               built with ThreadSanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
case $preset in
  default) build=build ;;
  sanitize) build=build-sanitize ;;
  tsan) build=build-tsan ;;
  *) echo "usage: $0 [sanitize|tsan]" >&2; exit 2 ;;
esac

# ThreadSanitizer's runtime in Debian 12 fits its shadow memory around
# programs whose mappings are placed with at most 28 random bits; kernels
# set to more refuse it ("unexpected memory mapping"). Without randomized
# placement it fits whatever the kernel's setting.
run=()
if [ "$preset" = tsan ] && [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
  else
    echo "ThreadSanitizer may refuse this kernel's vm.mmap_rnd_bits above 28, and setarch -R is not allowed here;" >&2
    echo "if its tests die with 'unexpected memory mapping', run: sysctl vm.mmap_rnd_bits=28" >&2
  fi
fi

scripts/install-deps.sh
console=$(mktemp)
trap 'rm -f "$console"' EXIT
# A log left by an earlier run would list its skips as this run's.
rm -f "$build/Testing/Temporary/LastTest.log"
status=0
${run[@]+"${run[@]}"} cmake --workflow --preset "$preset" 2>&1 | tee "$console" || status=$?
echo
scripts/skipped-tests.sh "$build" "$console"
exit "$status"
