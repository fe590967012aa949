#!/usr/bin/env bash
# Runs the benchmarks in full: the native ones in an optimised build
# (build/bench), the Wine ones from the cross build. Each prints its figures
# against a baseline measured in the same run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" bench win32
for bench in "$top"/build/bench/bin/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
shopt -s nullglob
for script in "$top"/tests/bench/*_bench.sh; do
  echo "== $(basename "$script")"
  bash "$script" "$top/build/win32"
done
