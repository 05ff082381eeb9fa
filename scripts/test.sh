#!/usr/bin/env bash
# Installs what is missing, builds Rennox and runs every test, then lists
# every test that was skipped and why. Exits non-zero when anything failed.
#
#   scripts/test.sh             the release build, in build/
#   scripts/test.sh sanitize    built with ASan and UBSan, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
case $preset in
  default) build=build ;;
  sanitize) build=build-sanitize ;;
  *) echo "usage: $0 [sanitize]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
console=$(mktemp)
trap 'rm -f "$console"' EXIT
# A log left by an earlier run would list its skips as this run's.
rm -f "$build/Testing/Temporary/LastTest.log"
status=0
cmake --workflow --preset "$preset" 2>&1 | tee "$console" || status=$?
echo
scripts/skipped-tests.sh "$build" "$console"
exit "$status"
