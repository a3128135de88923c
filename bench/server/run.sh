#!/usr/bin/env bash
# Measures quillmere-server with wrk on loopback: the account bundle of a 200-task account (plain,
# and with "Accept-Encoding: gzip" as the application's HTTP stack sends it), a task update (PUT, a durable write) and GET /healthz (the framework's ceiling), on SQLite and on a
# throwaway PostgreSQL cluster. Builds nothing: point it at a build folder that has the binary.
#
#   bench/server/run.sh [BUILD_DIR]        (default build/release)
#   DURATION=10s CONNECTIONS=32 THREADS=2 BACKENDS="sqlite postgresql" bench/server/run.sh
#   SERVER_ARGS="--sqlite-sync normal" BACKENDS=sqlite bench/server/run.sh
#   BASELINE=/path/to/older/quillmere-server bench/server/run.sh   (both, side by side, same run)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${1:-$ROOT/build/release}"
SERVER="$BUILD_DIR/bin/quillmere-server"
DURATION="${DURATION:-10s}"
CONNECTIONS="${CONNECTIONS:-32}"
THREADS="${THREADS:-2}"
BACKENDS="${BACKENDS:-sqlite postgresql}"
TASKS=200

[ -x "$SERVER" ] || { echo "no $SERVER; build it first (cmake --build $BUILD_DIR --target quillmere-server)"; exit 1; }
SERVERS=("$SERVER")
if [ -n "${BASELINE:-}" ]; then
  [ -x "$BASELINE" ] || { echo "no $BASELINE"; exit 1; }
  SERVERS=("$BASELINE" "$SERVER")
fi
command -v wrk >/dev/null || { echo "wrk is not installed"; exit 1; }

WORK="$(mktemp -d /tmp/quillmere-bench.XXXXXX)"
server_pid=""
pg_state="$WORK/pg"
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  bash "$ROOT/tests/server/pg_stop.sh" "$pg_state" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

start_server() { # $1 = database URL, $2 = binary; sets server_pid and BASE
  # shellcheck disable=SC2086
  "$2" --host 127.0.0.1 --port 0 --database "$1" ${SERVER_ARGS:-} >"$WORK/out" 2>"$WORK/err" &
  server_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^listening on ' "$WORK/out" 2>/dev/null && break
    sleep 0.1
  done
  BASE="$(sed -n 's/^listening on //p' "$WORK/out")"
  [ -n "$BASE" ] || { echo "server did not start:"; cat "$WORK/err"; exit 1; }
}

stop_server() { kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""; }

# Prints "req/s p99" for one wrk run.
measure() { # $1 = path, $2 = optional lua script, $3 = optional extra header
  local out
  if [ -n "${2:-}" ]; then
    out="$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -s "$2" "$BASE$1")"
  else
    out="$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -H "Authorization: Bearer $TOKEN" \
      ${3:+-H "$3"} "$BASE$1")"
  fi
  local rps p99 errors
  rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  errors="$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$out")"
  echo "$rps $p99 ${errors:-0}"
}

printf '%-8s %-11s %-9s %12s %10s %10s %8s\n' server backend request "req/s" p99 "x ceiling" non-2xx
for backend in $BACKENDS; do
 for server in "${SERVERS[@]}"; do
  label=new
  if [ -n "${BASELINE:-}" ] && [ "$server" = "$BASELINE" ]; then label=baseline; fi
  case "$backend" in
    sqlite) rm -f "$WORK"/bench.sqlite*; url="sqlite:$WORK/bench.sqlite" ;;
    postgresql)
      bash "$ROOT/tests/server/pg_start.sh" "$pg_state" >/dev/null
      url="$(cat "$pg_state/url")" ;;
    *) echo "unknown backend $backend"; exit 1 ;;
  esac
  start_server "$url" "$server"

  curl -sf -X POST "$BASE/Login/register" -H "Content-Type: application/json" -d '{"Username":"bench","Password":"bench-password"}' >/dev/null
  TOKEN="$(curl -sf -X POST "$BASE/login" -H "Content-Type: application/json" -d '{"Username":"bench","Password":"bench-password"}' |
    sed 's/.*"token":"\([^"]*\)".*/\1/')"
  body="["
  for i in $(seq 1 $TASKS); do
    [ "$i" -gt 1 ] && body+=","
    body+="{\"name\":\"📚 task $i with a name of ordinary length\",\"content\":\"notes for task $i\",\"level\":1,"
    body+="\"subtasks\":[{\"id\":null,\"content\":\"first step\",\"isComplete\":false,\"subtasks\":null}],"
    body+="\"status\":$((i % 2)),\"index\":$i,\"color\":\"4294198070\"}"
  done
  body+="]"
  printf '%s' "$body" >"$WORK/tasks.json"
  curl -s -X POST "$BASE/FocusItem/list" -H "Authorization: Bearer $TOKEN" -H 'Content-Type: application/json' \
    --data-binary @"$WORK/tasks.json" >"$WORK/created.json"
  ids="$({ grep -o '"id":[0-9]*,"content":"notes' "$WORK/created.json" || true; } | sed 's/"id":\([0-9]*\).*/\1/' | paste -sd, -)"

  [ -n "$ids" ] || { echo "could not create the tasks: $(head -c 300 "$WORK/created.json")"; exit 1; }
  cat >"$WORK/put.lua" <<LUA
local ids = {$ids}
local token = "$TOKEN"
local n = 0
request = function()
  n = n + 1
  local id = ids[(n % #ids) + 1]
  local body = '{"name":"updated ' .. n .. '","id":' .. id .. ',"content":"c","level":2,"subtasks":null,'
    .. '"createTime":null,"completeTime":null,"owner":null,"status":0,"index":' .. n .. ',"color":"1","startTime":null}'
  return wrk.format("PUT", "/FocusItem/" .. id,
    {["Authorization"] = "Bearer " .. token, ["Content-Type"] = "application/json; charset=utf-8"}, body)
end
LUA

  today="$(date +%Y%m%d)"
  read -r c_rps c_p99 c_err < <(measure /healthz)
  read -r b_rps b_p99 b_err < <(measure "/FocusItem/getmydataV2?TodayStr=$today")
  # The same as the application asks for it (its HTTP stack takes gzip).
  read -r g_rps g_p99 g_err < <(measure "/FocusItem/getmydataV2?TodayStr=$today" "" "Accept-Encoding: gzip")
  read -r u_rps u_p99 u_err < <(measure /FocusItem/1 "$WORK/put.lua")
  ratio() { awk -v a="$1" -v b="$c_rps" 'BEGIN { printf "%.3f", a / b }'; }
  printf '%-8s %-11s %-9s %12s %10s %10s %8s\n' "$label" "$backend" healthz "$c_rps" "$c_p99" "1.000" "$c_err"
  printf '%-8s %-11s %-9s %12s %10s %10s %8s\n' "$label" "$backend" bundle "$b_rps" "$b_p99" "$(ratio "$b_rps")" "$b_err"
  printf '%-8s %-11s %-9s %12s %10s %10s %8s\n' "$label" "$backend" bundle-gz "$g_rps" "$g_p99" "$(ratio "$g_rps")" "$g_err"
  printf '%-8s %-11s %-9s %12s %10s %10s %8s\n' "$label" "$backend" update "$u_rps" "$u_p99" "$(ratio "$u_rps")" "$u_err"
  stop_server
  if [ "$backend" = postgresql ]; then bash "$ROOT/tests/server/pg_stop.sh" "$pg_state" >/dev/null; fi
 done
done
