#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the project's own sources
# in one build tree, through its compile database, in parallel.
# Usage: tidy.sh BUILD_DIR [JOBS] [FOLDERS]
#   JOBS: default the number of cores; FOLDERS: a |-separated list of the
#   top folders whose sources are analysed (default: every folder of ours).
# The Win32 tree is analysed for the MinGW target with MinGW's own C++ and
# Windows headers. Every finding is printed as FILE:LINE:COLUMN: ... [check],
# and listed again at the end; the exit status is 1 when there was any.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tidy.sh BUILD_DIR [JOBS]}" && pwd)
jobs=${2:-0}; [ "$jobs" -gt 0 ] || jobs=$(nproc)
folders=${3:-support|clip|share|replace|peer|standin|tests}
database="$build/compile_commands.json"
[ -f "$database" ] || { echo "tidy: no $database (configure the tree first)" >&2; exit 2; }
tidy=${CLANG_TIDY:-clang-tidy}
command -v "$tidy" >/dev/null || { echo "tidy: $tidy not found (tools/setup.sh installs it)" >&2; exit 2; }

# The project's C and C++ sources (not the resource scripts): the product
# folders and tests/, never build/ or googletest.
mapfile -t files < <(python3 - "$database" "$top" "$folders" <<'PY'
import json, os, re, sys
database, top, folders = sys.argv[1], sys.argv[2], sys.argv[3]
own = re.compile(re.escape(top) + r"/(" + folders + r")/")
seen = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if (own.match(path) and "/build/" not in path[len(top):] and path not in seen
            and path.endswith((".c", ".cc", ".cpp"))):
        seen.add(path)
        print(path)
PY
)
[ "${#files[@]}" -gt 0 ] || { echo "tidy: no source of the project in $database" >&2; exit 2; }

args=(-p "$build" --quiet "--header-filter=^$top/(support|clip|share|replace|peer|standin|tests)/")
if grep -q 'mingw32' "$database"; then
  # Clang for the MinGW target, with the include folders that MinGW's g++
  # searches (its libstdc++, then the Windows headers), as system headers.
  compiler=$(grep -o '"command": "[^ ]*mingw32[^ ]*' "$database" | head -n1 | sed 's/"command": "//')
  args+=(--extra-arg=--target=i686-w64-mingw32 --extra-arg=-nostdinc++ --extra-arg=-nostdlibinc)
  while read -r dir; do
    args+=("--extra-arg=-isystem$dir")
  done < <("$compiler" -v -E -x c++ /dev/null 2>&1 |
           sed -n '/#include <...> search starts here/,/End of search list/p' | grep '^ ' |
           sed 's/^ //')
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export tidy out
start=$(date +%s)
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} bash -c '
  log="$out/$(echo "{}" | tr "/" "_").log"
  if ! "$tidy" "$@" "{}" >"$log" 2>&1; then echo "{}" >>"$out/failed"; fi
' _ "${args[@]}"
seconds=$(( $(date +%s) - start ))

# A finding's lines as clang-tidy prints them, each file's once.
cat "$out"/*.log | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing|^[0-9]+ warnings? treated as errors?$' |
  awk '/^\/.*:[0-9]+:[0-9]+: (warning|error):/ { keep = !seen[$0]++ } keep' >"$out/report"
findings=$(grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' "$out/report" | sort -u)
cat "$out/report"
echo "tidy: ${#files[@]} files of $(basename "$build") in ${seconds}s with $jobs jobs"
if [ -n "$findings" ]; then
  echo "tidy: $(echo "$findings" | wc -l) findings:"
  echo "$findings" | sed -E "s|^$top/||; s|^([^:]+:[0-9]+):[0-9]+: (warning\|error): (.*)|  \1: \3|"
  exit 1
fi
if [ -f "$out/failed" ]; then
  echo "tidy: clang-tidy failed on:"; sed "s|^$top/|  |" "$out/failed"
  exit 1
fi
echo "tidy: no findings"
