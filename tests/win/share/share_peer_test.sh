#!/usr/bin/env bash
# niru-share against NIRUShare under Wine, over loopback: the Linux build of
# the peer sends to NIRUShare in the stand-in host and receives what it
# sends (TEXT in code page 932 converted from UTF-8, a DIB, a body of
# 8 MiB, UNICODE TEXT from UTF-8), and the Windows build does the same from
# inside the prefix: its folder files never over a name already there, its
# --exec commands without NIRU_SHARE_PASSPHRASE, its numbers refused past a
# 32-bit long, its --folder checked at the start.
# Usage: share_peer_test.sh WIN32_BIN NATIVE_PEER   (WINEPREFIX, DISPLAY and
# NIRU_WINE_RUN set: tools/wine-lane.sh)
set -euo pipefail
bin=$1
peer=$2
: "${WINEPREFIX:?}"
wine_run=${NIRU_WINE_RUN:?NIRU_WINE_RUN must name tools/wine-run.sh}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../helpers/standin_session.sh"
if [ -z "$peer" ] || [ ! -x "$peer" ]; then
  echo "the native niru-share is not at '$peer': build the native tree, and configure this one" \
    "with the win32 preset (or -DNIRU_NATIVE_BIN=NATIVE_TREE/bin)" >&2
  exit 1
fi
work=$(mktemp -d)
listener=
exe_listener=
cleanup() {
  host_cleanup
  for p in $listener $exe_listener; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work" "$dir"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

wine_port=$(free_port)
linux_port=$(free_port)
exe_port=$(free_port)
dir=$WINEPREFIX/drive_c/peer-share-test
rm -rf "$dir"
mkdir -p "$dir/in"
cp "$bin/NIRUShare.dll" "$bin/niru-share.exe" "$dir/"
printf '%s\r\n' '[NIRUShare]' "SERVERPORT=$wine_port" 'SERVERADDRESS=127.0.0.1' \
  "CLIENT=127.0.0.1:$linux_port;127.0.0.1:$exe_port" 'TYPE=TEXT;DIB;UNICODE TEXT' 'SAMETYPE=1' \
  'DENYCLIENT=1' 'HEADERTIMEOUT=5000' 'IDLETIMEOUT=10000' >"$dir/$(id -un).ini"

mkdir -p "$work/in"
"$peer" listen --port "$linux_port" --address 127.0.0.1 --type TEXT --type DIB --raw \
  --folder "$work/in" 2>"$work/listen.err" &
listener=$!
host_start "$bin/standin.exe" "$work"
host_run 'load C:\peer-share-test\NIRUShare.dll' startup

# Waits until the folder holds N files; prints the newest.
wait_files() { # folder, count
  for _ in $(seq 200); do
    [ "$(ls "$1" | wc -l)" -ge "$2" ] && { ls -d "$1"/* | sort | tail -n 1; return 0; }
    sleep 0.1
  done
  echo "no file $2 in $1" >&2
  return 1
}
received=0

echo "-- Linux to Wine: text typed in UTF-8 lands on the clipboard in code page 932"
printf '日本語 from Linux 〜' | "$peer" send "127.0.0.1:$wine_port" --utf8 || fail "send TEXT ($?)"
host_wait_clipboard 'TEXT (1), 21 bytes' || fail "the text did not reach the clipboard"
host_run 'expect-clipboard 日本語 from Linux ～'
grep -q 'expect-clipboard: ok' <<<"$host_said" || fail "clipboard text: $host_said"

echo "-- Wine to Linux: a copy in Wine reaches the peer, with its NUL"
# The echo guard keeps only the peer's own content from it: both copies go
# (the newest at least, which is the one checked).
host_run 'copy first copy in Wine' 'sleep 300' 'copy Wine から Linux へ'
newest=$(wait_files "$work/in" 1) || fail "nothing received"
for _ in $(seq 50); do
  newest=$(ls -d "$work/in"/* | sort | tail -n 1)
  [ "$(head -c 4 "$newest")" = "Wine" ] && break
  sleep 0.1
done
printf 'Wine から Linux へ\0' | iconv -f UTF-8 -t CP932 >"$work/expected"
cmp "$work/expected" "$newest" || fail "received text differs"
received=$(ls "$work/in" | wc -l)

echo "-- Linux to Wine and back: a DIB"
python3 - "$work/picture.dib" <<'PY'
import struct, sys
w, h = 16, 8
header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, w * h * 4, 2835, 2835, 0, 0)
pixels = bytes((x * 16) & 0xFF for x in range(w * h * 4))
open(sys.argv[1], "wb").write(header + pixels)
PY
# The echo guard keeps the content that came from the peer from it, however
# often the tool is called; from here on the host puts each entry back (as
# NIRU does when it puts an entry back), which is new content, and the
# calls below send that.
host_run 'own-clipboard 1'
"$peer" send "127.0.0.1:$wine_port" --type DIB "$work/picture.dib" || fail "send DIB ($?)"
host_wait_clipboard 'DIB (8), 552 bytes: #28000000100000000800' || fail "the DIB did not reach the clipboard"
host_run 'sync' 'call clipbord_share added'
newest=$(wait_files "$work/in" $((received + 1))) || fail "no DIB came back"
case $newest in *-DIB.dib) ;; *) fail "expected a DIB, got $newest" ;; esac
cmp "$work/picture.dib" "$newest" || fail "the DIB came back changed"
received=$(ls "$work/in" | wc -l)

echo "-- Linux to Wine and back: 8 MiB of text"
python3 -c '
import sys
line = b"0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"
sys.stdout.buffer.write((line * (8 * 1024 * 1024 // len(line) + 1))[: 8 * 1024 * 1024])' >"$work/large.txt"
"$peer" send "127.0.0.1:$wine_port" "$work/large.txt" || fail "send large ($?)"
host_wait_clipboard 'TEXT (1), 8388609 bytes' || fail "the large text did not reach the clipboard"
host_run 'sync' 'call clipbord_share added'
newest=$(wait_files "$work/in" $((received + 1))) || fail "the large text did not come back"
for _ in $(seq 100); do [ "$(stat -c %s "$newest")" -ge 8388609 ] && break; sleep 0.1; done
{ cat "$work/large.txt"; printf '\0'; } | cmp - "$newest" || fail "the large text came back changed"
received=$(ls "$work/in" | wc -l)

echo "-- Linux to Wine: UNICODE TEXT from UTF-8, beyond what Shift_JIS holds"
printf '\xef\xbb\xbf한국어 😀' | "$peer" send "127.0.0.1:$wine_port" --utf8 --type "UNICODE TEXT" ||
  fail "send UNICODE TEXT ($?)"
host_wait_clipboard 'UNICODE TEXT (13), 14 bytes: u"한국어 😀"' ||
  fail "the UNICODE TEXT did not reach the clipboard"

echo "-- The Windows build: niru-share.exe sends from the prefix and receives there"
printf 'sent by niru-share.exe' >"$dir/note.txt"
"$wine_run" "$dir/niru-share.exe" send "127.0.0.1:$wine_port" \
  'C:\peer-share-test\note.txt' || fail "niru-share.exe send ($?)"
host_wait_clipboard 'TEXT (1), 23 bytes: "sent by niru-share.exe"' || fail "niru-share.exe's text did not arrive"
# Names already taken in the folder are passed over, never opened.
printf 'old' >"$dir/in/000001-TEXT.txt"
mkdir "$dir/in/000002-TEXT.txt"
"$wine_run" "$dir/niru-share.exe" listen --port "$exe_port" --address 127.0.0.1 \
  --count 1 --folder 'C:\peer-share-test\in' 2>"$work/exe-listen.err" &
exe_listener=$!
for _ in $(seq 100); do grep -q listening "$work/exe-listen.err" 2>/dev/null && break; sleep 0.1; done
host_run 'copy to the Windows peer' 'sleep 300' 'copy to the Windows peer again'
for _ in $(seq 100); do kill -0 "$exe_listener" 2>/dev/null || break; sleep 0.1; done
wait "$exe_listener" || fail "niru-share.exe listen ended with $?"
exe_listener=
got=$(cat "$dir/in/000003-TEXT.txt" 2>/dev/null || true)
case $got in "to the Windows peer"*) ;; *) fail "niru-share.exe received '$got' ($(ls "$dir/in"))" ;; esac
[ "$(cat "$dir/in/000001-TEXT.txt")" = old ] || fail "niru-share.exe wrote over an existing file"

echo "-- The Windows build: NIRU_SHARE_PASSPHRASE is not passed on to --exec commands"
env_port=$(free_port)
NIRU_SHARE_PASSPHRASE=open-sesame-1234 "$wine_run" "$dir/niru-share.exe" listen \
  --port "$env_port" --count 1 --exec 'set > C:\peer-share-test\env.txt' 2>"$work/exe-env.err" &
exe_listener=$!
for _ in $(seq 100); do grep -q listening "$work/exe-env.err" 2>/dev/null && break; sleep 0.1; done
printf 'sealed for niru-share.exe' | NIRU_SHARE_PASSPHRASE=open-sesame-1234 "$peer" send \
  "127.0.0.1:$env_port" || fail "the sealed send to niru-share.exe ($?)"
for _ in $(seq 100); do kill -0 "$exe_listener" 2>/dev/null || break; sleep 0.1; done
wait "$exe_listener" || fail "niru-share.exe listen --exec ended with $?: $(cat "$work/exe-env.err")"
exe_listener=
grep -qi '^path=' "$dir/env.txt" || fail "the command's environment was not listed: $(cat "$dir/env.txt")"
if grep -qi 'NIRU_SHARE_PASSPHRASE\|open-sesame' "$dir/env.txt"; then
  fail "niru-share.exe's --exec command saw the passphrase"
fi

echo "-- Exit statuses: nobody listening, a refused character"
status=0
printf 'x' | "$peer" send "127.0.0.1:$exe_port" || status=$?
[ "$status" = 4 ] || fail "send to a closed port: expected 4, got $status"
status=0
"$wine_run" "$dir/niru-share.exe" send "127.0.0.1:$exe_port" \
  'C:\peer-share-test\note.txt' 2>"$work/err" || status=$?
[ "$status" = 4 ] || fail "niru-share.exe send to a closed port: expected 4, got $status"
grep -q 'connection refused' "$work/err" || fail "niru-share.exe's message: $(cat "$work/err")"
# A long has 32 bits here: 4294967301 would wrap to 5 if it were not
# refused digit by digit. (The time-outs keep a listener that starts by
# mistake from holding the test.)
status=0
timeout 30 "$wine_run" "$dir/niru-share.exe" listen --count 4294967301 --port x \
  2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "niru-share.exe --count past a long: expected 2, got $status"
grep -q -- '--count needs a number' "$work/err" || fail "niru-share.exe's message: $(cat "$work/err")"
status=0
timeout 30 "$wine_run" "$dir/niru-share.exe" listen --folder 'C:\peer-share-test\nowhere' \
  2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "niru-share.exe --folder missing: expected 2, got $status"
grep -qF -- '--folder C:\peer-share-test\nowhere: no such folder' "$work/err" ||
  fail "niru-share.exe's message: $(cat "$work/err")"
status=0
timeout 30 "$wine_run" "$dir/niru-share.exe" listen --folder 'C:\peer-share-test\note.txt' \
  2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "niru-share.exe --folder a file: expected 2, got $status"
status=0
printf '♥' | "$peer" send "127.0.0.1:$wine_port" --utf8 2>"$work/err" || status=$?
[ "$status" = 3 ] || fail "unmappable text: expected 3, got $status"
grep -q "code page 932 cannot hold, line 1: '♥' (U+2665)" "$work/err" || fail "message: $(cat "$work/err")"

host_finish || fail "the host ended with $?"
if [ "$failures" -gt 0 ]; then
  echo "--- niru-share listen said:" >&2
  cat "$work/listen.err" >&2
  exit 1
fi
echo "all peer transfers passed"
