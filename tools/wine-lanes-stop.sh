#!/usr/bin/env bash
# Ends what the Wine test lanes left running (tools/wine-lane.sh): each
# lane's wineservers, then its Xvfb displays. Usage: wine-lanes-stop.sh LANES_DIR
set -uo pipefail
lanes=${1:?usage: wine-lanes-stop.sh LANES_DIR}
[ -d "$lanes" ] || exit 0
for dir in "$lanes"/*/; do
  dir=${dir%/}
  for prefix in "$dir/prefix" "$dir/prefix-b"; do
    [ -f "$prefix/system.reg" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null
  done
  for pidf in "$dir"/*.pid; do
    [ -f "$pidf" ] || continue
    pid=$(cat "$pidf")
    # Only the lane's own server: a number written long ago may be another's now.
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
      kill "$pid"
    fi
    rm -f "$pidf" "${pidf%.pid}.display"
  done
done
echo "wine lanes stopped: $lanes"
