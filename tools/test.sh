#!/usr/bin/env bash
# The test command: installs what is missing, builds both trees, and runs
# their test presets: native (unit tests under ASan/UBSan, fuzz targets for a
# few seconds, benchmark smoke runs), then win32 (the Win32 tests under
# Wine, as many at once as there are lanes, each on a Wine desktop of its
# own: tools/wine-lane.sh).
# It ends with a summary read from ctest's JUnit files and the GoogleTest
# reports (tools/test_summary.py): each suite's counts and labels, the tests
# that failed with their failed cases, where the logs are, and a last line
# "N passed, N failed". Exits 0 when every test passed, 1 otherwise.
#
# tools/test.sh --long is the long mode instead: the tests labelled long,
# which the test command leaves out (every fuzz target's full run,
# NAME_long, and clang-tidy over the tests' own sources in both trees); it
# exits 0 when they all passed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)
if [ "${1:-}" = "--long" ]; then
  tools/setup.sh
  tools/build.sh native win32
  status=0
  ctest --preset native-long -j "$jobs" || status=1
  ctest --preset win32-long -j "$jobs" || status=1
  exit $status
fi
tools/setup.sh
tools/build.sh native win32
logs=$top/build/test-logs
rm -rf "$logs" build/native/test-xml build/win32/test-xml
mkdir -p "$logs"

# Each suite's ctest output goes to the terminal and to $logs/SUITE.log, its
# results to $logs/SUITE.junit.xml. One after the other: run beside the
# native tests, which keep every processor busy for their first half
# minute, a Win32 test that drives a dialog with real input once waited
# past its 5 s for a dialog to open.
for name in native win32; do
  ctest --preset "$name" -j "$jobs" --output-junit "$logs/$name.junit.xml" 2>&1 |
    tee "$logs/$name.log" || true
done

args=()
for name in native win32; do
  ctest --preset "$name" --show-only=json-v1 >"$logs/$name.tests.json" 2>/dev/null || true
  args+=(--suite "$name" "$logs/$name.junit.xml" "$logs/$name.tests.json" "build/$name/test-xml")
done
echo
echo "== Test summary"
status=0
python3 tools/test_summary.py "${args[@]}" >"$logs/summary.txt" || status=1
# The last line, "N passed, N failed", stays the last one printed.
head -n -1 "$logs/summary.txt"
echo "Logs: this run's output in $logs/native.log and win32.log;"
echo "      every test's full output in $top/build/{native,win32}/Testing/Temporary/LastTest.log"
tail -n 1 "$logs/summary.txt"
exit $status
