#!/usr/bin/env bash
# Where the time of a request goes, server and load generator apart: runs wrk at 32 connections
# against /healthz and the 200-task bundle (plain and gzip) on SQLite, counting with `perf stat` the processor
# time and the system calls of the server and of wrk, and prints them per answer. Several
# binaries are measured in turn in one run, so their figures can be compared.
#
#   bench/server/profile.sh [SERVER_BINARY...]     (default build/release/bin/quillmere-server)
#   ROUNDS=3 DURATION=5 bench/server/profile.sh old-server new-server
#   RECORD=/tmp/bundle.data bench/server/profile.sh     (also `perf record -g` the server's bundle run)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
[ $# -gt 0 ] || set -- "$ROOT/build/release/bin/quillmere-server"
DURATION="${DURATION:-5}"
ROUNDS="${ROUNDS:-3}"
CONNECTIONS="${CONNECTIONS:-32}"
THREADS="${THREADS:-2}"
TASKS=200
command -v wrk >/dev/null || { echo "wrk is not installed"; exit 1; }
command -v perf >/dev/null || { echo "perf is not installed (apt-get install linux-perf)"; exit 1; }

WORK="$(mktemp -d /tmp/quillmere-profile.XXXXXX)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

start_server() { # $1 = binary; sets server_pid, BASE and TOKEN, with the bench account seeded
  rm -f "$WORK"/bench.sqlite*
  "$1" --host 127.0.0.1 --port 0 --database "sqlite:$WORK/bench.sqlite" >"$WORK/out" 2>"$WORK/err" &
  server_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^listening on ' "$WORK/out" 2>/dev/null && break
    sleep 0.1
  done
  BASE="$(sed -n 's/^listening on //p' "$WORK/out")"
  [ -n "$BASE" ] || { echo "server did not start:"; cat "$WORK/err"; exit 1; }
  curl -sf -X POST "$BASE/Login/register" -H "Content-Type: application/json" -d '{"Username":"bench","Password":"bench-password"}' >/dev/null
  TOKEN="$(curl -sf -X POST "$BASE/login" -H "Content-Type: application/json" -d '{"Username":"bench","Password":"bench-password"}' |
    sed 's/.*"token":"\([^"]*\)".*/\1/')"
  local body="[" i
  for i in $(seq 1 $TASKS); do
    [ "$i" -gt 1 ] && body+=","
    body+="{\"name\":\"📚 task $i with a name of ordinary length\",\"content\":\"notes for task $i\",\"level\":1,"
    body+="\"subtasks\":[{\"id\":null,\"content\":\"first step\",\"isComplete\":false,\"subtasks\":null}],"
    body+="\"status\":$((i % 2)),\"index\":$i,\"color\":\"4294198070\"}"
  done
  body+="]"
  printf '%s' "$body" >"$WORK/tasks.json"
  curl -sf -X POST "$BASE/FocusItem/list" -H "Authorization: Bearer $TOKEN" -H 'Content-Type: application/json' \
    --data-binary @"$WORK/tasks.json" >/dev/null
}

# perf stat -x, output: the value of one event
event() { awk -F, -v e="$2" '$3 == e || $3 ~ "^" e ":" {print $1}' "$1"; }

# Prints "req/s server-µs server-syscalls wrk-µs wrk-syscalls" per answer for one path.
measure() { # $1 = path, $2 = optional extra header
  perf stat -x, -e task-clock,raw_syscalls:sys_enter -p "$server_pid" -o "$WORK/server.stat" &
  local perf_pid=$!
  sleep 0.2
  perf stat -x, -e task-clock,raw_syscalls:sys_enter -o "$WORK/wrk.stat" \
    wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" -H "Authorization: Bearer $TOKEN" ${2:+-H "$2"} "$BASE$1" >"$WORK/wrk.out"
  kill -INT "$perf_pid"; wait "$perf_pid" 2>/dev/null || true
  local requests rps
  requests="$(awk '/requests in/ {print $1}' "$WORK/wrk.out")"
  rps="$(awk '/^Requests\/sec:/ {print $2}' "$WORK/wrk.out")"
  if grep -q 'Non-2xx' "$WORK/wrk.out"; then echo "non-2xx answers for $1" >&2; exit 1; fi
  awk -v n="$requests" -v rps="$rps" \
    -v sc="$(event "$WORK/server.stat" task-clock)" -v ss="$(event "$WORK/server.stat" raw_syscalls:sys_enter)" \
    -v wc="$(event "$WORK/wrk.stat" task-clock)" -v ws="$(event "$WORK/wrk.stat" raw_syscalls:sys_enter)" \
    'BEGIN { printf "%s %.1f %.1f %.1f %.1f\n", rps, sc * 1000 / n, ss / n, wc * 1000 / n, ws / n }'
}

today="$(date +%Y%m%d)"
# ratio: req/s over /healthz's in the same round; cpu: (server + wrk µs of /healthz) over the
# same for this request, the ratio the two would reach alone on the processors. The machine's
# other load moves the first a lot, the second much less.
printf '%-5s %-44s %-9s %9s %9s %9s %9s %9s %7s %7s\n' round server request "req/s" "srv µs" "srv sys" "wrk µs" "wrk sys" ratio cpu
for round in $(seq 1 "$ROUNDS"); do
  for server in "$@"; do
    start_server "$server"
    read -r c_rps c_sc c_ss c_wc c_ws < <(measure /healthz)
    read -r b_rps b_sc b_ss b_wc b_ws < <(measure "/FocusItem/getmydataV2?TodayStr=$today")
    read -r g_rps g_sc g_ss g_wc g_ws < <(measure "/FocusItem/getmydataV2?TodayStr=$today" "Accept-Encoding: gzip")
    name="$server"
    [ "${#name}" -le 44 ] || name="…${name: -43}"
    row() { # request rps srv-µs srv-sys wrk-µs wrk-sys
      printf '%-5s %-44s %-9s %9s %9s %9s %9s %9s %7s %7s\n' "$round" "$name" "$1" "$2" "$3" "$4" "$5" "$6" \
        "$(awk -v a="$2" -v b="$c_rps" 'BEGIN { printf "%.3f", a / b }')" \
        "$(awk -v s="$3" -v w="$5" -v cs="$c_sc" -v cw="$c_wc" 'BEGIN { printf "%.3f", (cs + cw) / (s + w) }')"
    }
    row healthz "$c_rps" "$c_sc" "$c_ss" "$c_wc" "$c_ws"
    row bundle "$b_rps" "$b_sc" "$b_ss" "$b_wc" "$b_ws"
    row bundle-gz "$g_rps" "$g_sc" "$g_ss" "$g_wc" "$g_ws"
    if [ -n "${RECORD:-}" ] && [ "$round" = 1 ]; then
      wrk -t"$THREADS" -c"$CONNECTIONS" -d"$((DURATION + 2))s" -H "Authorization: Bearer $TOKEN" \
        "$BASE/FocusItem/getmydataV2?TodayStr=$today" >/dev/null &
      wrk_pid=$!
      sleep 1
      perf record -g -p "$server_pid" -o "$RECORD" -- sleep "$DURATION" 2>/dev/null >/dev/null
      wait "$wrk_pid"
    fi
    kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
  done
done
