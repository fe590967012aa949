#!/usr/bin/env bash
# The release as a user meets it: tools/package.sh makes the zip from this
# build; the test checks the zip's list of files and its checksums, unpacks
# it into a fresh folder of a fresh Wine prefix, loads every DLL from there
# in the stand-in host, runs one tool of each (NIRUReplace with a sample
# dictionary found beside the DLLs, NIRUShare receiving from the packaged
# niru-share.exe, NIRUClip's URI completion, and its tray animation with the
# sample icons from icons\), and checks the version of every program. The
# docs are held to VERSION and to a picture of every dialog.
# Usage: release_test.sh SOURCE_DIR BUILD_DIR   (DISPLAY and NIRU_WINE_RUN set)
set -euo pipefail
wine_run=${NIRU_WINE_RUN:?NIRU_WINE_RUN must name tools/wine-run.sh}
top=$1
build=$2
bin=$build/bin
here=$top/tests/win/helpers
. "$here/standin_session.sh"
version=$(head -n 1 "$top/VERSION")
name=niru-plugins-$version
work=$(mktemp -d)
cleanup() {
  host_cleanup
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

echo "-- the docs name this version, and show every dialog"
# The guides name the zip, and the change log's newest entry is this
# version: both are written by hand, VERSION is what the build takes.
for guide in ja en; do
  zips=$(grep -o 'niru-plugins-[0-9][0-9.]*\.zip' "$top/docs/guide/$guide/README.md" | sort -u)
  [ -n "$zips" ] || fail "$guide guide: no niru-plugins-$version.zip named"
  for z in $zips; do
    [ "$z" = "$name.zip" ] || fail "$guide guide names $z, but VERSION is $version"
  done
done
newest=$(awk '/^## / {print $2; exit}' "$top/CHANGELOG.md")
[ "$newest" = "$version" ] || fail "CHANGELOG.md's newest entry is '$newest', but VERSION is $version"
# Each dialog resource has its picture, named after it (IDD_SHARE_SETTINGS:
# share-settings-dialog.png, made by tools/screenshots.sh), in both guides.
for rc in clip/clip.rc share/share.rc replace/replace.rc; do
  dialogs=$(awk '$2 == "DIALOG" || $2 == "DIALOGEX" {print $1}' "$top/$rc")
  [ -n "$dialogs" ] || fail "$rc: no dialog resource found"
  for id in $dialogs; do
    image=$(tr 'A-Z_' 'a-z-' <<<"${id#IDD_}")-dialog.png
    [ -f "$top/docs/images/$image" ] || fail "$rc: no picture docs/images/$image of $id"
    for guide in ja en; do
      grep -qF "](../../images/$image)" "$top/docs/guide/$guide/README.md" ||
        fail "$guide guide: no picture of $id ($image)"
    done
  done
done

echo "-- the package"
"$top/tools/package.sh" --build "$build" --dist "$work/dist" >/dev/null
zip_file=$work/dist/$name.zip
[ -f "$zip_file" ] || { echo "no $zip_file" >&2; exit 1; }
(cd "$work/dist" && sha256sum -c --quiet "$name.zip.sha256") || fail "the zip's checksum"

# Exactly these files, in one folder named after the version.
{
  for f in CHANGELOG.md LICENSE NIRUClip.dll NIRUReplace.dll NIRUShare.dll README.txt \
    SHA256SUMS niru-share.exe docs/protocol.md docs/guide/ja/README.md docs/guide/en/README.md; do
    echo "$name/$f"
  done
  for f in "$top"/replace/dictionaries/*.dic; do echo "$name/$(basename "$f")"; done
  for f in "$top"/clip/icons/*.ico; do echo "$name/icons/$(basename "$f")"; done
  for f in "$top"/docs/images/*.png; do echo "$name/docs/images/$(basename "$f")"; done
} | LC_ALL=C sort >"$work/expected.list"
unzip -Z1 "$zip_file" | LC_ALL=C sort >"$work/actual.list"
diff -u "$work/expected.list" "$work/actual.list" || fail "the zip's list of files"
for f in clip-change0.ico clip-idle.ico clip-queue.ico fullwidth-to-ascii.dic; do
  grep -q "/$f\$" "$work/actual.list" || fail "no $f in the zip"
done

# README.txt lists what the package holds: every file and folder at its top.
unzip -p "$zip_file" "$name/README.txt" | iconv -f CP932 -t UTF-8 >"$work/readme.txt" ||
  fail "README.txt is not code page 932"
for entry in $(sed -n "s|^$name/||p" "$work/actual.list" | sed 's|/.*|\\|' | sort -u); do
  case $entry in *.dic) entry='*.dic' ;; esac
  grep -qF "$entry " "$work/readme.txt" || fail "README.txt does not list $entry"
done
for f in "$top"/replace/dictionaries/*.dic; do
  grep -qF "$(basename "$f")" "$work/readme.txt" || fail "README.txt does not name $(basename "$f")"
done

# Every image the guides show is in the package.
for guide in ja en; do
  for image in $(grep -o '](../../images/[^)]*)' "$top/docs/guide/$guide/README.md" |
    sed 's|](../../images/||; s|)$||'); do
    grep -qx "$name/docs/images/$image" "$work/actual.list" || fail "$guide guide: no $image"
  done
done

echo "-- a fresh prefix, the package unpacked into a fresh folder"
prefix=$build/wineprefix-release
rm -rf "$prefix"
NIRU_BIN=$bin "$top/tools/wine-prefix.sh" "$prefix" >/dev/null
export WINEPREFIX=$prefix
niru=$prefix/drive_c/NIRU
mkdir -p "$niru"
unzip -q "$zip_file" -d "$work/unpacked"
cp -r "$work/unpacked/$name/." "$niru/"
(cd "$niru" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS inside the zip"
# The stand-in host plays NIRU, from NIRU's folder.
cp "$bin/standin.exe" "$niru/"
wine_port=$(free_port)
unused_port=$(free_port)
user=$(id -un)
printf '%s\r\n' '[clip_tray]' 'SleepIconName=C:\NIRU\icons\clip-idle.ico' \
  'QueueIconName=C:\NIRU\icons\clip-queue.ico' 'ChangeIconName=C:\NIRU\icons\clip-change' \
  'ChangeCount=4' 'ChangeInterval=50' '[NIRUShare]' "SERVERPORT=$wine_port" \
  'SERVERADDRESS=127.0.0.1' "CLIENT=127.0.0.1:$unused_port" 'TYPE=TEXT' 'SAMETYPE=1' \
  'DENYCLIENT=1' >"$niru/$user.ini"

echo "-- every DLL loads, one tool of each runs"
# NIRU's current folder is its own: the sample dictionaries beside the DLLs
# are found with the dictionary folder left empty.
cd "$niru"
host_start 'C:\NIRU\standin.exe' "$work"
host_run 'load C:\NIRU\NIRUClip.dll' 'load C:\NIRU\NIRUShare.dll' 'load C:\NIRU\NIRUReplace.dll'
for line in 'loaded C:\NIRU\NIRUClip.dll: 10 tools' 'loaded C:\NIRU\NIRUShare.dll: 1 tool' \
  'loaded C:\NIRU\NIRUReplace.dll: 1 tool'; do
  grep -qF "$line" <<<"$host_said" || fail "expected '$line' in: $host_said"
done
# Waits until the clipboard listing shows the text (10 s at most); NIRUShare's
# server runs all along, so waiting for the plug-ins' threads would not end.
wait_clipboard() {
  for _ in $(seq 50); do
    host_run 'sleep 200' sync clipboard
    grep -qF "\"$1\"" <<<"$host_said" && break
  done
  host_run "expect-clipboard $1"
}
host_run startup 'copy ＡＢＣ　１２３！' 'cmdline rep_dic fullwidth-to-ascii.dic' 'call rep_dic'
wait_clipboard 'ABC 123!'
grep -q 'expect-clipboard: ok' <<<"$host_said" || fail "NIRUReplace: $host_said"
host_run 'copy ttp://example.jp/' 'call clip_uri' 'expect-clipboard http://example.jp/'
grep -q 'expect-clipboard: ok' <<<"$host_said" || fail "NIRUClip: $host_said"
printf 'from the package' >"$niru/note.txt"
"$wine_run" 'C:\NIRU\niru-share.exe' send "127.0.0.1:$wine_port" 'C:\NIRU\note.txt' ||
  fail "niru-share.exe send ($?)"
wait_clipboard 'from the package'
grep -q 'expect-clipboard: ok' <<<"$host_said" || fail "NIRUShare: $host_said"
host_status=0
host_end >"$work/end.out" || host_status=$?
[ "$host_status" = 0 ] || { cat "$work/host.out" >&2; fail "the host ended with $host_status"; }

echo "-- the tray animation finds the sample icons in icons\\"
"$wine_run" "$bin/clip_show.exe" tray 'C:\NIRU\NIRUClip.dll' >"$work/tray.out" 2>&1 ||
  fail "clip_show tray"
for icon in clip-idle.ico clip-change0.ico clip-change3.ico; do
  grep -qF "shows C:\\NIRU\\icons\\$icon" "$work/tray.out" || fail "tray: no $icon"
done
if grep -q 'does not load' "$work/tray.out"; then fail "tray: an icon did not load"; fi

echo "-- the version of every program"
shown=$("$wine_run" 'C:\NIRU\niru-share.exe' --version | tr -d '\r')
[ "$shown" = "niru-share $version" ] || fail "niru-share.exe --version: $shown"
for f in NIRUClip.dll NIRUShare.dll NIRUReplace.dll niru-share.exe; do
  LC_ALL=C strings -el "$niru/$f" | grep -A1 -x FileVersion | grep -qx "$version.0" ||
    fail "$f: FileVersion is not $version.0"
done

if [ "$failures" -gt 0 ]; then
  cat "$work/tray.out" >&2 || true
  exit 1
fi
echo "the package passed"
