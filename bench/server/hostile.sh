#!/usr/bin/env bash
# Probes a built quillmere-server as an attacker would, on loopback only, each part bounded in
# time, and prints what it costs the server:
#   1. 1,000 slow or idle connections (250 silent, 250 kept alive and silent, 250 sending a head
#      a line at a time, 250 sending a body a byte at a time) while another client asks for the
#      account bundle: that client's p99 and rate;
#   2. 4 chunked bodies of 256 MiB at once: the answers and the server's peak memory over idle;
#   3. 1,000 failed logins with 500,000-character names: the answers and the memory afterwards.
# SQLite only: none of this reaches the database. Builds nothing.
#
#   bench/server/hostile.sh [BUILD_DIR]          (default build/release)
#   SERVER=/path/to/quillmere-server bench/server/hostile.sh    (another binary)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${1:-$ROOT/build/release}"
SERVER="${SERVER:-$BUILD_DIR/bin/quillmere-server}"
HOLD_SECONDS="${HOLD_SECONDS:-25}"
[ -x "$SERVER" ] || { echo "no $SERVER; build it first"; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed"; exit 1; }
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 1; }
ulimit -n "$(ulimit -Hn)"

WORK="$(mktemp -d /tmp/quillmere-hostile.XXXXXX)"
server_pid=""
cleanup() {
  jobs -p | xargs -r kill 2>/dev/null || true
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

start_server() {
  "$SERVER" --host 127.0.0.1 --port 0 --database "sqlite:$WORK/bench.sqlite" "$@" >"$WORK/out" 2>"$WORK/err" &
  server_pid=$!
  for _ in $(seq 1 100); do grep -q '^listening on ' "$WORK/out" 2>/dev/null && break; sleep 0.1; done
  BASE="$(sed -n 's/^listening on //p' "$WORK/out")"
  [ -n "$BASE" ] || { echo "server did not start:"; cat "$WORK/err"; exit 1; }
  PORT="${BASE##*:}"
}
stop_server() { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; server_pid=""; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$server_pid/status"; }
peak_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$server_pid/status"; }
reset_peak() { echo 5 >"/proc/$server_pid/clear_refs" 2>/dev/null || true; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

echo "server: $SERVER"
start_server
curl -sf -X POST "$BASE/Login/register" -d '{"Username":"bench","Password":"bench-password"}' >/dev/null
TOKEN="$(curl -sf -X POST "$BASE/login" -d '{"Username":"bench","Password":"bench-password"}' | sed 's/.*"token":"\([^"]*\)".*/\1/')"
today="$(date +%Y%m%d)"
sleep 1
idle="$(rss_kib)"
echo "idle memory: $(mib "$idle")"

echo "== 1,000 slow or idle connections for ${HOLD_SECONDS}s; another client asks for its bundle"
for mode in idle keepalive slowhead slowbody; do
  timeout $((HOLD_SECONDS + 20)) python3 "$ROOT/bench/server/hold.py" 127.0.0.1 "$PORT" 250 "$mode" "$HOLD_SECONDS" >"$WORK/hold-$mode" 2>&1 &
done
sleep 5
wrk -t1 -c4 -d"$((HOLD_SECONDS - 10))s" --latency --timeout 10s -H "Authorization: Bearer $TOKEN" \
  "$BASE/FocusItem/getmydataV2?TodayStr=$today" >"$WORK/wrk" 2>&1 || true
wait_holders=$(jobs -p); for j in $wait_holders; do [ "$j" = "$server_pid" ] || wait "$j" 2>/dev/null || true; done
echo "bundle while held: $(awk '/^Requests\/sec:/ {print $2}' "$WORK/wrk") req/s, p99 $(awk '$1 == "99%" {print $2}' "$WORK/wrk"), $(grep -Eo 'Socket errors:.*' "$WORK/wrk" || echo 'no socket errors')"
cat "$WORK"/hold-*
echo "memory after: $(mib "$(rss_kib)")"

echo "== 4 chunked bodies of 256 MiB at once"
sleep 1
reset_peak
base="$(rss_kib)"
for i in 1 2 3 4; do
  (head -c 268435456 /dev/zero | timeout 60 curl -s -o /dev/null -w "%{http_code}\n" -H "Transfer-Encoding: chunked" \
    -H "Authorization: Bearer $TOKEN" -H "Content-Type: application/json" --data-binary @- "$BASE/FocusItem/list" \
    >"$WORK/chunked-$i" 2>&1 || echo "failed" >"$WORK/chunked-$i") &
done
wait_for() { for j in $(jobs -p); do [ "$j" = "$server_pid" ] || wait "$j" 2>/dev/null || true; done; }
wait_for
echo "answers: $(cat "$WORK"/chunked-* | sort | uniq -c | tr -s ' ' | paste -sd, -)"
echo "peak over idle: $(mib $(( $(peak_kib) - base )))"

echo "== 1,000 failed logins with 500,000-character names"
sleep 1
base="$(rss_kib)"
reset_peak
timeout 300 python3 "$ROOT/bench/server/huge_names.py" 127.0.0.1 "$PORT" 1000 500000
peak="$(peak_kib)"
sleep 2
echo "memory growth afterwards: $(mib $(( $(rss_kib) - base ))) (peak over before: $(mib $((peak - base))))"
stop_server
