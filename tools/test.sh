#!/usr/bin/env bash
# The test command: installs what is missing, builds both trees, and runs
# their test presets side by side: native (unit tests under ASan/UBSan, fuzz
# targets for a few seconds, benchmark smoke runs) and win32 (the Win32
# tests under Wine, each on a Wine desktop of its own: tools/wine-lane.sh).
# It ends with a summary read from ctest's JUnit files and the GoogleTest
# reports (tools/test_summary.py): each suite's counts and labels, the tests
# that failed with their failed cases, where the logs are, and a last line
# "N passed, N failed". Exits 0 when every test passed, 1 otherwise.
#
# tools/test.sh --long is the long mode instead: the native tests labelled
# long (every fuzz target's full run, NAME_long), which the test command
# leaves out; it exits 0 when they all passed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)
if [ "${1:-}" = "--long" ]; then
  tools/setup.sh
  tools/build.sh native
  exec ctest --preset native-long -j "$jobs"
fi
tools/setup.sh
tools/build.sh native win32
logs=$top/build/test-logs
rm -rf "$logs" build/native/test-xml build/win32/test-xml
mkdir -p "$logs"

# suite NAME: the tree's test preset, its output in $logs/NAME.log and on
# the terminal (each line marked with the suite), its results in
# $logs/NAME.junit.xml.
suite() {
  local name=$1
  ctest --preset "$name" -j "$jobs" --output-junit "$logs/$name.junit.xml" 2>&1 |
    tee "$logs/$name.log" | sed -u "s/^/[$name] /" || true
}
# The two trees at once: the Win32 tests spend much of their time waiting
# on Wine, which leaves processors to the native ones.
suite native &
native_pid=$!
suite win32 &
win32_pid=$!
wait "$native_pid" "$win32_pid"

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
