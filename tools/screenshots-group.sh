#!/usr/bin/env bash
# The picture of NIRUShare's settings dialog for a group by passphrase, for
# the user guides: a passphrase set, 接続元の自動登録 ticked, and one client
# typed in beside one added automatically (AUTOCLIENT), into
# docs/images/share-group-dialog.png. The passphrase is stored protected for
# the screenshot prefix's user (share_seal_protect.exe, run in that prefix),
# so that the dialog sees it set. tools/screenshots.sh runs it after the
# other pictures; it uses the same prefix as tools/show-dialog.sh.
# Usage: tools/screenshots-group.sh [BUILD_DIR]   (default build/win32)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/win32}" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build"
fi
prefix=$build/screenshot-prefix
NIRU_BIN=$build/bin "$top/tools/wine-prefix.sh" "$prefix" >/dev/null
stored=$(printf '%s\n' 'our long shared sentence' |
  WINEPREFIX=$prefix "$top/tools/wine-run.sh" "$build/bin/share_seal_protect.exe" | tr -d '\r')
[ -n "$stored" ] || { echo "screenshots-group: no protected passphrase" >&2; exit 1; }
WINEPREFIX=$prefix wineserver -w
sample=$(mktemp)
trap 'rm -f "$sample"' EXIT
printf '%s\n' '[NIRUShare]' 'SAMETYPE=1' 'DENYCLIENT=1' 'AUTOREG=1' 'SERVERPORT=10000' \
  'TYPE=TEXT;BITMAP' 'CLIENT=192.168.1.20;192.168.1.31' 'AUTOCLIENT=192.168.1.31' \
  "PASSPHRASE=$stored" >"$sample"
"$top/tools/show-dialog.sh" share --settings "$sample" --shot "$top/docs/images/share-group-dialog.png" \
  "$build"
