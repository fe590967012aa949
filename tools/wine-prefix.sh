#!/usr/bin/env bash
# Makes (or refreshes) the Wine prefix of the Win32 tests: 32-bit, Japanese
# locale, under the display of the test run. Usage: wine-prefix.sh PREFIX
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh PREFIX}
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
# A wineserver left from a run without a display would keep a desktop
# without one; start from a clean server.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# Prefix settings of the tests (URL handler, fonts) come from one script.
if [ -x "$here/wine-prefix-settings.sh" ]; then
  "$here/wine-prefix-settings.sh" "$prefix"
fi
echo "wine prefix ready: $prefix"
