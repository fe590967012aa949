#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine with the Japanese ANSI code page
# (tools/wine-env.sh). WINEPREFIX must be set by the caller (a Wine test's
# lane sets it to its own prefix, tools/wine-lane.sh); a display is expected
# in DISPLAY.
set -e
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEPREFIX
. "$(dirname "$0")/wine-env.sh"
exec wine "$@"
