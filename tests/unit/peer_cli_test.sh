#!/usr/bin/env bash
# niru-share as a script uses it (the Linux build, over loopback): exit
# statuses and messages of bad command lines, --help and --version, a send
# to a listener that writes to a command, to standard output and to a
# folder, UTF-8 both ways, a port in use, and the progress line on a
# terminal; the end of a send against receivers that reset or close, links
# in the folder, the folder checked at the start, the passphrase kept from
# --exec commands, UNICODE TEXT with --utf8, accepts while descriptors run
# out, and what a terminal is shown.
# Usage: peer_cli_test.sh NIRU_SHARE VERSION_FILE
set -uo pipefail
peer=$1
version=$(head -n 1 "$2")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Command lines, the exit status and a part of the message on standard error.
check() { # status, message part, arguments...
  local want=$1 part=$2 got=0
  shift 2
  "$peer" "$@" </dev/null >"$work/out" 2>"$work/err" || got=$?
  [ "$got" = "$want" ] || fail "niru-share $*: expected status $want, got $got"
  grep -qF -- "$part" "$work/err" || fail "niru-share $*: expected '$part' in: $(cat "$work/err")"
}
closed=$(free_port)
check 2 "unknown command 'push'" push
check 2 "Try 'niru-share --help'." send
check 2 "--port needs a number" listen --port x
check 2 "--type BITMAP: a handle format cannot travel" send 127.0.0.1 --type BITMAP
check 2 "--utf8 is for TEXT, OEM TEXT and UNICODE TEXT, not DIB" send 127.0.0.1 --type DIB --utf8
check 2 "--allow nowhere.invalid: no such host" listen --allow nowhere.invalid
check 3 "cannot open $work/missing" send 127.0.0.1 "$work/missing"
check 4 "nowhere.invalid: no such host" send nowhere.invalid
check 4 "cannot connect to 127.0.0.1 port $closed" send "127.0.0.1:$closed"

check 2 "--folder $work/nowhere: no such folder" listen --folder "$work/nowhere"
printf 'x' >"$work/plain-file"
check 2 "--folder $work/plain-file: not a folder" listen --folder "$work/plain-file"
if [ -d /sys ]; then check 2 "--folder /sys: no file can be made in it" listen --folder /sys; fi
check 2 "too many arguments" send 127.0.0.1 a.txt Secret-Word
if grep -q Secret "$work/err"; then fail "a stray argument is repeated: $(cat "$work/err")"; fi
check 2 "listen takes no arguments" listen Secret-Word
if grep -q Secret "$work/err"; then fail "a stray argument is repeated: $(cat "$work/err")"; fi

"$peer" --help >"$work/help" || fail "--help status"
if grep -q 'PASSPHRASE\]' "$work/help"; then fail "--help shows a PASSPHRASE argument"; fi
[ "$(grep -c '\[--passphrase-file FILE | --passphrase-prompt\]' "$work/help")" = 3 ] ||
  fail "--help does not show the passphrase options in each usage (send, listen, discover)"
grep -q '^Usage: niru-share send HOST\[:PORT\]' "$work/help" || fail "--help text"
grep -q 'Exit status: 0 success' "$work/help" || fail "--help lists the exit statuses"
[ "$("$peer" --version)" = "niru-share $version" ] || fail "--version"

# A listener; waits for its "listening" line.
start_listener() { # log file, arguments...
  local log=$1
  shift
  "$peer" listen --header-timeout 2000 --idle-timeout 2000 "$@" 2>"$log" &
  pids+=($!)
  for _ in $(seq 100); do grep -q listening "$log" 2>/dev/null && return 0; sleep 0.05; done
  fail "the listener did not start: $(cat "$log")"
}

echo "-- to a command, UTF-8 both ways"
port=$(free_port)
start_listener "$work/exec.log" --port "$port" --count 2 --utf8 --exec "cat >>'$work/exec.out'"
printf 'こんにちは〜\n' | "$peer" send "127.0.0.1:$port" --utf8 || fail "send 1"
printf 'plain' | "$peer" send "127.0.0.1:$port" || fail "send 2"
wait "${pids[-1]}" || fail "the --count 2 listener ended with $?"
printf 'こんにちは～\nplain' | cmp - "$work/exec.out" || fail "the command received: $(xxd "$work/exec.out")"

echo "-- to standard output, raw, and the port in use"
port=$(free_port)
"$peer" listen --port "$port" --count 1 --raw >"$work/stdout.out" 2>"$work/stdout.log" &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/stdout.log" 2>/dev/null && break; sleep 0.05; done
check 4 "cannot listen on port $port" listen --port "$port"
printf 'abc' | "$peer" send "127.0.0.1:$port" || fail "send raw"
wait "${pids[-1]}" || fail "the raw listener ended with $?"
printf 'abc\0' | cmp - "$work/stdout.out" || fail "raw output: $(xxd "$work/stdout.out")"

echo "-- to a folder, never over an existing file; a refused type is logged"
port=$(free_port)
mkdir "$work/in"
printf 'old' >"$work/in/000001-TEXT.txt"
start_listener "$work/folder.log" --port "$port" --count 1 --type TEXT --folder "$work/in"
printf 'x' | "$peer" send "127.0.0.1:$port" --type "Rich Text Format" || fail "send refused type"
printf 'new' | "$peer" send "127.0.0.1:$port" || fail "send to folder"
wait "${pids[-1]}" || fail "the folder listener ended with $?"
[ "$(cat "$work/in/000001-TEXT.txt")" = old ] || fail "an existing file was overwritten"
[ "$(cat "$work/in/000002-TEXT.txt")" = new ] || fail "the new file: $(ls "$work/in")"
grep -q 'dropped a request from 127.0.0.1: type not accepted' "$work/folder.log" ||
  fail "the refused type is not logged: $(cat "$work/folder.log")"

echo "-- a silent peer does not hold the listener"
port=$(free_port)
"$peer" listen --port "$port" --count 1 --header-timeout 60000 >"$work/silent.out" \
  2>"$work/silent.log" &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/silent.log" 2>/dev/null && break; sleep 0.05; done
python3 -c 'import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
time.sleep(30)' "$port" &
pids+=($!)
sleep 0.3
printf 'beside the silent one' | timeout 15 "$peer" send "127.0.0.1:$port" ||
  fail "the send beside a silent peer ended with $?"
wait "${pids[-2]}" || fail "the listener beside a silent peer ended with $?"
[ "$(cat "$work/silent.out")" = "beside the silent one" ] || fail "beside the silent peer: $(cat "$work/silent.out")"

echo "-- the end of a send: a reset after the last byte is a failure, a close after the end is not"
# A receiver of its own: reads the whole request, then resets (SO_LINGER 0)
# or reads to the end of the stream and closes.
raw_receiver() { # port, reset|close, log
  python3 - "$1" "$2" >"$3" 2>&1 <<'PY' &
import socket, struct, sys
port, mode = int(sys.argv[1]), sys.argv[2]
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(1)
print("ready", flush=True)
c, _ = s.accept()
data = b""
while b"\r\n\r\n" not in data:
    data += c.recv(65536)
head, body = data.split(b"\r\n\r\n", 1)
length = [l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length: ")][0]
while len(body) < int(length[16:]):
    body += c.recv(65536)
if mode == "reset":
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
else:
    while c.recv(65536):
        pass
c.close()
print("done", flush=True)
PY
  pids+=($!)
  for _ in $(seq 100); do grep -q ready "$3" 2>/dev/null && return 0; sleep 0.05; done
  fail "the raw receiver did not start: $(cat "$3")"
}
for mode in reset close; do
  port=$(free_port)
  raw_receiver "$port" "$mode" "$work/raw-$mode.log"
  got=0
  printf 'every byte goes' | "$peer" send "127.0.0.1:$port" 2>"$work/err" || got=$?
  want=0
  [ "$mode" = reset ] && want=1
  [ "$got" = "$want" ] || fail "send to a receiver that ends with $mode: expected $want, got $got ($(cat "$work/err"))"
  wait "${pids[-1]}"
done
port=$(free_port)
raw_receiver "$port" reset "$work/raw-again.log"
printf 'x' | "$peer" send "127.0.0.1:$port" 2>"$work/err"
grep -q 'reset the connection without reading the whole transfer' "$work/err" ||
  fail "the reset is not told: $(cat "$work/err")"
wait "${pids[-1]}"

echo "-- a folder where a link stands in the way"
port=$(free_port)
mkdir "$work/linked"
printf 'outside' >"$work/outside"
ln -s "$work/outside" "$work/linked/000001-TEXT.txt"
ln -s "$work/made-through-a-link" "$work/linked/000002-TEXT.txt"
start_listener "$work/linked.log" --port "$port" --count 1 --folder "$work/linked"
printf 'new' | "$peer" send "127.0.0.1:$port" || fail "send to the folder with links"
wait "${pids[-1]}" || fail "the folder listener with links ended with $?"
[ "$(cat "$work/outside")" = outside ] || fail "a link was written through"
[ ! -e "$work/made-through-a-link" ] || fail "a dangling link was followed"
[ "$(cat "$work/linked/000003-TEXT.txt")" = new ] || fail "the new file: $(ls -l "$work/linked")"

echo "-- NIRU_SHARE_PASSPHRASE is not passed on to --exec commands"
port=$(free_port)
NIRU_SHARE_PASSPHRASE=open-sesame-1234 "$peer" listen --port "$port" --count 1 \
  --header-timeout 5000 --idle-timeout 5000 \
  --exec "env >'$work/exec-env.out'; cat >'$work/sealed.out'" 2>"$work/sealed.log" &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/sealed.log" 2>/dev/null && break; sleep 0.05; done
if tr '\0' '\n' <"/proc/${pids[-1]}/environ" | grep -q open-sesame; then
  fail "the passphrase is still in the listener's environment block"
fi
printf 'sealed text' | NIRU_SHARE_PASSPHRASE=open-sesame-1234 "$peer" send "127.0.0.1:$port" ||
  fail "the sealed send ended with $?"
wait "${pids[-1]}" || fail "the sealed listener ended with $?: $(cat "$work/sealed.log")"
[ "$(cat "$work/sealed.out")" = "sealed text" ] || fail "the sealed text: $(cat "$work/sealed.log")"
grep -q '^PATH=' "$work/exec-env.out" || fail "the command saw no environment"
if grep -q 'NIRU_SHARE_PASSPHRASE\|open-sesame' "$work/exec-env.out"; then
  fail "the --exec command saw the passphrase"
fi

echo "-- UNICODE TEXT from and to UTF-8, the mark dropped"
port=$(free_port)
"$peer" listen --port "$port" --count 1 --raw --type "UNICODE TEXT" >"$work/utf16.out" \
  2>"$work/utf16.log" &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/utf16.log" 2>/dev/null && break; sleep 0.05; done
printf '\xef\xbb\xbf\xc3\xa9\xf0\x9f\x98\x80' |
  "$peer" send "127.0.0.1:$port" --utf8 --type "UNICODE TEXT" || fail "send UNICODE TEXT"
wait "${pids[-1]}" || fail "the UNICODE TEXT listener ended with $?"
printf '\xe9\x00\x3d\xd8\x00\xde\x00\x00' | cmp - "$work/utf16.out" ||
  fail "UNICODE TEXT on the wire: $(xxd "$work/utf16.out")"
port=$(free_port)
start_listener "$work/utf8.log" --port "$port" --count 1 --utf8 --type "UNICODE TEXT" \
  --exec "cat >'$work/utf8.out'"
"$peer" send "127.0.0.1:$port" --type "UNICODE TEXT" "$work/utf16.out" || fail "send UTF-16LE"
wait "${pids[-1]}" || fail "the --utf8 UNICODE TEXT listener ended with $?"
printf '\xc3\xa9\xf0\x9f\x98\x80' | cmp - "$work/utf8.out" ||
  fail "UNICODE TEXT as UTF-8: $(xxd "$work/utf8.out")"

echo "-- out of descriptors for a moment: listen waits, then serves"
port=$(free_port)
# Descriptors 0 to 2, the listener, and two more: two silent peers take
# them, and the third connection cannot be accepted until the header
# deadline has dropped them.
python3 - "$peer" "$port" "$work/fd.out" "$work/fd.log" <<'PY' &
import resource, subprocess, sys
peer, port, out, log = sys.argv[1:5]
def limit():
    resource.setrlimit(resource.RLIMIT_NOFILE, (6, 6))
with open(out, "wb") as o, open(log, "wb") as e:
    sys.exit(subprocess.call([peer, "listen", "--port", port, "--count", "1",
                              "--header-timeout", "1500"],
                             stdin=subprocess.DEVNULL, stdout=o, stderr=e,
                             close_fds=True, preexec_fn=limit))
PY
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/fd.log" 2>/dev/null && break; sleep 0.05; done
python3 -c 'import socket, sys, time
held = [socket.create_connection(("127.0.0.1", int(sys.argv[1]))) for _ in range(2)]
time.sleep(6)' "$port" &
pids+=($!)
sleep 0.3
printf 'after the silent ones' | timeout 15 "$peer" send "127.0.0.1:$port" ||
  fail "the send while descriptors ran out ended with $?"
wait "${pids[-2]}" || fail "listen ended with $? when descriptors ran out: $(cat "$work/fd.log")"
[ "$(cat "$work/fd.out")" = "after the silent ones" ] || fail "out of descriptors: $(cat "$work/fd.log")"

echo "-- the progress line on a terminal"
if command -v script >/dev/null; then
  port=$(free_port)
  start_listener "$work/large.log" --port "$port" --count 2 --type DIB --folder "$work"
  head -c $((3 * 1024 * 1024)) /dev/zero >"$work/large.dib"
  script -qec "'$peer' send 127.0.0.1:$port --type DIB '$work/large.dib'" /dev/null \
    >"$work/tty.out" 2>&1 || fail "send on a terminal"
  grep -q 'sent 3.0 MiB of 3.0 MiB (100%)' "$work/tty.out" || fail "no progress line: $(cat -v "$work/tty.out")"
  "$peer" send "127.0.0.1:$port" --type DIB "$work/large.dib" 2>"$work/err" ||
    fail "send without a terminal"
  if grep -q 'sent ' "$work/err"; then fail "a progress line without a terminal"; fi
  wait "${pids[-1]}" || fail "the large listener ended with $?"
  [ "$(ls "$work"/*-DIB.dib | wc -l)" = 2 ] || fail "two large bodies expected"
fi

echo "-- the passphrase asked for on the terminal"
if command -v script >/dev/null; then
  port=$(free_port)
  NIRU_SHARE_PASSPHRASE=typed-on-the-terminal "$peer" listen --port "$port" --count 1 \
    >"$work/prompted.out" 2>"$work/prompted.log" &
  pids+=($!)
  for _ in $(seq 100); do grep -q listening "$work/prompted.log" 2>/dev/null && break; sleep 0.05; done
  mkfifo "$work/keys"
  printf 'sealed after the prompt' >"$work/prompted.txt"
  script -qfec "'$peer' send 127.0.0.1:$port --passphrase-prompt '$work/prompted.txt'" /dev/null \
    <"$work/keys" >"$work/prompt.tty" 2>&1 &
  pids+=($!)
  exec 3>"$work/keys"
  for _ in $(seq 100); do grep -q 'Passphrase: ' "$work/prompt.tty" 2>/dev/null && break; sleep 0.05; done
  printf 'typed-on-the-terminal\n' >&3
  wait "${pids[-1]}" || fail "send --passphrase-prompt ended with $?: $(cat -v "$work/prompt.tty")"
  exec 3>&-
  wait "${pids[-2]}" || fail "the listener for the prompted send ended with $?"
  [ "$(cat "$work/prompted.out")" = "sealed after the prompt" ] ||
    fail "the prompted passphrase: $(cat "$work/prompted.log")"
  if grep -q typed-on "$work/prompt.tty"; then fail "the passphrase was echoed"; fi
fi

echo "-- a text shown on a terminal cannot drive it"
if command -v script >/dev/null; then
  for raw in "" --raw; do
    port=$(free_port)
    script -qfec "'$peer' listen --port $port --count 1 $raw" /dev/null >"$work/tty-listen.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q listening "$work/tty-listen.out" 2>/dev/null && break; sleep 0.05; done
    printf 'a\033]0;title\007b\rc\r\nd' | "$peer" send "127.0.0.1:$port" || fail "send to a terminal"
    wait "${pids[-1]}" || fail "the terminal listener ended with $?"
    if [ -z "$raw" ]; then
      grep -qF 'a\x1B]0;title\x07b\x0Dc' "$work/tty-listen.out" ||
        fail "not escaped on a terminal: $(cat -v "$work/tty-listen.out")"
      if grep -q $'\033]0;' "$work/tty-listen.out"; then fail "an escape reached the terminal"; fi
    else
      grep -q $'a\033]0;title\007b' "$work/tty-listen.out" ||
        fail "--raw is not byte for byte on a terminal: $(cat -v "$work/tty-listen.out")"
    fi
  done
fi

[ "$failures" = 0 ] || exit 1
echo "all command-line checks passed"
