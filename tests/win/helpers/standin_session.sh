# Sourced by the shell tests that drive the stand-in host: runs standin.exe
# (under Wine, in WINEPREFIX) fed line by line through a FIFO, so that a
# test can send script lines, wait until the host has run them, and read
# what it printed in between.
#   host_start STANDIN_EXE WORKDIR   starts the host
#   host_run LINE...                  sends the lines, waits (60 s at most) until they ran;
#                                     what they printed is in $host_said
#   host_end                          ends the host (CALL_SHUTDOWN, end-of-run check);
#                                     returns its exit status
#   host_clipboard_has TEXT           whether the host's clipboard listing shows TEXT now
#   host_wait_clipboard TEXT          until it does (20 s at most; then the listing is
#                                     shown on stderr and the status is 1)
#   host_finish                       host_end, with what it printed shown on stderr
#                                     only when its status is not 0
# The caller's EXIT trap must call host_cleanup.
host_marker=0
host_shown=0
host_said=
host_pid=

host_start() {
  host_work=$2
  mkfifo "$host_work/host.in"
  "${NIRU_WINE_RUN:?NIRU_WINE_RUN must name tools/wine-run.sh}" "$1" - <"$host_work/host.in" \
    >"$host_work/host.out" 2>&1 &
  host_pid=$!
  exec {host_fd}>"$host_work/host.in"
}

host_run() {
  host_marker=$((host_marker + 1))
  printf '%s\n' "$@" "echo @@$host_marker" >&"$host_fd"
  local i
  for i in $(seq 600); do
    grep -q "^@@$host_marker\$" "$host_work/host.out" 2>/dev/null && break
    if ! kill -0 "$host_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  if ! grep -q "^@@$host_marker\$" "$host_work/host.out"; then
    echo "the host did not run: $*" >&2
    cat "$host_work/host.out" >&2
    return 1
  fi
  local lines
  lines=$(wc -l <"$host_work/host.out")
  host_said=$(sed -n "$((host_shown + 1)),${lines}p" "$host_work/host.out" | sed '/^@@/d')
  host_shown=$lines
}

host_end() {
  exec {host_fd}>&-
  local status=0
  wait "$host_pid" || status=$?
  host_pid=
  sed -n "$((host_shown + 1)),\$p" "$host_work/host.out"
  return $status
}

host_clipboard_has() {
  host_run sync clipboard
  grep -qF -- "$1" <<<"$host_said"
}

host_wait_clipboard() {
  local i
  for i in $(seq 100); do
    [ "$i" = 1 ] || host_run 'sleep 200'
    host_clipboard_has "$1" && return 0
  done
  echo "$host_said" >&2
  return 1
}

host_finish() {
  local status=0
  host_end >"$host_work/end.out" || status=$?
  [ "$status" = 0 ] || cat "$host_work/end.out" >&2
  return $status
}

host_cleanup() {
  if [ -n "${host_fd:-}" ]; then exec {host_fd}>&- 2>/dev/null || true; fi
  if [ -n "$host_pid" ]; then
    for _ in $(seq 100); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$host_pid" 2>/dev/null || true
  fi
}

# A free loopback port.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
