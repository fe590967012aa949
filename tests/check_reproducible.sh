#!/usr/bin/env bash
# Builds the three plug-in DLLs twice from the same sources, each time from a
# copy of the sources in a temporary folder of another name and length, with
# a clean build tree, and checks that the two builds give the same bytes.
# Usage: check_reproducible.sh [SOURCE_DIR]   (default: this checkout)
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/..}" && pwd)
dlls=(NIRUClip NIRUShare NIRUReplace)
work=$(mktemp -d "${TMPDIR:-/tmp}/niru-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

build_copy() { # build_copy FOLDER: copies the sources there, builds the DLLs in FOLDER/build
  local src=$1
  mkdir -p "$src"
  tar -C "$top" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >"$src.configure.log" 2>&1 ||
    { cat "$src.configure.log"; return 1; }
  ninja -C "$src/build" "${dlls[@]}" >"$src.build.log" 2>&1 || { cat "$src.build.log"; return 1; }
}

build_copy "$work/a"
build_copy "$work/a-second-copy-of-the-sources"

failed=0
for dll in "${dlls[@]}"; do
  one="$work/a/build/bin/$dll.dll"
  two="$work/a-second-copy-of-the-sources/build/bin/$dll.dll"
  if cmp -s "$one" "$two"; then
    echo "ok $dll.dll: $(wc -c <"$one") bytes, the same in both builds"
  else
    # Where they differ, so that the cause (a time stamp, a path) can be read.
    echo "FAIL $dll.dll differs between the two builds; first differing bytes:"
    cmp -l "$one" "$two" | head -n 8 || true
    failed=1
  fi
done
exit $failed
