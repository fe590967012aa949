#!/usr/bin/env bash
# The sealing benchmark in full (tools/bench.sh runs it): 32 MiB from one
# Wine prefix's NIRUShare to the other's clipboard, unsealed and sealed in the
# same run, in two prefixes of the build tree.
# Usage: share_seal_bench.sh [WIN32_BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build/win32}" && pwd)
if [ -z "${SHARE_BENCH_DISPLAY:-}" ]; then
  # Once more under a display of its own.
  SHARE_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi
a=$build/bench-prefix-a
b=$build/bench-prefix-b
"$top/tools/wine-prefix.sh" "$a" >/dev/null
"$top/tools/wine-prefix.sh" "$b" >/dev/null
WINEPREFIX=$a SHARE_SECOND_PREFIX=$b SHARE_AGENT=$build/bin/share_machine.exe \
  SHARE_SECOND_MACHINE=$top/tests/peers/second_machine.sh \
  "$top/tests/peers/run_with_peer.sh" "$build/bin/share_seal_bench.exe"
