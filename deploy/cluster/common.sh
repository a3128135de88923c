# Shared by up, down and status: where the cluster lives and how its parts are run.
# The cluster's folder: $QUILLMERE_CLUSTER (default /tmp/quillmere-cluster), one folder per part.
CLUSTER="${QUILLMERE_CLUSTER:-/tmp/quillmere-cluster}"
PGBIN="${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}"
PG_AUTOCTL="${PG_AUTOCTL:-$(command -v pg_autoctl || true)}"
HAPROXY="${HAPROXY:-$(command -v haproxy || ls /usr/sbin/haproxy 2>/dev/null || true)}"

# PostgreSQL refuses to run as root: under root its parts belong to the postgres user, otherwise
# to the caller. pg_autoctl keeps its configuration and state in the XDG folders, set to the
# cluster's own.
as_pg() {
  local env="export PATH='$PGBIN:/usr/local/bin:/usr/bin:/bin' XDG_CONFIG_HOME='$CLUSTER/pg_autoctl/config'"
  # Unix sockets in the cluster's folder (pg_autoctl's own variable for it); connections over TCP.
  env="$env XDG_DATA_HOME='$CLUSTER/pg_autoctl/data' XDG_RUNTIME_DIR='$CLUSTER/pg_autoctl/run' PG_REGRESS_SOCK_DIR='$CLUSTER/pg_autoctl/run' PGHOST=127.0.0.1"
  if [ "$(id -u)" = 0 ]; then su postgres -s /bin/bash -c "$env; $1"; else bash -c "$env; $1"; fi
}

# Sets variable $1 to a port nothing listens on, away from the usual ones and from those already
# picked (not in a subshell, so that PICKED remembers them).
PICKED=""
free_port() {
  local candidate
  for _ in $(seq 1 100); do
    candidate=$(( 20000 + RANDOM % 20000 ))
    case " $PICKED " in *" $candidate "*) continue ;; esac
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      PICKED="$PICKED $candidate"; printf -v "$1" '%s' "$candidate"; return 0
    fi
  done
  echo "no free port found" >&2; return 1
}

# Waits up to $2 seconds for `$1` (a command) to succeed.
wait_for() {
  local deadline=$(( $(date +%s) + $2 ))
  until eval "$1" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }
