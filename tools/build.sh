#!/usr/bin/env bash
# Configures and builds both trees: build/native (clang, sanitizers, unit
# tests, fuzz targets) and build/win32 (MinGW: the DLLs, the stand-in host,
# the Win32 tests). Usage: build.sh [native|win32|bench]...  (default: native win32)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(native win32)
for t in "${targets[@]}"; do
  case $t in
    native)
      [ -f "$top/build/native/build.ninja" ] ||
        CC=clang CXX=clang++ cmake -S "$top" -B "$top/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
      ninja -C "$top/build/native" -j "$jobs" ;;
    win32)
      [ -f "$top/build/win32/build.ninja" ] ||
        cmake -S "$top" -B "$top/build/win32" -G Ninja \
          -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
      ninja -C "$top/build/win32" -j "$jobs" ;;
    bench)
      [ -f "$top/build/bench/build.ninja" ] ||
        CC=clang CXX=clang++ cmake -S "$top" -B "$top/build/bench" -G Ninja -DNIRU_BENCH_BUILD=ON \
          -DCMAKE_BUILD_TYPE=Release >/dev/null
      ninja -C "$top/build/bench" -j "$jobs" ;;
    *) echo "build.sh: unknown tree $t" >&2; exit 2 ;;
  esac
done
