#!/usr/bin/env bash
# Runs standin.exe under Wine on the test scripts in this folder and
# compares what it prints (UTF-8 bytes through a pipe) and its exit code
# with host_cli*.expected. Usage: host_cli_test.sh STANDIN_EXE SCRIPT_DIR
set -uo pipefail
exe=${1:?usage: host_cli_test.sh STANDIN_EXE SCRIPT_DIR}
dir=${2:?usage: host_cli_test.sh STANDIN_EXE SCRIPT_DIR}
run=${NIRU_WINE_RUN:?NIRU_WINE_RUN must name tools/wine-run.sh}
status=0
for script in "$dir"/host_cli*.niru; do
  name=$(basename "$script" .niru)
  expected="$dir/$name.expected"
  # The exit code is the expected file's last line: "exit N".
  actual=$("$run" "$exe" "$(winepath -w "$script" 2>/dev/null)" | tr -d '\r'; echo "exit ${PIPESTATUS[0]}")
  if ! diff -u "$expected" <(printf '%s\n' "$actual"); then
    echo "FAIL $name: output differs from $expected"
    status=1
  else
    echo "ok $name"
  fi
done
exit $status
