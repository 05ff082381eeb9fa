#!/usr/bin/env bash
# Installs what is missing, builds Rennox and runs every test, then lists
# every test that was skipped and why. Exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
console=$(mktemp)
trap 'rm -f "$console"' EXIT
# A log left by an earlier run would list its skips as this run's.
rm -f build/Testing/Temporary/LastTest.log
status=0
cmake --workflow --preset default 2>&1 | tee "$console" || status=$?
echo
scripts/skipped-tests.sh build "$console"
exit "$status"
