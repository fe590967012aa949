#!/usr/bin/env bash
# Runs a benchmark program of the cross build between two Wine prefixes of
# the build tree, under a display of its own, beside the Python peer, which
# starts share_machine.exe in the second prefix (the *_bench.sh scripts).
# Usage: two_prefixes.sh PROGRAM [WIN32_BUILD_DIR]   (PROGRAM: its name in bin/, without .exe)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
program=$1
build=$(cd "${2:-$top/build/win32}" && pwd)
if [ -z "${SHARE_BENCH_DISPLAY:-}" ]; then
  # Once more under a display of its own.
  SHARE_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$program" "$build"
fi
a=$build/bench-prefix-a
b=$build/bench-prefix-b
"$top/tools/wine-prefix.sh" "$a" >/dev/null
"$top/tools/wine-prefix.sh" "$b" >/dev/null
WINEPREFIX=$a SHARE_SECOND_PREFIX=$b SHARE_AGENT=$build/bin/share_machine.exe \
  NIRU_WINE_RUN=$top/tools/wine-run.sh SHARE_SECOND_MACHINE=$top/tests/peers/second_machine.sh \
  "$top/tests/peers/run_with_peer.sh" "$build/bin/$program.exe"
