#!/usr/bin/env bash
# Runs a Windows program in a second Wine prefix as a machine of its own:
# under an X display of its own (two prefixes on one display share their
# clipboards through the X selection), after ending any wineserver of that
# prefix left from a run under another display.
# The display is the lane's second one (NIRU_SECOND_DISPLAY, tools/wine-lane.sh)
# when there is one, else one of its own for this program.
# Usage: second_machine.sh PREFIX PROGRAM [ARGS...]   (NIRU_WINE_RUN set)
set -euo pipefail
prefix=${1:?usage: second_machine.sh PREFIX PROGRAM [ARGS...]}
shift
if [ -n "${NIRU_SECOND_DISPLAY:-}" ]; then
  export DISPLAY=$NIRU_SECOND_DISPLAY
elif [ -z "${SECOND_MACHINE_DISPLAY:-}" ]; then
  SECOND_MACHINE_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$prefix" "$@"
fi
export WINEPREFIX=$prefix
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
exec "${NIRU_WINE_RUN:?NIRU_WINE_RUN must name tools/wine-run.sh}" "$@"
