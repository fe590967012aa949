#!/usr/bin/env bash
# NIRUClip's tour, the parts whose effect lies outside the history: the web
# search addresses handed to the shell (caught by the prefix's URL recorder),
# a saved file, and the frames of the tray animation. The plug-in runs from a
# folder of its own in the prefix, with a settings file of its own.
set -euo pipefail
top=${top:-$(cd "$(dirname "$0")/.." && pwd)}
bin=${NIRU_BIN:-$top/build/win32/bin}
: "${WINEPREFIX:?run by tools/demo.sh}"
work=$WINEPREFIX/drive_c/niru-clip-demo
rm -rf "$work"
mkdir -p "$work/saved"
cp "$bin/NIRUClip.dll" "$work/"
cp -r "$bin/icons" "$work/"
printf '%s\r\n' '[clip_save]' 'SaveFolder=C:\niru-clip-demo\saved\' '[clip_tray]' \
  'SleepIconName=C:\niru-clip-demo\icons\clip-idle.ico' \
  'QueueIconName=C:\niru-clip-demo\icons\clip-queue.ico' \
  'ChangeIconName=C:\niru-clip-demo\icons\clip-change.ico' 'ChangeCount=4' 'ChangeInterval=150' \
  > "$work/$(id -un).ini"
export NIRU_URL_LOG='C:\niru-clip-demo\urls.log'
standin() { "$top/tools/wine-run.sh" "$bin/standin.exe"; }

echo "== NIRUClip: web search (clip_search)"
echo "Each non-empty line of the newest text is encoded and put after the command line;"
echo "the shell opens each address (here the prefix's http handler logs them)."
standin <<'SCRIPT'
load C:\niru-clip-demo\NIRUClip.dll
cmdline clip_search http://search.example/search?num=50&lr=lang_ja&q=
copy NIRU clip\n日本語
call clip_search user
SCRIPT
for _ in $(seq 100); do
  [ "$(grep -c . "$work/urls.log" 2>/dev/null || echo 0)" -ge 2 ] && break
  sleep 0.1
done
echo "addresses opened:"
sed 's/\r$//; s/^/  /' "$work/urls.log" | sort

echo "== NIRUClip: save to file (clip_save)"
echo "The default command line TEXT:\${16}.txt names the file after the text's first 16 bytes"
echo "(the NUL among them becomes a space); SaveFolder is C:\\niru-clip-demo\\saved\\."
standin <<'SCRIPT'
load C:\niru-clip-demo\NIRUClip.dll
copy Hello
call clip_save user
cmdline clip_save TEXT:clip-${Y}${M}${D}.txt
copy dated
call clip_save user
SCRIPT
for f in "$work"/saved/*; do
  printf '  %s: %s\n' "$(basename "$f")" "$(od -An -c "$f" | tr -s ' ')"
done

echo "== NIRUClip: tray icon animation (clip_tray)"
echo "At start-up the resting icon; on a new entry the frames clip-change0..3.ico,"
echo "150 ms each, then the resting icon again (the sample icons in bin/icons)."
"$top/tools/wine-run.sh" "$bin/clip_show.exe" tray 'C:\niru-clip-demo\NIRUClip.dll'
