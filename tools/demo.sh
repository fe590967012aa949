#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-ins and the
# stand-in host, and runs the tour of the plug-ins in the stand-in host:
# every demo/*.niru script with niruhost.exe and every demo/*.sh script, in
# name order, under one Xvfb display and in a Wine prefix of its own.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" win32
export NIRU_BIN="$top/build/win32/bin"
export NIRU_DEMO_PREFIX="$top/build/win32/demo-prefix"
run_tour() {
  "$top/tools/wine-prefix.sh" "$NIRU_DEMO_PREFIX" >/dev/null
  export WINEPREFIX=$NIRU_DEMO_PREFIX
  for script in "$top"/demo/*; do
    case $script in
      *.niru) "$top/tools/wine-run.sh" "$NIRU_BIN/niruhost.exe" "$(winepath -w "$script" 2>/dev/null)" ;;
      *.sh) bash "$script" ;;
    esac
  done
}
export -f run_tour
export top
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c run_tour
