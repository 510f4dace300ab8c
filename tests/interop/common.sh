# shellcheck shell=bash disable=SC2034
# Shared by the interop tests: checks, a temporary directory, and the
# example server started on a free loopback port and stopped on exit.
# Expects ZEL_SERVER, ZEL_CLIENT and ZEL_HTDIGEST (paths of the examples).
set -u

failures=0
checks=0
TMP=$(mktemp -d "${TMPDIR:-/tmp}/zelauth-interop.XXXXXX")
chmod 755 "$TMP"
SERVER_PIDS=()

cleanup() {
  local pid
  for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${SERVER_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  [ -n "${KEEP_TMP:-}" ] || rm -rf "$TMP"
}
trap cleanup EXIT

# stop_background VAR: stops and reaps the process whose id the variable VAR
# holds, if any, and empties VAR: for a peer that a test starts and stops
# itself (its own trap calls it before cleanup).
stop_background() {
  local pid=${!1}
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  printf -v "$1" '%s' ''
}

# A peer that is missing fails the test: it is not skipped.
require() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "$tool" ]; then
      echo "FAIL: $tool is missing (scripts/setup installs it)"
      exit 1
    fi
  done
}

pass() { checks=$((checks + 1)); echo "ok - $1"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL - $1"; }

# expect_eq DESCRIPTION EXPECTED ACTUAL
expect_eq() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: expected [$2], got [$3]"; fi
}

# expect_match DESCRIPTION EXTENDED-REGEX TEXT
expect_match() {
  if printf '%s\n' "$3" | grep -Eq -- "$2"; then pass "$1"; else fail "$1: [$3] does not match /$2/"; fi
}

# expect_log DESCRIPTION EXTENDED-REGEX: a line of the current server log.
expect_log() {
  if grep -Eq -- "$2" "$SERVER_LOG"; then pass "$1"; else
    fail "$1: no server log line matches /$2/"; sed 's/^/    log: /' "$SERVER_LOG"
  fi
}

finish() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}

# Demo users: alice (Digest and Basic) and bob (Basic); the realm is "interop".
REALM=interop
make_users() {
  printf 'secret\n' | "$ZEL_HTDIGEST" -f "$TMP/users.htdigest" "$REALM" alice 2>/dev/null
  printf 'alice:secret\nbob:pass\n' >"$TMP/users.basic"
}

# start_server NAME ARGS...: starts digest_server on a free port (it picks
# one with --port 0 and writes it to its --port-file). Sets SERVER_PORT,
# SERVER_URL, SERVER_LOG, SERVER_PID.
start_server() {
  local name=$1
  shift
  SERVER_LOG="$TMP/$name.log"
  local port_file="$TMP/$name.port"
  rm -f "$port_file"
  "$ZEL_SERVER" --port 0 --port-file "$port_file" --realm "$REALM" "$@" >"$SERVER_LOG" 2>&1 &
  SERVER_PID=$!
  SERVER_PIDS+=("$SERVER_PID")
  for _ in $(seq 1 300); do
    [ -s "$port_file" ] && break
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  SERVER_PORT=$(cat "$port_file" 2>/dev/null)
  if [ -z "$SERVER_PORT" ]; then
    echo "FAIL: digest_server did not start:"
    sed 's/^/    /' "$SERVER_LOG"
    exit 1
  fi
  SERVER_URL="http://127.0.0.1:$SERVER_PORT"
}

# stop_server: SIGTERM, and the server must exit cleanly (under the
# sanitizers a leak makes the exit status non-zero).
stop_server() {
  kill -TERM "$SERVER_PID"
  local status=0
  wait "$SERVER_PID" || status=$?
  local kept=() pid
  for pid in "${SERVER_PIDS[@]}"; do [ "$pid" = "$SERVER_PID" ] || kept+=("$pid"); done
  SERVER_PIDS=("${kept[@]}")
  expect_eq "server exits cleanly on SIGTERM" 0 "$status"
  [ "$status" -eq 0 ] || sed 's/^/    log: /' "$SERVER_LOG"
}

# free_port: a loopback port that was free a moment ago.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
