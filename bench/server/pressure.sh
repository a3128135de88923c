#!/usr/bin/env bash
# Pushes a built quillmere-server with legal but heavy or hostile clients, on loopback only, each
# part bounded in time, and reports what another user sees meanwhile:
#   unread  1,000 connections ask for a 10,000-task account's bundle (about 12 MB, a different
#           day each) and never read it, while another user asks for its own bundle: the
#           server's peak memory and that user's p99;
#   hogs    20 clients of one 10,000-task account loop PUT /FocusItem/updateindex, while another
#           user asks for its bundle and updates a task: that user's p50 and p99 (SQLite and
#           PostgreSQL);
#   idle    10,000 kept-alive connections from 40 addresses (250 each, a request every 45 s):
#           a new client's /healthz and bundle;
#   logins  800 parallel wrong-password logins for unknown names, two tries per source address:
#           the owner's login time.
# The server is watched: past MEMORY_LIMIT_MIB (3500) of resident memory it is killed and the
# part reports that. Builds nothing.
#
#   bench/server/pressure.sh [BUILD_DIR]                        (default build/release)
#   BASELINE=/path/to/older/quillmere-server bench/server/pressure.sh   (both, same run)
#   PARTS="unread hogs" HOG_BACKENDS=sqlite bench/server/pressure.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${1:-$ROOT/build/release}"
SERVER="${SERVER:-$BUILD_DIR/bin/quillmere-server}"
PARTS="${PARTS:-unread hogs idle logins}"
HOG_BACKENDS="${HOG_BACKENDS:-sqlite postgresql}"
MEMORY_LIMIT_MIB="${MEMORY_LIMIT_MIB:-3500}"
SECONDS_PER_PART="${SECONDS_PER_PART:-30}"
[ -x "$SERVER" ] || { echo "no $SERVER; build it first"; exit 1; }
SERVERS=("$SERVER")
if [ -n "${BASELINE:-}" ]; then
  [ -x "$BASELINE" ] || { echo "no $BASELINE"; exit 1; }
  SERVERS=("$BASELINE" "$SERVER")
fi
command -v wrk >/dev/null || { echo "wrk is not installed"; exit 1; }
ulimit -n "$(ulimit -Hn)"
PY="python3 $ROOT/bench/server/pressure.py"

WORK="$(mktemp -d /tmp/quillmere-pressure.XXXXXX)"
server_pid=""
watch_pid=""
pg_state="$WORK/pg"
cleanup() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null || true
  if [ -n "$server_pid" ]; then kill -9 "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  bash "$ROOT/tests/server/pg_stop.sh" "$pg_state" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# Starts $1 on database $2 with the rest as options; watches its memory.
start_server() {
  local binary="$1" url="$2"
  shift 2
  "$binary" --host 127.0.0.1 --port 0 --database "$url" --register-max-per-address 1000 "$@" \
    >"$WORK/out" 2>"$WORK/err" &
  server_pid=$!
  for _ in $(seq 1 100); do grep -q '^listening on ' "$WORK/out" 2>/dev/null && break; sleep 0.1; done
  BASE="$(sed -n 's/^listening on //p' "$WORK/out")"
  [ -n "$BASE" ] || { echo "server did not start:"; cat "$WORK/err"; exit 1; }
  PORT="${BASE##*:}"
  rm -f "$WORK/peak" "$WORK/killed"
  (
    peak=0
    while kill -0 "$server_pid" 2>/dev/null; do
      rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$server_pid/status" 2>/dev/null || echo 0)"
      [ "${rss:-0}" -gt "$peak" ] && peak="$rss" && echo "$peak" >"$WORK/peak"
      if [ "${rss:-0}" -gt $((MEMORY_LIMIT_MIB * 1024)) ]; then
        echo yes >"$WORK/killed"
        kill -9 "$server_pid"
        break
      fi
      sleep 0.1
    done
  ) &
  watch_pid=$!
}
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  kill "$watch_pid" 2>/dev/null || true
  wait "$watch_pid" 2>/dev/null || true
  server_pid=""
  watch_pid=""
}
memory_note() {
  local peak
  peak="$(cat "$WORK/peak" 2>/dev/null || echo 0)"
  if [ -f "$WORK/killed" ]; then
    echo "server peak memory: over ${MEMORY_LIMIT_MIB} MiB, killed by the bench"
  else
    awk -v k="$peak" 'BEGIN { printf "server peak memory: %.0f MiB\n", k / 1024 }'
  fi
}
account() { # $1 = name; prints a token
  curl -sf -X POST "$BASE/Login/register" -d "{\"Username\":\"$1\",\"Password\":\"password-$1\"}" >/dev/null
  curl -sf -X POST "$BASE/login" -d "{\"Username\":\"$1\",\"Password\":\"password-$1\"}" | sed 's/.*"token":"\([^"]*\)".*/\1/'
}
label_for() { if [ -n "${BASELINE:-}" ] && [ "$1" = "$BASELINE" ]; then echo baseline; else echo new; fi; }

part_unread() {
  local binary="$1"
  echo "== unread [$(label_for "$binary")]: 1,000 connections never read a 10,000-task bundle; another user reads its own"
  rm -f "$WORK"/db.sqlite*
  start_server "$binary" "sqlite:$WORK/db.sqlite"
  local big other
  big="$(account big)"
  other="$(account other)"
  $PY fill "$PORT" "$big" 10000 1190 "$WORK/ids"
  curl -s -o "$WORK/bundle" "$BASE/FocusItem/getmydataV2?TodayStr=20261214" -H "Authorization: Bearer $big"
  echo "big bundle: $(stat -c %s "$WORK/bundle") bytes"
  timeout $((SECONDS_PER_PART + 30)) $PY unread "$PORT" "$big" 1000 "$SECONDS_PER_PART" >"$WORK/unread" 2>&1 &
  local holder=$!
  sleep 3
  timeout $((SECONDS_PER_PART + 30)) $PY probe "$PORT" "$other" $((SECONDS_PER_PART - 8)) >"$WORK/probe" 2>&1 || true
  # The server's side: connections it still holds open (a closed one may linger unread on the client).
  local held
  held="$(ss -Htn state established "( sport = :$PORT )" 2>/dev/null | wc -l)"
  wait "$holder" || true
  cat "$WORK/probe" "$WORK/unread"
  echo "connections the server still held near the end: $held"
  memory_note
  stop_server
}

part_hogs() {
  local binary="$1" backend url
  for backend in $HOG_BACKENDS; do
    echo "== hogs [$(label_for "$binary"), $backend]: 20 clients of one 10,000-task account loop updateindex; another user reads and writes"
    case "$backend" in
      sqlite) rm -f "$WORK"/db.sqlite*; url="sqlite:$WORK/db.sqlite" ;;
      postgresql) bash "$ROOT/tests/server/pg_start.sh" "$pg_state" >/dev/null; url="$(cat "$pg_state/url")" ;;
    esac
    start_server "$binary" "$url"
    local hog other
    hog="$(account hog)"
    other="$(account other)"
    $PY fill "$PORT" "$hog" 10000 300 "$WORK/ids"
    $PY fill "$PORT" "$other" 50 300 "$WORK/other-ids"
    python3 - "$WORK/ids" >"$WORK/index.json" <<'PYEOF'
import json, sys
ids = open(sys.argv[1]).read().split(",")
print(json.dumps({i: n for n, i in enumerate(ids)}), end="")
PYEOF
    echo "updateindex body: $(stat -c %s "$WORK/index.json") bytes"
    cat >"$WORK/hog.lua" <<LUA
local f = io.open("$WORK/index.json"); local body = f:read("*a"); f:close()
request = function()
  return wrk.format("PUT", "/FocusItem/updateindex", {["Authorization"] = "Bearer $hog"}, body)
end
LUA
    wrk -t2 -c20 -d"${SECONDS_PER_PART}s" --timeout 60s -s "$WORK/hog.lua" "$BASE" >"$WORK/hogs" 2>&1 &
    local hogs=$!
    sleep 3
    timeout $((SECONDS_PER_PART + 60)) $PY probe "$PORT" "$other" $((SECONDS_PER_PART - 6)) "$(cut -d, -f1 "$WORK/other-ids")" || true
    wait "$hogs" || true
    echo "hogs: $(awk '/requests in/ {print $1}' "$WORK/hogs") updateindex answered, $(grep -Eo 'Non-2xx or 3xx responses: [0-9]+' "$WORK/hogs" || echo 'all 2xx')"
    memory_note
    stop_server
    if [ "$backend" = postgresql ]; then bash "$ROOT/tests/server/pg_stop.sh" "$pg_state" >/dev/null; fi
  done
}

part_idle() {
  local binary="$1"
  echo "== idle [$(label_for "$binary")]: 10,000 kept-alive connections from 40 addresses; a new client comes"
  rm -f "$WORK"/db.sqlite*
  start_server "$binary" "sqlite:$WORK/db.sqlite"
  local user
  user="$(account user)"
  timeout $((SECONDS_PER_PART + 90)) $PY idle "$PORT" 10000 40 $((SECONDS_PER_PART + 30)) >"$WORK/idle" 2>&1 &
  local holder=$!
  sleep 25 # let them connect
  timeout $((SECONDS_PER_PART + 60)) $PY check "$PORT" "$user" 6 || true
  wait "$holder" || true
  cat "$WORK/idle"
  memory_note
  stop_server
}

part_logins() {
  local binary="$1"
  echo "== logins [$(label_for "$binary")]: 800 parallel wrong-password logins from many addresses; the owner logs in"
  rm -f "$WORK"/db.sqlite*
  start_server "$binary" "sqlite:$WORK/db.sqlite"
  account owner >/dev/null # registers, and logs in once from its usual address
  timeout $((SECONDS_PER_PART + 70)) $PY logins "$PORT" 800 "$SECONDS_PER_PART" >"$WORK/flood" 2>&1 &
  local flood=$!
  sleep 5
  timeout $((SECONDS_PER_PART + 130)) $PY owner "$PORT" owner password-owner 3 || true
  wait "$flood" || true
  cat "$WORK/flood"
  memory_note
  stop_server
}

echo "server: $SERVER${BASELINE:+ (baseline: $BASELINE)}"
for part in $PARTS; do
  for binary in "${SERVERS[@]}"; do
    "part_$part" "$binary"
  done
done
