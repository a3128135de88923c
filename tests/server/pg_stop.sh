#!/usr/bin/env bash
# Stops the cluster that pg_start.sh started and removes its files.
set -uo pipefail
STATE="$1"
[ -f "$STATE/dir" ] || exit 0
DIR="$(cat "$STATE/dir")"
PGBIN="${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}"
case "$DIR" in /tmp/quillmere-pg.*) ;; *) echo "refusing to remove $DIR"; exit 1 ;; esac
if [ -d "$DIR/data" ]; then
  if [ "$(id -u)" = 0 ]; then
    su postgres -s /bin/bash -c "'$PGBIN/pg_ctl' -D '$DIR/data' -m fast -w stop" >/dev/null 2>&1
  else
    "$PGBIN/pg_ctl" -D "$DIR/data" -m fast -w stop >/dev/null 2>&1
  fi
fi
rm -rf "$DIR"
rm -f "$STATE/dir" "$STATE/url"
echo "PostgreSQL test cluster stopped"
