#!/usr/bin/env bash
# The tour: every demo/*.niru script run by standin.exe and every demo/*.sh
# script, in name order, in a Wine prefix of the demo's own. Expects a display
# (tools/demo.sh starts Xvfb) and the cross build in build/win32.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export NIRU_BIN="$top/build/win32/bin"
export NIRU_DEMO_PREFIX="$top/build/win32/demo-prefix"
"$top/tools/wine-prefix.sh" "$NIRU_DEMO_PREFIX" >/dev/null
export WINEPREFIX=$NIRU_DEMO_PREFIX
# The runner the test helpers the demos share (tests/peers/) start programs with.
export NIRU_WINE_RUN=$top/tools/wine-run.sh
for script in "$top"/demo/*; do
  case $script in
    *.niru)
      echo
      "$top/tools/wine-run.sh" "$NIRU_BIN/standin.exe" "$(winepath -w "$script" 2>/dev/null)" ;;
    *.sh)
      echo
      bash "$script" ;;
  esac
done
