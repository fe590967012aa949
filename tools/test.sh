#!/usr/bin/env bash
# The test command: installs what is missing, builds both trees, runs the
# native tests (unit tests under ASan/UBSan, fuzz targets for a few seconds,
# benchmark smoke runs) and then the Win32 tests under Wine and Xvfb, and
# ends with a summary: each suite's counts and labels, the tests that
# failed, where the logs are, and a last line "N passed, N failed".
# Exits 0 when every test passed, 1 otherwise.
#
# tools/test.sh --long is the long mode instead: the native tests labelled
# long (every fuzz target's full run, NAME_long), which the test command
# leaves out; it exits 0 when they all passed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--long" ]; then
  "$top/tools/setup.sh"
  "$top/tools/build.sh" native
  exec ctest --test-dir "$top/build/native" -j "$(nproc)" -L '^long$' --output-on-failure
fi
"$top/tools/setup.sh"
"$top/tools/build.sh" native win32
logs=$top/build/test-logs
mkdir -p "$logs"
status=0
# Each suite's ctest output goes to the terminal and to $logs/SUITE.log.
ctest --test-dir "$top/build/native" -j "$(nproc)" -LE '^long$' --output-on-failure 2>&1 |
  tee "$logs/native.log" || status=1
# One display for the whole Win32 run; the Wine prefix is made by the first test.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$top/build/win32" -j 4 --output-on-failure --timeout 900 2>&1 |
  tee "$logs/win32.log" || status=1

passed_total=0
failed_total=0
summary=()
for suite in native win32; do
  log=$logs/$suite.log
  # ctest's own count: "95% tests passed, 1 tests failed out of 24" (tests
  # that could not run count as failed).
  counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -n 1)
  # Each label with the number of tests that carry it ("fuzz 11"); a test
  # may carry two.
  labels=""
  for label in $(ctest --test-dir "$top/build/$suite" --print-labels 2>/dev/null |
    sed -n '/^All Labels:/,$p' | sed 1d); do
    tests=$(ctest --test-dir "$top/build/$suite" -N -FA ".*" -L "^$label\$" 2>/dev/null | sed -n 's/^Total Tests: //p')
    labels+="${labels:+, }$label ${tests:-0}"
  done
  if [ -z "$counts" ]; then
    # No count: ctest stopped before its summary or found no tests.
    summary+=("$suite: no result from ctest (see $log)")
    failed_total=$((failed_total + 1))
    continue
  fi
  read -r failed total <<<"$counts"
  passed=$((total - failed))
  passed_total=$((passed_total + passed))
  failed_total=$((failed_total + failed))
  summary+=("$suite: $passed passed, $failed failed (labels: ${labels:-none})")
  # The names ctest lists under "The following tests FAILED:".
  while IFS= read -r name; do
    summary+=("  failed: $name")
  done < <(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' "$log")
done

echo
echo "== Test summary"
printf '%s\n' "${summary[@]}"
echo "Logs: this run's output in $logs/native.log and win32.log;"
echo "      every test's full output in $top/build/{native,win32}/Testing/Temporary/LastTest.log"
echo "$passed_total passed, $failed_total failed"
exit $status
