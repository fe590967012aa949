#!/usr/bin/env bash
# Opens a plug-in's property dialog in the stand-in host for a fresh look, as
# NIRU would open it, with the plug-in in a new folder (C:\niru-show) whose
# settings file is absent, so that the dialog shows the defaults, or the
# one given with --settings (UTF-8 INI text, stored as code page 932).
#   With a display (DISPLAY set): the dialog opens there and stays until you
#   close it; the settings file is printed afterwards (OK writes it).
#   With --shot FILE, or without a display: the dialog is opened under an
#   Xvfb display of its own, a picture of it is saved to FILE (default:
#   BUILD_DIR/show-DIALOG.png), and the dialog is cancelled.
# share_passphrase is NIRUShare's passphrase dialog, which only the settings
# dialog opens: its button 合言葉(&P)... is clicked once that dialog shows.
# Usage: tools/show-dialog.sh share|share_passphrase|clip_history|clip_tray|clip_save
#          [--settings INI] [--shot FILE] [BUILD_DIR]   (BUILD_DIR: build/win32)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: show-dialog.sh share|share_passphrase|clip_history|clip_tray|clip_save [--settings INI] [--shot FILE] [BUILD_DIR]"
which=${1:?$usage}
shift
settings= shot= build=$top/build/win32
while [ $# -gt 0 ]; do
  case $1 in
    --settings) settings=$(realpath "${2:?$usage}"); shift ;;
    --shot) shot=$(realpath -m "${2:?$usage}"); shift ;;
    *) build=$1 ;;
  esac
  shift
done
button=() # the control id of the button that opens the dialog, if any
case $which in
  share) dll=NIRUShare.dll tool=clipbord_share ;;
  share_passphrase) dll=NIRUShare.dll tool=clipbord_share button=(1011) ;; # IDC_SHARE_PASSPHRASE
  clip_history|clip_tray|clip_save) dll=NIRUClip.dll tool=$which ;;
  *) echo "show-dialog: no dialog $which; $usage" >&2; exit 2 ;;
esac
build=$(cd "$build" && pwd)
bin=$build/bin
[ -z "${DISPLAY:-}" ] && [ -z "$shot" ] && shot=$build/show-$which.png
if [ -n "$shot" ] && [ -z "${SHOW_DIALOG_XVFB:-}" ]; then
  args=("$which" --shot "$shot" "$build")
  [ -n "$settings" ] && args+=(--settings "$settings")
  exec env SHOW_DIALOG_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "${args[@]}"
fi

prefix=$build/show-prefix
[ -n "$shot" ] && prefix=$build/screenshot-prefix
NIRU_BIN=$bin "$top/tools/wine-prefix.sh" "$prefix" >/dev/null
export WINEPREFIX=$prefix
if [ -n "$shot" ]; then
  # Without a window manager on the display Wine would leave the frame and
  # the caption bar undrawn; undecorated mode has Wine draw them itself.
  "$top/tools/wine-run.sh" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated \
    /t REG_SZ /d N /f >/dev/null 2>&1
fi
work=$prefix/drive_c/niru-show
rm -rf "$work"
mkdir -p "$work"
cp "$bin/$dll" "$work/"
[ -d "$bin/icons" ] && cp -r "$bin/icons" "$work/"
user=$(id -un) # Wine reports the Unix user as the Windows user: the settings file's name
if [ -n "$settings" ]; then
  sed 's/\r*$/\r/' "$settings" | iconv -f UTF-8 -t CP932 > "$work/$user.ini"
fi

if [ -z "$shot" ]; then
  "$top/tools/wine-run.sh" "$bin/property_show.exe" "C:\\niru-show\\$dll" "$tool" "${button[@]}"
  if [ -f "$work/$user.ini" ]; then
    echo "settings file C:\\niru-show\\$user.ini:"
    iconv -f CP932 -t UTF-8 "$work/$user.ini" | tr -d '\r'
  else
    echo "no settings file written"
  fi
  exit 0
fi
# clip_show.exe moves the dialog to 16,16 (after clicking the button that
# opens it, if any), writes its rectangle, and cancels it once the done file
# exists.
rect=$work/rect.txt done=$work/done.txt
"$top/tools/wine-run.sh" "$bin/clip_show.exe" dialog "C:\\niru-show\\$dll" "$tool" \
  'C:\niru-show\rect.txt' 'C:\niru-show\done.txt' "${button[@]}" &
pid=$!
for _ in $(seq 300); do [ -s "$rect" ] && break; sleep 0.1; done
if [ ! -s "$rect" ]; then
  echo "show-dialog: the dialog of $tool did not open" >&2
  touch "$done"; wait "$pid" || true; exit 1
fi
read -r x y w h < <(tr -d '\r' < "$rect")
import -window root "$work/screen.png"
mkdir -p "$(dirname "$shot")"
# No time stamps in the picture: the same dialog gives the same file.
convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage -strip "$shot"
touch "$done"
wait "$pid"
wineserver -k 2>/dev/null || true
echo "$shot (${w}x${h})"
