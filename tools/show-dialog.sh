#!/usr/bin/env bash
# Opens a plug-in's property dialog in the stand-in host for a fresh look, as
# NIRU would open it, with the plug-in in a new folder without a settings
# file (so the dialog shows the defaults; --sample for the screenshots'
# sample settings).
#   With a display (DISPLAY set): the dialog opens there and stays until you
#   close it; what OK wrote to the settings file is printed afterwards.
#   With --shot FILE, or without a display: the dialog is opened under Xvfb,
#   a picture of it is saved to FILE (default: BUILD_DIR/show-DIALOG.png)
#   and the dialog is cancelled.
# Usage: tools/show-dialog.sh share|clip_history|clip_tray|clip_save
#          [--sample] [--shot FILE] [BUILD_DIR]   (BUILD_DIR: build/win32)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
which=${1:?usage: show-dialog.sh share|clip_history|clip_tray|clip_save [--sample] [--shot FILE] [BUILD_DIR]}
shift
sample=0 shot= build=$top/build/win32
while [ $# -gt 0 ]; do
  case $1 in
    --sample) sample=1 ;;
    --shot) shot=${2:?--shot needs a file}; shift ;;
    *) build=$1 ;;
  esac
  shift
done
case $which in
  share) dll=NIRUShare.dll tool=clipbord_share ;;
  clip_history|clip_tray|clip_save) dll=NIRUClip.dll tool=$which ;;
  *) echo "show-dialog: no dialog $which" >&2; exit 2 ;;
esac
build=$(cd "$build" && pwd)
bin=$build/bin
[ -z "${DISPLAY:-}" ] && [ -z "$shot" ] && shot=$build/show-$which.png
if [ -n "$shot" ] && [ -z "${XVFB_SHOW:-}" ]; then
  shot=$(realpath -m "$shot")
  args=("$which" --shot "$shot" "$build")
  [ $sample -eq 1 ] && args+=(--sample)
  exec env XVFB_SHOW=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "${args[@]}"
fi

prefix=$build/show-prefix
NIRU_BIN=$bin "$top/tools/wine-prefix.sh" "$prefix" >/dev/null
export WINEPREFIX=$prefix
if [ -n "$shot" ]; then
  # No window manager on Xvfb: Wine draws the frame and caption itself.
  LANG=ja_JP.UTF-8 WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated \
    /t REG_SZ /d N /f >/dev/null 2>&1
fi
work=$prefix/drive_c/niru-show
rm -rf "$work"
mkdir -p "$work"
cp "$bin/$dll" "$work/"
user=$(id -un)
if [ $sample -eq 1 ]; then
  printf '%s\r\n' '[NIRUShare]' 'SERVERPORT=10000' 'TYPE=TEXT;BITMAP' \
    'CLIENT=192.168.1.20;notebook:10001' > "$work/$user.ini"
fi

if [ -z "$shot" ]; then
  "$top/tools/wine-run.sh" "$bin/property_show.exe" "C:\\niru-show\\$dll" "$tool"
  if [ -f "$work/$user.ini" ]; then
    echo "settings file C:\\niru-show\\$user.ini:"
    iconv -f CP932 -t UTF-8 "$work/$user.ini" | tr -d '\r'
  else
    echo "no settings file written (Cancel)"
  fi
  exit 0
fi
rect=$work/rect.txt done=$work/done.txt
"$top/tools/wine-run.sh" "$bin/clip_show.exe" dialog "C:\\niru-show\\$dll" "$tool" \
  'C:\niru-show\rect.txt' 'C:\niru-show\done.txt' &
pid=$!
for _ in $(seq 300); do [ -s "$rect" ] && break; sleep 0.1; done
if [ ! -s "$rect" ]; then
  echo "show-dialog: the dialog of $tool did not open" >&2
  touch "$done"; wait "$pid" || true; exit 1
fi
read -r x y w h < <(tr -d '\r' < "$rect")
import -window root "$work/screen.png"
convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$shot"
touch "$done"
wait "$pid"
wineserver -k 2>/dev/null || true
echo "$shot (${w}x${h})"
