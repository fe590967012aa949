#!/usr/bin/env bash
# Every dialog picture of the docs, as Wine renders the dialogs with the
# Japanese fonts of the prefix settings, into docs/images/: NIRUClip's three
# property dialogs (clip-*-dialog.png), NIRUShare's settings dialog and its
# passphrase dialog (share-*-dialog.png), each opened by tools/show-dialog.sh
# over a settings file with sample values, and NIRUReplace's two dialogs
# (replace-*-dialog.png) through tools/screenshots-replace.sh; the settings
# dialog once more for a group by passphrase (share-group-dialog.png)
# through tools/screenshots-group.sh. A picture of a dialog resource is
# named after its dialog resource: IDD_SHARE_SETTINGS is
# share-settings-dialog.png (the release test holds the guides to that).
# Usage: tools/screenshots.sh [BUILD_DIR]   (default build/win32, built)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/win32}" && pwd)
out=$top/docs/images
sample=$(mktemp)
trap 'rm -f "$sample"' EXIT
printf '%s\n' '[clip_history]' 'HistoryMax=10' 'FolderMax=5' 'FolderItemMax=10' \
  'FolderNameFormat=%1～%2' '[clip_tray]' 'SleepIconName=C:\niru-show\icons\clip-idle.ico' \
  'QueueIconName=C:\niru-show\icons\clip-queue.ico' \
  'ChangeIconName=C:\niru-show\icons\clip-change' 'ChangeCount=4' 'ChangeInterval=120' \
  '[clip_save]' 'SaveFolder=C:\Clips\' \
  '[NIRUShare]' 'SAMETYPE=1' 'DENYCLIENT=1' 'AUTOREG=0' 'SERVERPORT=10000' 'TYPE=TEXT;BITMAP' \
  'CLIENT=192.168.1.20;notebook:10001' > "$sample"
status=0
shoot() { # dialog, output name
  "$top/tools/show-dialog.sh" "$1" --settings "$sample" --shot "$out/$2" "$build" || status=1
}
shoot clip_history clip-history-dialog.png
shoot clip_tray clip-tray-dialog.png
shoot clip_save clip-save-dialog.png
shoot share share-settings-dialog.png
shoot share_passphrase share-passphrase-dialog.png
"$top/tools/screenshots-replace.sh" "$build" || status=1
"$top/tools/screenshots-group.sh" "$build" || status=1
exit $status
