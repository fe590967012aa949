#!/usr/bin/env bash
# Runs a Win32 test program under Wine with the Python peer beside it: starts
# tests/peers/share_peer.py, hands its control port to the program in
# SHARE_PEER_PORT, and stops the peer (and whatever it spawned) afterwards.
# Usage: run_with_peer.sh PROGRAM [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
python3 "$here/share_peer.py" --port-file "$work/port" &
peer=$!
cleanup() {
  kill "$peer" 2>/dev/null
  wait "$peer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
if [ ! -s "$work/port" ]; then
  echo "run_with_peer: the peer did not start" >&2
  exit 1
fi
SHARE_PEER_PORT=$(cat "$work/port")
export SHARE_PEER_PORT
"${NIRU_WINE_RUN:?NIRU_WINE_RUN must name tools/wine-run.sh}" "$@"
