#!/usr/bin/env bash
# The test command: installs what is missing, builds both trees, runs the
# native tests (unit tests under ASan/UBSan, fuzz targets for a few seconds,
# benchmark smoke runs) and then the Win32 tests under Wine and Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" native win32
status=0
ctest --test-dir "$top/build/native" -j "$(nproc)" --output-on-failure || status=1
# One display for the whole Win32 run; the Wine prefix is made by the first test.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$top/build/win32" -j 4 --output-on-failure --timeout 900 || status=1
exit $status
