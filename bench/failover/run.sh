#!/usr/bin/env bash
# Failover benchmark: write load through HAProxy on the deploy/cluster cluster, SIGKILL to the
# primary (its pg_autoctl and PostgreSQL) mid-run, then SIGKILL to one of the two server
# processes. Reports acknowledged writes lost, requests failed and the seconds until writes
# succeed again, per kill. Not part of the test suite; see README.md.
#
#   bench/failover/run.sh [SERVER]     (default build/release/bin/quillmere-server, else build/dev)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
SERVER="${1:-}"
if [ -z "$SERVER" ]; then
  for c in "$ROOT/build/release/bin/quillmere-server" "$ROOT/build/dev/bin/quillmere-server"; do
    [ -x "$c" ] && { SERVER="$c"; break; }
  done
fi
[ -n "$SERVER" ] && [ -x "$SERVER" ] || { echo "no quillmere-server built" >&2; exit 1; }
export QUILLMERE_CLUSTER="${QUILLMERE_CLUSTER:-/tmp/quillmere-failover-bench}"
CLUSTER="$QUILLMERE_CLUSTER"
OUT="${OUT:-$(mktemp -d /tmp/quillmere-failover-run.XXXXXX)}"
WORKERS="${WORKERS:-8}"; WARMUP="${WARMUP:-10}"; AFTER="${AFTER:-15}"

# The previous run's cluster (kept for its logs) goes first.
"$ROOT/deploy/cluster/down" >/dev/null
"$ROOT/deploy/cluster/up" --server "$SERVER"
trap '"$ROOT/deploy/cluster/down" --keep >/dev/null 2>&1; echo "cluster stopped; logs in $CLUSTER, results in $OUT"' EXIT
. "$CLUSTER/ports"

# The whole primary "machine": pg_autoctl was started in a session of its own, so its process
# group is it, its PostgreSQL and nothing else.
KILL_PRIMARY="kill -KILL -- -$(cat "$CLUSTER/node1/pid")"
KILL_SERVER="kill -KILL -- -$(cat "$CLUSTER/server1/pid")"
python3 "$ROOT/bench/failover/load.py" "$PROXY_PORT" "$OUT/events.json" "$OUT/acked.tsv" \
  --workers "$WORKERS" --warmup "$WARMUP" --after "$AFTER" --kill "$KILL_PRIMARY" --kill "$KILL_SERVER"

# What the new primary holds (node2, promoted).
PSQL="psql -h 127.0.0.1 -p $NODE2_PORT -U postgres -d quillmere -AtF \$'\\t' -c 'SELECT u.name, t.name FROM todos t JOIN users u ON u.id = t.owner'"
if [ "$(id -u)" = 0 ]; then su postgres -s /bin/bash -c "$PSQL" > "$OUT/stored.tsv"; else bash -c "$PSQL" > "$OUT/stored.tsv"; fi
STATE=$(. "$ROOT/deploy/cluster/common.sh"; as_pg "psql -h 127.0.0.1 -p $MONITOR_PORT -U autoctl_node -d pg_auto_failover -Atc \"SELECT string_agg(nodename || ' ' || reportedstate, ', ' ORDER BY nodeid) FROM pgautofailover.node\"")
echo "nodes after the run: $STATE"
python3 "$ROOT/bench/failover/report.py" "$OUT/events.json" "$OUT/acked.tsv" "$OUT/stored.tsv" | tee "$OUT/report.txt"
