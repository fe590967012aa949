#!/usr/bin/env bash
# niru-share as a script uses it (the Linux build, over loopback): exit
# statuses and messages of bad command lines, --help and --version, a send
# to a listener that writes to a command, to standard output and to a
# folder, UTF-8 both ways, a port in use, and the progress line on a
# terminal.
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
check 2 "--utf8 is for TEXT and OEM TEXT, not DIB" send 127.0.0.1 --type DIB --utf8
check 2 "--allow nowhere.invalid: no such host" listen --allow nowhere.invalid
check 3 "cannot open $work/missing" send 127.0.0.1 "$work/missing"
check 4 "nowhere.invalid: no such host" send nowhere.invalid
check 4 "cannot connect to 127.0.0.1 port $closed" send "127.0.0.1:$closed"

"$peer" --help >"$work/help" || fail "--help status"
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

[ "$failures" = 0 ] || exit 1
echo "all command-line checks passed"
