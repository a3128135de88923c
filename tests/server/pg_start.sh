#!/usr/bin/env bash
# Starts a throwaway PostgreSQL cluster on 127.0.0.1 and a free port for the server tests.
# Writes the admin URL to $STATE/url and the cluster folder to $STATE/dir. PostgreSQL refuses
# to run as root, so under root the cluster belongs to the postgres user.
set -euo pipefail
STATE="$1"
PGBIN="${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}"
[ -x "$PGBIN/initdb" ] || { echo "PostgreSQL server binaries not found (install postgresql)"; exit 1; }

bash "$(dirname "$0")/pg_stop.sh" "$STATE" || true
mkdir -p "$STATE"
DIR="$(mktemp -d /tmp/quillmere-pg.XXXXXX)"
as_owner() {
  if [ "$(id -u)" = 0 ]; then su postgres -s /bin/bash -c "$1"; else bash -c "$1"; fi
}
if [ "$(id -u)" = 0 ]; then chown postgres: "$DIR"; fi
chmod 700 "$DIR"

# A port nothing listens on, from a range away from the usual ones.
PORT=""
for _ in $(seq 1 50); do
  candidate=$(( 20000 + RANDOM % 20000 ))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then PORT=$candidate; break; fi
done
[ -n "$PORT" ] || { echo "no free port found"; exit 1; }

as_owner "'$PGBIN/initdb' -D '$DIR/data' -U postgres -A trust -E UTF8 --locale=C.UTF-8 >'$DIR/initdb.log' 2>&1"
as_owner "'$PGBIN/pg_ctl' -D '$DIR/data' -l '$DIR/log' -o '-p $PORT -k $DIR -c listen_addresses=127.0.0.1 -c max_connections=300 -c fsync=on' -w start >/dev/null"
echo "$DIR" > "$STATE/dir"
echo "postgresql://postgres@127.0.0.1:$PORT/postgres" > "$STATE/url"
echo "PostgreSQL test cluster on 127.0.0.1:$PORT in $DIR"
