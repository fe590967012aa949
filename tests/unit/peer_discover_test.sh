#!/usr/bin/env bash
# niru-share discover against small members of a group (peer_discover_member,
# and tests/peers/announce_member.py written from docs/protocol.md alone),
# in a network namespace of the test's own: only its loopback, with multicast
# on, so that nothing leaves it. The members with the passphrase are listed,
# once each; one of another passphrase is not (and is found by its own
# passphrase alone); a member's answer sent again, from its address or from
# another, lists nobody more; answers recorded a minute ago or stamped ahead
# add nobody; without a passphrase discover refuses to run.
# Usage: peer_discover_test.sh [--wine] NIRU_SHARE PEER_DISCOVER_MEMBER
# With --wine, NIRU_SHARE is niru-share.exe, run under Wine (WINEPREFIX set)
# inside the namespace, with longer waits: its key derivations are slower.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
wine=0
if [ "${1:-}" = --wine ]; then
  wine=1
  shift
fi
peer=$1
member=$2
run_peer() {
  if [ "$wine" = 1 ]; then "${NIRU_WINE_RUN:?NIRU_WINE_RUN must name tools/wine-run.sh}" "$peer" "$@"; else "$peer" "$@"; fi
}
# Milliseconds of each discover run. Every member derives a key for
# discover's new salt before it answers, and discover one for each member's:
# on two cores busy with the rest of the test command (sanitizers on) that
# took more than 1.5 s, so the runs that must hear everyone are generous.
long=6000 short=500
if [ "$wine" = 1 ]; then long=10000 short=2000; fi
if [ "${NIRU_DISCOVER_NAMESPACE:-}" != 1 ]; then
  export NIRU_DISCOVER_NAMESPACE=1
  [ "$wine" = 1 ] && set -- --wine "$@"
  if [ "$(id -u)" = 0 ]; then exec unshare -n "$0" "$@"; fi
  exec unshare -rn "$0" "$@"
fi

# Inside the namespace: it must hold the loopback alone.
links=$(ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ')
if [ "$links" != "lo " ]; then
  echo "FAILED: not in a namespace of the test's own (links: $links)" >&2
  exit 1
fi
ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || {
  echo "FAILED: cannot set up the namespace's loopback" >&2
  exit 1
}

work=$(mktemp -d)
pids=()
server=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  # Ended before the namespace goes, so that no later Wine program of the
  # prefix outside it connects to a server in here.
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
  fi
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# Wine's sockets are made by the prefix's wineserver, in the network
# namespace the server runs in: a server left running outside (from the
# test before) would send the query out of this namespace. So the prefix's
# server is ended as tools/wine-prefix.sh does, and one is started in here;
# discover runs only once it is known to be this namespace's.
if [ "$wine" = 1 ]; then
  : "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
  timeout 30 wineserver -w 2>/dev/null || { wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; }
  wineserver -f -p &
  server=$!
  sleep 0.5
  if ! kill -0 "$server" 2>/dev/null ||
    [ "$(readlink "/proc/$server/ns/net")" != "$(readlink /proc/self/ns/net)" ]; then
    server=
    echo "FAILED: the prefix's wineserver does not run in this namespace" >&2
    exit 1
  fi
fi

start_program() { # program, log name, passphrase, arguments...
  local program=$1 log=$work/$2.log passphrase=$3
  shift 3
  NIRU_SHARE_PASSPHRASE=$passphrase "$program" --seconds 60 "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q ready "$log" 2>/dev/null && return 0; sleep 0.05; done
  fail "member $*: did not start: $(cat "$log")"
}
start_member() { start_program "$member" "$@"; }
start_member alpha "group passphrase" --from 127.0.0.2 --port 10001 --name alpha
start_member beta "group passphrase" --from 127.0.0.3 --port 10002 --name "beta desk" \
  --mode replay --replay-from 127.0.0.5
start_member gamma "another passphrase" --from 127.0.0.4 --port 10003 --name gamma --mode blind
start_member delta "group passphrase" --from 127.0.0.6 --port 10004 --name delta --mode stale
# A member written from docs/protocol.md alone, in Python.
start_program "$top/tests/peers/announce_member.py" epsilon "group passphrase" \
  --from 127.0.0.7 --port 10005 --name epsilon
# The members' own start announcements pass between them first.
sleep 0.3

discover() { # passphrase, arguments...: status in $status, output in out and err
  local passphrase=$1
  shift
  status=0
  NIRU_SHARE_PASSPHRASE=$passphrase run_peer discover "$@" >"$work/out" 2>"$work/err" || status=$?
}

echo "-- the group's passphrase"
discover "group passphrase" --timeout "$long"
[ "$status" = 0 ] || fail "discover: status $status: $(cat "$work/err")"
expected=$'127.0.0.2:10001 alpha\n127.0.0.3:10002 beta desk\n127.0.0.7:10005 epsilon'
[ "$(cat "$work/out")" = "$expected" ] ||
  fail "discover listed: $(cat "$work/out") (expected alpha, beta and epsilon, once each)"
# Why the others were left out.
expect_err() { grep -qF -- "$1" "$work/err" || fail "expected '$1' in: $(cat "$work/err")"; }
expect_err "ignored a datagram from 127.0.0.4: does not open with this passphrase"
expect_err "ignored a datagram from 127.0.0.3: a replay of an earlier announcement"
expect_err "ignored a datagram from 127.0.0.5: a replay of an earlier announcement"
expect_err "ignored a datagram from 127.0.0.6: a replay of an earlier announcement, or one recorded before this run"
expect_err "ignored a datagram from 127.0.0.6: sealed too long ago or too far ahead"
# Two more copies per query (a run of 2 s or more sends its query twice).
[ "$(grep -c 'from 127.0.0.3: a replay' "$work/err")" -ge 2 ] ||
  fail "beta's two copies: $(cat "$work/err")"

echo "-- another passphrase finds only its own member"
printf 'another passphrase\n' >"$work/pass"
discover "" --passphrase-file "$work/pass" --timeout "$long"
[ "$status" = 0 ] || fail "discover with the other passphrase: status $status: $(cat "$work/err")"
[ "$(cat "$work/out")" = "127.0.0.4:10003 gamma" ] || fail "the other group: $(cat "$work/out")"

echo "-- a passphrase nobody has"
discover "nobody's passphrase" --timeout "$short"
[ "$status" = 1 ] || fail "nobody answers: status $status"
[ ! -s "$work/out" ] || fail "nobody answers, yet listed: $(cat "$work/out")"
expect_err "no member answered within $short ms"

echo "-- without a passphrase"
status=0
unset NIRU_SHARE_PASSPHRASE
run_peer discover --timeout "$short" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "without a passphrase: status $status"
expect_err "discover needs the group's passphrase"

echo "-- the members are still there, and a second run finds them again"
discover "group passphrase" --timeout "$long"
[ "$(cat "$work/out")" = "$expected" ] || fail "second run listed: $(cat "$work/out")"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all discover checks passed"
