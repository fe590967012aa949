#!/usr/bin/env bash
# Screenshots of NIRUClip's three property dialogs and NIRUShare's settings
# dialog as Wine renders them with the Japanese fonts of the prefix settings,
# into docs/images/clip-*.png and docs/images/share-dialog.png. Each dialog
# is opened by tools/show-dialog.sh over a settings file with sample values.
# Usage: tools/screenshots.sh [BUILD_DIR]   (default build/win32; built first)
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
shoot() { # dialog, output name
  "$top/tools/show-dialog.sh" "$1" --settings "$sample" --shot "$out/$2" "$build"
}
shoot clip_history clip-history-dialog.png
shoot clip_tray clip-tray-dialog.png
shoot clip_save clip-save-dialog.png
shoot share share-dialog.png
