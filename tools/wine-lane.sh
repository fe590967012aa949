#!/usr/bin/env bash
# Runs one Wine test in a lane of its own. A lane is a Wine desktop that no
# other test uses meanwhile: its own prefix (so its own wineserver, named
# objects and registry), copied once from the prefix the wine_prefix test
# makes, and its own Xvfb display (every prefix on one display shares the X
# clipboard, so two tests on one display would see each other's copies).
# ctest hands out the lanes (the tests' RESOURCE_GROUPS "desktop:1" against
# the lanes file the build writes, wine-lanes.json) and names the
# lane in CTEST_RESOURCE_GROUP_0_DESKTOP ("id:N,slots:1"). Run without the
# lanes file (a plain ctest --test-dir), every test takes lane 0, one at a
# time: the lane's lock is held while the test runs.
#
# Usage: wine-lane.sh [--template] COMMAND [ARGS...]
#   --template: only the display (the wine_prefix test makes the prefix the
#   lanes copy, named on its command line).
# Environment, set by niru_wine_test (cmake/niru.cmake):
#   NIRU_WINE_LANES     the lanes' folder (BUILD/wine-lanes)
#   NIRU_WINE_TEMPLATE  the prefix the lanes copy
#   NIRU_WINE_BIN       the build's bin folder: the lane runs its own copy of
#                       it (a plug-in keeps its settings file beside the DLL,
#                       so two lanes loading one DLL file would share one)
#   NIRU_GTEST_XML      where a GoogleTest program writes its report (optional)
#   NIRU_SECOND_PREFIX  1: the test drives a second machine, which gets the
#                       lane's second prefix (SHARE_SECOND_PREFIX) and a
#                       display of its own (NIRU_SECOND_DISPLAY)
# The test sees WINEPREFIX, DISPLAY and NIRU_LANE_DIR (a folder of the lane
# for prefixes or files of its own).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
template_only=0
if [ "${1:-}" = --template ]; then
  template_only=1
  shift
fi
[ $# -gt 0 ] || { echo "usage: wine-lane.sh [--template] COMMAND [ARGS...]" >&2; exit 2; }
lanes=${NIRU_WINE_LANES:?NIRU_WINE_LANES must name the lanes folder}
template=${NIRU_WINE_TEMPLATE:?NIRU_WINE_TEMPLATE must name the prefix the lanes copy}
. "$here/wine-env.sh"

lane=0
if [ -n "${CTEST_RESOURCE_GROUP_COUNT:-}" ]; then
  given=${CTEST_RESOURCE_GROUP_0_DESKTOP:?ctest gave no desktop to this test}
  lane=$(sed -n 's/^id:\([^,]*\),.*$/\1/p' <<<"$given")
  [ -n "$lane" ] || { echo "wine-lane: cannot read the lane from '$given'" >&2; exit 1; }
fi
dir=$lanes/$lane
mkdir -p "$dir"
# Held until the test ends; the test itself does not inherit it (a
# wineserver or display it leaves running must not keep the lane locked).
exec 9>"$dir/lock"
flock 9

# display NAME: the lane's Xvfb display NAME (started if it does not run),
# printed as :N. A display started afresh ends the wineserver of PREFIX,
# which would otherwise keep its desktop on the display that went.
display() {
  local name=$1 prefix=$2 pidf=$dir/$1.pid dispf=$dir/$1.display pid
  if [ -s "$pidf" ] && [ -s "$dispf" ]; then
    pid=$(cat "$pidf")
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
      cat "$dispf"
      return
    fi
  fi
  rm -f "$dispf" "$dispf.new"
  if [ -f "$prefix/system.reg" ]; then
    WINEPREFIX=$prefix wineserver -k 9>&- 2>/dev/null || true
  fi
  # -displayfd: the server picks a free number and writes it once it
  # accepts clients.
  setsid Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp \
    8>"$dispf.new" 9>&- </dev/null >"$dir/$name.log" 2>&1 &
  echo $! >"$pidf"
  for _ in $(seq 100); do
    [ -s "$dispf.new" ] && break
    sleep 0.1
  done
  [ -s "$dispf.new" ] || { echo "wine-lane: Xvfb did not start (see $dir/$name.log)" >&2; return 1; }
  echo ":$(tr -d '\n' <"$dispf.new")" >"$dispf"
  rm -f "$dispf.new"
  cat "$dispf"
}

# prefix PATH: a copy of the template at PATH, made again when the template
# was made again (its stamp, written by wine-prefix.sh, differs).
prefix() {
  local path=$1
  [ -f "$template/.niru-stamp" ] ||
    { echo "wine-lane: no prefix at $template (the wine_prefix test makes it)" >&2; return 1; }
  if ! cmp -s "$template/.niru-stamp" "$path/.niru-stamp"; then
    if [ -d "$path" ]; then
      WINEPREFIX=$path wineserver -k 9>&- 2>/dev/null || true
      rm -rf "$path"
    fi
    # The template's server may still be writing its registry: copy once it ended.
    WINEPREFIX=$template timeout 30 wineserver -w 9>&- 2>/dev/null || true
    cp -a "$template" "$path.new"
    mv "$path.new" "$path"
  fi
}

DISPLAY=$(display desktop "$dir/prefix")
export DISPLAY NIRU_LANE_DIR=$dir
if [ "$template_only" = 0 ]; then
  prefix "$dir/prefix"
  export WINEPREFIX=$dir/prefix
fi
if [ "${NIRU_SECOND_PREFIX:-}" = 1 ]; then
  prefix "$dir/prefix-b"
  NIRU_SECOND_DISPLAY=$(display second "$dir/prefix-b")
  export SHARE_SECOND_PREFIX=$dir/prefix-b NIRU_SECOND_DISPLAY
fi
if [ -n "${NIRU_WINE_BIN:-}" ]; then
  # Files newer in the build replace the lane's; what tests wrote there stays
  # theirs, as it would in the build's folder.
  mkdir -p "$dir/bin"
  cp -a -u "$NIRU_WINE_BIN/." "$dir/bin/"
  # Paths into the build's bin folder, on the command line and in
  # SHARE_AGENT, name the lane's copy instead.
  args=()
  for arg in "$@"; do
    case $arg in
      "$NIRU_WINE_BIN") arg=$dir/bin ;;
      "$NIRU_WINE_BIN"/*) arg=$dir/bin/${arg#"$NIRU_WINE_BIN"/} ;;
    esac
    args+=("$arg")
  done
  set -- "${args[@]}"
  case ${SHARE_AGENT:-} in
    "$NIRU_WINE_BIN"/*) export SHARE_AGENT=$dir/bin/${SHARE_AGENT#"$NIRU_WINE_BIN"/} ;;
  esac
fi
if [ -n "${NIRU_GTEST_XML:-}" ]; then
  # A report left from an earlier run would stand for this one.
  mkdir -p "$(dirname "$NIRU_GTEST_XML")"
  rm -f "$NIRU_GTEST_XML"
  # The program opens the file through Wine: Z: is the Unix root.
  export GTEST_OUTPUT="xml:Z:${NIRU_GTEST_XML//\//\\}"
fi
"$@" 9>&- &
child=$!
# ctest ends a test that runs past its time-out: the test goes with it.
trap 'kill -TERM "$child" 2>/dev/null' TERM INT
status=0
wait "$child" || status=$?
exit "$status"
