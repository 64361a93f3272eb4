#!/usr/bin/env bash
# Runs every test of RyxAv1E2ETests (disabled ones included), each in its own
# process with a time limit, several at a time, and writes one line per test:
# result (PASS, FAIL or TIMEOUT), seconds, name. Exits non-zero when a test
# failed or timed out, or when a pattern of the filter names no test. Usage:
#   scripts/run_e2e_suites.sh [build dir] [filter] [jobs] [seconds per test]
# (RYX_E2E_PROGRAM names another copy of the program to run, RYX_E2E_RESULTS
# another folder for the results.)
# Logs of failed tests go to <build dir>/e2e_suites/<name>.log.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
filter=${2:-*}
jobs=${3:-4}
limit=${4:-600}
prog=${RYX_E2E_PROGRAM:-$build/test/e2e_test/RyxAv1E2ETests}
out=${RYX_E2E_RESULTS:-$build/e2e_suites}
mkdir -p "$out"
export RYX_AV1_TEST_VECTOR_PATH=${RYX_AV1_TEST_VECTOR_PATH:-$build/test/vectors}
# The per-test time limit catches hangs here; the framework's own stall limit
# (15 times this for a busy encoder) must not fail the slowest presets, which
# go minutes between packets on a loaded machine.
export RYX_AV1_E2E_STALL_MS=${RYX_AV1_E2E_STALL_MS:-60000}
export prog out limit
# A pattern that matches nothing would drop its tests without a word.
missing=0
IFS=: read -ra patterns <<<"${filter%%-*}"
for p in "${patterns[@]}"; do
  if ! "$prog" --gtest_also_run_disabled_tests --gtest_filter="$p" --gtest_list_tests | grep -q '^ '; then
    echo "no test matches $p"
    missing=1
  fi
done
"$prog" --gtest_also_run_disabled_tests --gtest_filter="$filter" --gtest_list_tests |
  awk '/^[^ ]/ { suite = $1; next } { print suite $1 }' |
  xargs -P "$jobs" -I{} bash -c '
    name={}; log=$out/${name//\//_}.log; t0=$(date +%s%N)
    timeout "$limit" "$prog" --gtest_also_run_disabled_tests --gtest_filter="$name" >"$log" 2>&1
    rc=$?; ms=$((($(date +%s%N) - t0) / 1000000)); t=$((ms / 1000)).$((ms % 1000 / 100))
    if [ $rc -eq 0 ]; then r=PASS; rm -f "$log"; elif [ $rc -eq 124 ]; then r=TIMEOUT; else r=FAIL; fi
    printf "%s\t%s\t%s\n" "$r" "$t" "$name"' | tee "$out/results.tsv"
passed=$(grep -c ^PASS "$out/results.tsv")
failed=$(grep -c ^FAIL "$out/results.tsv")
timed_out=$(grep -c ^TIMEOUT "$out/results.tsv")
echo "timed out: $timed_out"
echo "suites: $passed passed, $((failed + timed_out)) failed"
[ "$missing" -eq 0 ] && [ "$failed" -eq 0 ] && [ "$timed_out" -eq 0 ] && [ "$passed" -gt 0 ]
