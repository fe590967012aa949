#!/usr/bin/env bash
# Sealed transfers between niru-share on Linux and NIRUShare under Wine,
# over loopback, with one passphrase: the peer's sealed text lands on the
# clipboard and a copy in Wine reaches the peer sealed; a relay that records
# the peer's sends finds neither the text nor its type in the sealed one
# (and both in an unsealed one); the peer with another passphrase or none
# is not heard, and a listening peer with another passphrase takes nothing;
# the command line refuses a passphrase.
# Usage: share_seal_peer_test.sh WIN32_BIN NATIVE_PEER   (WINEPREFIX, DISPLAY
# and NIRU_WINE_RUN set: tools/wine-lane.sh)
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
dir=$WINEPREFIX/drive_c/share-seal-peer-test
listener=
relay=
cleanup() {
  host_cleanup
  [ -n "$listener" ] && kill "$listener" 2>/dev/null || true
  [ -n "$relay" ] && kill "$relay" 2>/dev/null || true
  rm -rf "$work" "$dir"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

passphrase='a passphrase the group shares'
printf '%s\n' "$passphrase" >"$work/passphrase"
printf '%s\n' 'not the group passphrase' >"$work/other"
stored=$(printf '%s\n' "$passphrase" | "$wine_run" "$bin/share_seal_protect.exe" | tr -d '\r')
[ -n "$stored" ] || { echo "no protected passphrase" >&2; exit 1; }

wine_port=$(free_port)
linux_port=$(free_port)
rm -rf "$dir"
mkdir -p "$dir"
cp "$bin/NIRUShare.dll" "$dir/"
printf '%s\r\n' '[NIRUShare]' "SERVERPORT=$wine_port" 'SERVERADDRESS=127.0.0.1' \
  "CLIENT=127.0.0.1:$linux_port" 'TYPE=TEXT' 'SAMETYPE=1' 'DENYCLIENT=1' \
  "PASSPHRASE=$stored" >"$dir/$(id -un).ini"
grep -qF "$passphrase" "$dir/$(id -un).ini" && fail "the settings file holds the passphrase"

mkdir -p "$work/in"
NIRU_SHARE_PASSPHRASE=$passphrase "$peer" listen --port "$linux_port" --address 127.0.0.1 \
  --type TEXT --raw --folder "$work/in" 2>"$work/listen.err" &
listener=$!
host_start "$bin/standin.exe" "$work"
host_run 'load C:\share-seal-peer-test\NIRUShare.dll' startup

echo "-- Linux to Wine, sealed with the passphrase from the environment"
printf 'sealed from Linux' | NIRU_SHARE_PASSPHRASE=$passphrase "$peer" send "127.0.0.1:$wine_port" ||
  fail "sealed send ($?)"
host_wait_clipboard '"sealed from Linux' || fail "the sealed text did not reach the clipboard"

# relay PORT TARGET FILE: passes one connection on to TARGET and writes what
# the sender sent into FILE once the target has closed it (judged it), before
# the sender's connection is closed: when the send returns, FILE is there.
start_relay() {
  rm -f "$3" "$3.ready"
  python3 - "$@" <<'PY' &
import socket, sys
port, target, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
listening = socket.socket()
listening.bind(("127.0.0.1", port))
listening.listen(1)
open(out + ".ready", "w").close()
incoming, _ = listening.accept()
outgoing = socket.create_connection(("127.0.0.1", target))
data = b""
while True:
    piece = incoming.recv(65536)
    if not piece:
        break
    data += piece
    try:
        outgoing.sendall(piece)
    except OSError:
        pass
try:
    outgoing.shutdown(socket.SHUT_WR)
    while outgoing.recv(65536):
        pass
except OSError:
    pass
outgoing.close()
with open(out, "wb") as recorded:
    recorded.write(data)
incoming.close()
PY
  relay=$!
  for _ in $(seq 100); do [ -e "$3.ready" ] && return 0; sleep 0.1; done
  return 1
}

echo "-- Recorded on the way: a sealed send shows neither its text nor its type"
relay_port=$(free_port)
start_relay "$relay_port" "$wine_port" "$work/sealed.rec" || fail "the relay did not start"
printf 'recorded secret from Linux' |
  NIRU_SHARE_PASSPHRASE=$passphrase "$peer" send "127.0.0.1:$relay_port" || fail "relayed sealed send ($?)"
wait "$relay" 2>/dev/null || true
relay=
host_wait_clipboard '"recorded secret from Linux' || fail "the relayed sealed text did not reach the clipboard"
[ -s "$work/sealed.rec" ] || fail "nothing was recorded"
grep -qaF 'Clipboard-type: NIRUShare-Sealed' "$work/sealed.rec" || fail "the header's type is not the sealed one"
grep -qaF 'recorded secret' "$work/sealed.rec" && fail "the sealed send's text is on the wire"
grep -qaF 'TEXT' "$work/sealed.rec" && fail "the sealed send's type is on the wire"
echo "-- and an unsealed one shows both (so the check above can see them)"
start_relay "$relay_port" "$wine_port" "$work/plain.rec" || fail "the relay did not start"
printf 'recorded plain from Linux' |
  env -u NIRU_SHARE_PASSPHRASE "$peer" send "127.0.0.1:$relay_port" || fail "relayed unsealed send ($?)"
wait "$relay" 2>/dev/null || true
relay=
grep -qaF 'Clipboard-type: TEXT' "$work/plain.rec" || fail "the unsealed send's type is not in the recording"
grep -qaF 'recorded plain from Linux' "$work/plain.rec" || fail "the unsealed send's text is not in the recording"
host_clipboard_has 'recorded plain' && fail "the unsealed send was taken"

echo "-- Wine to Linux: a copy goes out sealed and the peer opens it"
# The echo guard skips the peer once after its own transfer.
host_run 'copy first copy in Wine' 'sleep 300' 'copy sealed from Wine'
for _ in $(seq 100); do
  grep -l 'sealed from Wine' "$work/in"/* >/dev/null 2>&1 && break
  sleep 0.1
done
grep -l 'sealed from Wine' "$work/in"/* >/dev/null 2>&1 || fail "the peer did not receive the copy"

echo "-- Not heard: another passphrase (from a file), no passphrase"
printf 'wrong passphrase' | "$peer" send "127.0.0.1:$wine_port" --passphrase-file "$work/other" ||
  fail "send with another passphrase ($?)"
printf 'not sealed' | env -u NIRU_SHARE_PASSPHRASE "$peer" send "127.0.0.1:$wine_port" ||
  fail "unsealed send ($?)"
# Each send ended when the server closed the connection: both are judged.
host_clipboard_has 'wrong passphrase' && fail "a transfer sealed with another passphrase was taken"
host_clipboard_has 'not sealed' && fail "an unsealed transfer was taken"
host_clipboard_has '"sealed from Wine' || fail "the clipboard changed: $host_said"

echo "-- A listening peer with another passphrase takes nothing"
kill "$listener" 2>/dev/null || true
wait "$listener" 2>/dev/null || true
rm -f "$work/in"/*
"$peer" listen --port "$linux_port" --address 127.0.0.1 --type TEXT --raw --count 1 \
  --folder "$work/in" --passphrase-file "$work/other" 2>"$work/listen-other.err" &
listener=$!
for _ in $(seq 100); do grep -q listening "$work/listen-other.err" 2>/dev/null && break; sleep 0.1; done
host_run 'copy for the wrong listener'
for _ in $(seq 100); do grep -q 'dropped a request' "$work/listen-other.err" && break; sleep 0.1; done
grep -q 'not sealed with this passphrase' "$work/listen-other.err" ||
  fail "the listener did not refuse: $(cat "$work/listen-other.err")"
[ -z "$(ls "$work/in")" ] || fail "the listener with another passphrase wrote a body"
kill "$listener" 2>/dev/null || true
listener=

echo "-- niru-share for Windows reads a passphrase from the environment as UTF-8"
# NIRUShare keeps a passphrase as UTF-8; read in the ANSI code page, a
# passphrase with Japanese characters would seal with other bytes.
printf '%s\n' '合言葉 テスト' >"$work/japanese"
win_port=$(free_port)
NIRU_SHARE_PASSPHRASE='合言葉 テスト' "$wine_run" "$bin/niru-share.exe" listen \
  --port "$win_port" --address 127.0.0.1 --count 1 >"$work/win-in" 2>"$work/win-listen.err" &
listener=$!
for _ in $(seq 200); do grep -q listening "$work/win-listen.err" 2>/dev/null && break; sleep 0.1; done
printf 'sealed with a Japanese passphrase' |
  "$peer" send "127.0.0.1:$win_port" --passphrase-file "$work/japanese" || fail "send to niru-share.exe ($?)"
# A listener that refused the transfer waits on: it is given 20 s.
for _ in $(seq 200); do grep -q 'sealed with a Japanese' "$work/win-in" && break; sleep 0.1; done
kill "$listener" 2>/dev/null || true
wait "$listener" 2>/dev/null || true
listener=
grep -q 'sealed with a Japanese passphrase' "$work/win-in" ||
  fail "niru-share.exe did not open it: $(cat "$work/win-listen.err")"

echo "-- The command line never takes a passphrase"
status=0
printf 'x' | "$peer" send "127.0.0.1:$wine_port" --passphrase "$passphrase" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "--passphrase: expected exit 2, got $status"
grep -q 'never taken on the command line' "$work/err" || fail "message: $(cat "$work/err")"

host_finish || fail "the host ended with $?"
if [ "$failures" -gt 0 ]; then
  cat "$work/listen.err" >&2 || true
  exit 1
fi
echo "all sealed peer transfers passed"
