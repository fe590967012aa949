#!/usr/bin/env bash
# NIRUShare's tour: two simulated machines sharing their clipboards both
# ways, with the echo guard at work. Machine A is the tour's Wine prefix,
# machine B a second prefix with its own wineserver, clipboard and X
# display; each runs the stand-in host (standin.exe, fed line by line) with
# NIRUShare, and each is the other's only client, on loopback.
set -euo pipefail
top=${top:-$(cd "$(dirname "$0")/.." && pwd)}
bin=${NIRU_BIN:-$top/build/win32/bin}
: "${WINEPREFIX:?run by tools/demo.sh}"
prefix_a=$WINEPREFIX
prefix_b=$WINEPREFIX-share-b
user=$(id -un) # Wine reports the Unix user as the Windows user: the settings file's name

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port_a=$(free_port)
port_b=$(free_port)

# NIRUShare in a folder of its own on each machine, with its settings file.
setup_machine() { # prefix, own port, the other machine's port
  local dir=$1/drive_c/niru-share-demo
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$bin/NIRUShare.dll" "$dir/"
  printf '%s\r\n' '[NIRUShare]' "SERVERPORT=$2" 'SERVERADDRESS=127.0.0.1' \
    "CLIENT=127.0.0.1:$3" 'TYPE=TEXT' 'SAMETYPE=1' 'DENYCLIENT=1' >"$dir/$user.ini"
}
"$top/tools/wine-prefix.sh" "$prefix_b" >/dev/null
setup_machine "$prefix_a" "$port_a" "$port_b"
setup_machine "$prefix_b" "$port_b" "$port_a"

work=$(mktemp -d)
mkfifo "$work/a.in" "$work/b.in"
"$top/tools/wine-run.sh" "$bin/standin.exe" - <"$work/a.in" >"$work/a.out" 2>&1 &
host_a=$!
"$top/tests/peers/second_machine.sh" "$prefix_b" "$bin/standin.exe" - <"$work/b.in" \
  >"$work/b.out" 2>&1 &
host_b=$!
exec 3>"$work/a.in" 4>"$work/b.in"
# Closing their input ends the hosts (and B's display with them); only a
# host still running 10 s later is killed.
cleanup() {
  exec 3>&- 4>&- 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$host_a" 2>/dev/null || kill -0 "$host_b" 2>/dev/null || break
    sleep 0.1
  done
  kill "$host_a" "$host_b" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Sends script lines to one machine, waits (30 s at most) until it has run
# them, and shows what it printed, marked with the machine's name.
declare -A shown=([a]=0 [b]=0)
marker=0
on() { # a|b, script lines...
  local machine=$1 fd out
  shift
  [ "$machine" = a ] && fd=3 || fd=4
  out=$work/$machine.out
  marker=$((marker + 1))
  printf '%s\n' "$@" "echo @@$marker" >&"$fd"
  for _ in $(seq 300); do
    grep -q "^@@$marker\$" "$out" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q "^@@$marker\$" "$out"; then
    echo "machine ${machine^^} did not answer" >&2
    exit 1
  fi
  local lines
  lines=$(wc -l <"$out")
  sed -n "$((shown[$machine] + 1)),${lines}p" "$out" | sed -e '/^@@/d' -e "s/^/  [${machine^^}] /"
  shown[$machine]=$lines
}

echo "== NIRUShare: clipboard sharing between two machines"
echo "Two Wine prefixes stand for two machines: each has its own wineserver, clipboard"
echo "and display. A listens on 127.0.0.1:$port_a and sends to B; B listens on"
echo "127.0.0.1:$port_b and sends to A. TYPE=TEXT, SAMETYPE=1, DENYCLIENT=1: each"
echo "server lets in only its client list, here the other machine."
on a 'load C:\niru-share-demo\NIRUShare.dll' startup
on b 'load C:\niru-share-demo\NIRUShare.dll' startup

echo "-- A copy on A reaches B's clipboard and history"
on a 'copy Hello from machine A' history
# The request travels in the background; a moment, then B's host takes it up.
on b 'sleep 500' sync history clipboard

echo "-- The echo guard: B's new entry is not sent back to A"
echo "B's NIRUShare was called for that entry too, and its one client, A, is the"
echo "machine the contents came from: that very content is not sent to A. A's history"
echo "still holds the one entry:"
on a 'sleep 500' sync history 'expect-history "Hello from machine A"'

echo "-- B answers: B's copy reaches A"
on b 'copy Reply from machine B' history
on a 'sleep 500' sync history 'expect-history "Reply from machine B" "Hello from machine A"'
echo "A's NIRUShare kept B's content from B in turn, so B has no echo of its own copy:"
on b 'sleep 500' sync 'expect-history "Reply from machine B" "Hello from machine A"'

echo "-- The guard keeps only that content back: A's next copy goes to B again"
on a 'copy Second copy on A'
on b 'sleep 500' sync history \
  'expect-history "Second copy on A" "Reply from machine B" "Hello from machine A"'

echo "-- Both machines shut down (CALL_SHUTDOWN stops the server and every send)"
exec 3>&- 4>&-
status=0
for host in "$host_a" "$host_b"; do
  for _ in $(seq 300); do
    kill -0 "$host" 2>/dev/null || break
    sleep 0.1
  done
  wait "$host" || status=1
done
# What the hosts printed at the end (violations, if any), without the word
# of the second display going away.
for machine in a b; do
  sed -n "$((shown[$machine] + 1)),\$p" "$work/$machine.out" |
    sed -e '/^X connection to/d' -e "s/^/  [${machine^^}] /"
done
exit $status
