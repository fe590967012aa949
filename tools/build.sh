#!/usr/bin/env bash
# Configures and builds trees through the presets of CMakePresets.json:
# native (build/native: clang, sanitizers, unit tests, fuzz targets, the
# Linux peer), win32 (build/win32: MinGW, the DLLs, the stand-in host, the
# Win32 tests) and bench (build/bench: optimised, for tools/bench.sh).
# Usage: build.sh [native|win32|bench]...  (default: native win32; the Win32
# tree's Wine tests run the native tree's peer, so native comes first)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(native win32)
for t in "${targets[@]}"; do
  case $t in
    native | win32 | bench) ;;
    *) echo "build.sh: unknown tree $t" >&2; exit 2 ;;
  esac
  # Configured once; later runs only build (ninja re-runs cmake when a
  # CMakeLists changes).
  [ -f "build/$t/build.ninja" ] || cmake --preset "$t" >/dev/null
  cmake --build --preset "$t" -j "$(nproc)"
done
