#!/usr/bin/env bash
# Lists every test case that was skipped in the last CTest run, with its
# reason, so that a green run never hides one. Reads what the test programs
# printed (CTest keeps it in Testing/Temporary/LastTest.log) and, when given,
# CTest's own console output for whole tests that did not run.
#
#   scripts/skipped-tests.sh <build dir> [ctest console output]
set -uo pipefail

build=${1:?usage: $0 <build dir> [ctest console output]}
console=${2:-}
log=$build/Testing/Temporary/LastTest.log
if [ ! -f "$log" ]; then
  echo "No test log at $log: the tests did not run."
  exit 0
fi

# GoogleTest: "[ RUN ] Case", then "file:line: Skipped" and the message lines,
# then "[  SKIPPED ] Case (n ms)". Qt Test: "SKIP   : Class::case() reason".
list=$(awk '
  /^[0-9]+\/[0-9]+ Test: / { test = $3; next }
  /^\[ RUN      \] / { reason = ""; collecting = 0; next }
  /: Skipped$/ { collecting = 1; next }
  /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
    name = $0; sub(/^\[  SKIPPED \] /, "", name); sub(/ \([0-9]+ ms\)$/, "", name)
    printf "  %s: %s: %s\n", test, name, (reason == "" ? "(no reason given)" : reason)
    collecting = 0; next
  }
  collecting && !/^\[/ { reason = (reason == "" ? $0 : reason " " $0); next }
  /^SKIP   : / { line = $0; sub(/^SKIP   : /, "", line); printf "  %s: %s\n", test, line; next }
' "$log")

if [ -n "$console" ] && [ -f "$console" ]; then
  whole=$(grep -E '\*\*\*(Skipped|Not Run)' "$console" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*\*\*\*([A-Za-z ]+[a-z]).*/  \1: whole test \2/')
  [ -n "$whole" ] && list=$(printf '%s\n%s' "$whole" "$list")
fi

if [ -z "$list" ]; then
  echo "Skipped tests: none."
else
  echo "Skipped tests ($(printf '%s\n' "$list" | grep -c .)):"
  printf '%s\n' "$list"
fi
