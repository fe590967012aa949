#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine with the Japanese ANSI code page.
# WINEPREFIX must be set by the caller (ctest sets it to a prefix inside the
# build tree); a display is expected in DISPLAY (the test script starts Xvfb).
set -e
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEPREFIX
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
exec wine "$@"
