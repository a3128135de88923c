#!/usr/bin/env bash
# A PostgreSQL primary and a synchronous streaming standby on loopback, for the failover test.
#   pg_pair.sh start STATE    both running; STATE/url names both hosts, STATE/primary_url and
#                             STATE/standby_url one each. Without PostgreSQL's server binaries
#                             it writes the reason to STATE/skip and succeeds.
#   pg_pair.sh promote STATE  SIGKILL to the primary and its processes, then promotes the standby
#   pg_pair.sh stop STATE     stops whatever runs (by the pids in the data folders), removes all
# PostgreSQL refuses to run as root, so under root the clusters belong to the postgres user.
set -euo pipefail
ACTION="$1"
STATE="$2"
PGBIN="${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}"

as_owner() {
  if [ "$(id -u)" = 0 ]; then su postgres -s /bin/bash -c "$1"; else bash -c "$1"; fi
}

free_port() {
  local candidate
  for _ in $(seq 1 50); do
    candidate=$(( 20000 + RANDOM % 20000 ))
    if [ "$candidate" != "${1:-}" ] && ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      echo "$candidate"; return 0
    fi
  done
  return 1
}

postmaster_pid() { [ -f "$1/postmaster.pid" ] && head -1 "$1/postmaster.pid" || true; }

kill_cluster() {
  local pid
  pid="$(postmaster_pid "$1")"
  [ -n "$pid" ] || return 0
  # The postmaster first, so it cannot restart its children; then the children by parent pid.
  kill -9 "$pid" 2>/dev/null || true
  pkill -9 -P "$pid" 2>/dev/null || true
}

case "$ACTION" in
start)
  bash "$0" stop "$STATE" || true
  mkdir -p "$STATE"
  rm -f "$STATE/skip"
  for tool in initdb pg_ctl pg_basebackup psql; do
    if [ ! -x "$PGBIN/$tool" ] && ! command -v "$tool" >/dev/null; then
      echo "PostgreSQL server binaries not found (install postgresql)" > "$STATE/skip"
      cat "$STATE/skip"; exit 0
    fi
  done
  DIR="$(mktemp -d /tmp/quillmere-pgpair.XXXXXX)"
  if [ "$(id -u)" = 0 ]; then chown postgres: "$DIR"; fi
  chmod 700 "$DIR"
  echo "$DIR" > "$STATE/dir"
  P1="$(free_port)"; P2="$(free_port "$P1")"
  [ -n "$P1" ] && [ -n "$P2" ] || { echo "no free port found"; exit 1; }
  as_owner "'$PGBIN/initdb' -D '$DIR/primary' -U postgres -A trust -E UTF8 --locale=C.UTF-8 >'$DIR/initdb.log' 2>&1"
  opts="-c listen_addresses=127.0.0.1 -c max_connections=100 -c wal_level=replica -c max_wal_senders=4"
  as_owner "'$PGBIN/pg_ctl' -D '$DIR/primary' -l '$DIR/primary.log' -o '-p $P1 -k $DIR $opts' -w start >/dev/null"
  as_owner "'$PGBIN/pg_basebackup' -h 127.0.0.1 -p $P1 -U postgres -D '$DIR/standby' -R -X stream >'$DIR/basebackup.log' 2>&1"
  as_owner "'$PGBIN/pg_ctl' -D '$DIR/standby' -l '$DIR/standby.log' -o '-p $P2 -k $DIR $opts' -w start >/dev/null"
  # Synchronous once the standby streams: a commit is acknowledged only when the standby has it.
  for _ in $(seq 1 600); do
    n="$(as_owner "'$PGBIN/psql' -h 127.0.0.1 -p $P1 -U postgres -Atc \"SELECT count(*) FROM pg_stat_replication WHERE state = 'streaming'\"" 2>/dev/null || echo 0)"
    [ "$n" = 1 ] && break
    sleep 0.1
  done
  [ "$n" = 1 ] || { echo "the standby did not start streaming"; exit 1; }
  as_owner "'$PGBIN/psql' -h 127.0.0.1 -p $P1 -U postgres -qAtc \"ALTER SYSTEM SET synchronous_standby_names = '*'\" -c 'SELECT pg_reload_conf()'" >/dev/null
  echo "postgresql://postgres@127.0.0.1:$P1,127.0.0.1:$P2/postgres?target_session_attrs=read-write" > "$STATE/url"
  echo "postgresql://postgres@127.0.0.1:$P1/postgres" > "$STATE/primary_url"
  echo "postgresql://postgres@127.0.0.1:$P2/postgres" > "$STATE/standby_url"
  echo "PostgreSQL primary on 127.0.0.1:$P1, synchronous standby on 127.0.0.1:$P2, in $DIR"
  ;;
promote)
  DIR="$(cat "$STATE/dir")"
  kill_cluster "$DIR/primary"
  as_owner "'$PGBIN/pg_ctl' -D '$DIR/standby' -w -t 60 promote >/dev/null"
  echo "primary killed, standby promoted"
  ;;
stop)
  [ -f "$STATE/dir" ] || exit 0
  DIR="$(cat "$STATE/dir")"
  case "$DIR" in /tmp/quillmere-pgpair.*) ;; *) echo "refusing to remove $DIR"; exit 1 ;; esac
  for node in primary standby; do
    [ -d "$DIR/$node" ] || continue
    as_owner "'$PGBIN/pg_ctl' -D '$DIR/$node' -m immediate -w -t 30 stop" >/dev/null 2>&1 || kill_cluster "$DIR/$node"
  done
  rm -rf "$DIR"
  rm -f "$STATE/dir" "$STATE/url" "$STATE/primary_url" "$STATE/standby_url" "$STATE/skip"
  echo "PostgreSQL pair stopped"
  ;;
*) echo "usage: pg_pair.sh start|promote|stop STATE"; exit 2 ;;
esac
