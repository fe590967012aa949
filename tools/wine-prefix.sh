#!/usr/bin/env bash
# Makes (or refreshes) the Wine prefix of the Win32 tests: 32-bit, Japanese
# locale, under the display of the test run. Usage: wine-prefix.sh PREFIX
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh PREFIX}
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=$prefix
. "$here/wine-env.sh"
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
# The stamp says which Wine and which settings made the prefix: a copy of it
# (a test lane's, tools/wine-lane.sh) with another stamp is made again.
{
  wine --version
  cat "$here/wine-prefix.sh" "$here/wine-prefix-settings.sh"
  echo "${NIRU_BIN:-}"
} | sha256sum >"$prefix/.niru-stamp.new"
mv "$prefix/.niru-stamp.new" "$prefix/.niru-stamp"
echo "wine prefix ready: $prefix"
