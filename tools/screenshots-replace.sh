#!/usr/bin/env bash
# Screenshots of NIRUReplace's two dialogs as Wine renders them with the
# Japanese fonts of the prefix settings, into docs/images/replace-*.png, for
# the user guide. tools/screenshots.sh, which makes every dialog picture,
# runs it after the property dialogs of NIRUClip and NIRUShare; it uses the
# same prefix.
# Usage: tools/screenshots-replace.sh [BUILD_DIR]   (default build/win32)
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
"$top/tools/wine-run.sh" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated \
  /t REG_SZ /d N /f >/dev/null 2>&1

# NIRUReplace's two dialogs, into docs/images/replace-*.png, from a folder of
# their own with the sample dictionaries as the dictionary folder: the
# dictionary picker (dialog 101), which the tool opens by itself when it is
# called without a command line, found on the display by its caption; and
# the folder dialog (103), the tool's property dialog, opened by
# clip_show.exe like the others.
replace_shots() {
  local dir=$prefix/drive_c/niru-shots-replace rect done pid geometry
  rm -rf "$dir"
  mkdir -p "$dir/dic"
  cp "$bin/NIRUReplace.dll" "$dir/"
  cp "$top"/replace/dictionaries/*.dic "$dir/dic/"
  printf '%s\r\n' '[rep_dic]' 'DictFolder=C:\niru-shots-replace\dic' >"$dir/$(id -un).ini"
  mkfifo "$dir/host.in"
  "$top/tools/wine-run.sh" "$bin/standin.exe" - <"$dir/host.in" >"$dir/host.out" 2>&1 &
  pid=$!
  exec {replace_fd}>"$dir/host.in"
  printf '%s\n' 'load C:\niru-shots-replace\NIRUReplace.dll' 'copy sample text' 'call rep_dic' \
    >&"$replace_fd"
  geometry=
  for _ in $(seq 300); do
    geometry=$(xwininfo -name 'NIRU Ersetzen' 2>/dev/null |
      awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
           /Width:/ {w=$NF} /Height:/ {h=$NF} END {if (w) print w "x" h "+" x "+" y}' || true)
    [ -n "$geometry" ] && break
    sleep 0.1
  done
  if [ -z "$geometry" ]; then
    echo "screenshots: the picker of rep_dic did not open" >&2
  else
    sleep 0.5 # painted
    import -window root "$dir/screen.png"
    # -strip: no time stamps, so that the same dialog gives the same file.
    convert "$dir/screen.png" -crop "$geometry" +repage -strip "$out/replace-picker-dialog.png"
    echo "$out/replace-picker-dialog.png ($geometry)"
  fi
  exec {replace_fd}>&-
  wait "$pid" || true

  rect=$dir/rect.txt done=$dir/done.txt
  "$top/tools/wine-run.sh" "$bin/clip_show.exe" dialog 'C:\niru-shots-replace\NIRUReplace.dll' \
    rep_dic 'C:\niru-shots-replace\rect.txt' 'C:\niru-shots-replace\done.txt' &
  pid=$!
  for _ in $(seq 300); do [ -s "$rect" ] && break; sleep 0.1; done
  if [ ! -s "$rect" ]; then
    echo "screenshots: the dialog of rep_dic did not open" >&2
    touch "$done"; wait "$pid" || true; return 1
  fi
  read -r x y w h < <(tr -d '\r' <"$rect")
  import -window root "$dir/screen.png"
  convert "$dir/screen.png" -crop "${w}x${h}+${x}+${y}" +repage -strip "$out/replace-folder-dialog.png"
  touch "$done"
  wait "$pid"
  echo "$out/replace-folder-dialog.png (${w}x${h})"
  [ -n "$geometry" ]
}
status=0
replace_shots || status=1
wineserver -k 2>/dev/null || true
exit $status
