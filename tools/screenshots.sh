#!/usr/bin/env bash
# Screenshots of NIRUClip's three property dialogs and NIRUShare's settings
# dialog as Wine renders them with the Japanese fonts of the prefix settings,
# into docs/images/clip-*.png and docs/images/share-dialog.png. Each dialog
# is opened by clip_show.exe through the stand-in host, over a settings file
# with sample values, captured from the X root window and cut to the
# dialog's rectangle.
# Usage: tools/screenshots.sh [BUILD_DIR]   (default build/win32; built first)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/win32}" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build"
fi
bin=$build/bin
prefix=$build/screenshot-prefix
out=$top/docs/images
mkdir -p "$out"
NIRU_BIN=$bin "$top/tools/wine-prefix.sh" "$prefix" >/dev/null
export WINEPREFIX=$prefix
# Without a window manager on the display Wine would leave the frame and the
# caption bar undrawn; undecorated mode has Wine draw them itself.
LANG=ja_JP.UTF-8 WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated \
  /t REG_SZ /d N /f >/dev/null 2>&1

# A folder of its own for the plug-in, so that its settings file is this
# script's alone: the DLL, the sample icons and the sample settings.
work=$prefix/drive_c/niru-shots
rm -rf "$work"
mkdir -p "$work"
cp "$bin/NIRUClip.dll" "$bin/NIRUShare.dll" "$work/"
cp -r "$bin/icons" "$work/"
user=$(id -un)
printf '%s\r\n' '[clip_history]' 'HistoryMax=10' 'FolderMax=5' 'FolderItemMax=10' \
  'FolderNameFormat=%1～%2' '[clip_tray]' 'SleepIconName=C:\niru-shots\icons\clip-idle.ico' \
  'QueueIconName=C:\niru-shots\icons\clip-queue.ico' \
  'ChangeIconName=C:\niru-shots\icons\clip-change' 'ChangeCount=4' 'ChangeInterval=120' \
  '[clip_save]' 'SaveFolder=C:\Clips\' \
  '[NIRUShare]' 'SAMETYPE=1' 'DENYCLIENT=1' 'AUTOREG=0' 'SERVERPORT=10000' 'TYPE=TEXT;BITMAP' \
  'CLIENT=192.168.1.20;notebook:10001' | iconv -f UTF-8 -t CP932 > "$work/$user.ini"

shoot() { # DLL, tool, output name
  local rect=$work/rect.txt done=$work/done.txt
  rm -f "$rect" "$done"
  "$top/tools/wine-run.sh" "$bin/clip_show.exe" dialog "C:\\niru-shots\\$1" "$2" \
    'C:\niru-shots\rect.txt' 'C:\niru-shots\done.txt' &
  local pid=$!
  for _ in $(seq 300); do [ -s "$rect" ] && break; sleep 0.1; done
  if [ ! -s "$rect" ]; then
    echo "screenshots: the dialog of $2 did not open" >&2
    touch "$done"; wait "$pid" || true; return 1
  fi
  read -r x y w h < <(tr -d '\r' < "$rect")
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$out/$3"
  touch "$done"
  wait "$pid"
  echo "$out/$3 (${w}x${h})"
}
shoot NIRUClip.dll clip_history clip-history-dialog.png
shoot NIRUClip.dll clip_tray clip-tray-dialog.png
shoot NIRUClip.dll clip_save clip-save-dialog.png
shoot NIRUShare.dll clipbord_share share-dialog.png
wineserver -k 2>/dev/null || true
