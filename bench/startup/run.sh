#!/usr/bin/env bash
# Time from process start to the first frame, side by side under Xvfb: a bare Qt Quick window
# (the floor), a Material window with one Chinese label and button (what any screen of ours
# costs at least), and Quillmere showing a cached list of 1,000 tasks.
#   bench/startup/run.sh BUILD_DIR [RUNS]
set -euo pipefail
build="${1:?build dir (Release)}"; runs="${2:-10}"
scratch="$(mktemp -d)"; trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
measure() {
  local start end
  start=$(date +%s%N)
  end=$("$@" 2>/dev/null | grep -E "^[0-9]{15,}$" | tail -1)
  echo $(( (end - start) / 1000000 ))
}
"$build/bench/startup/bench_startup_app" --prepare 1000
xvfb-run -a -s '-screen 0 1280x1024x24' bash -c "
  $(declare -f measure)
  for i in \$(seq 1 $runs); do
    echo \"bare \$(measure '$build/bench/startup/bench_startup_bare')\"
    echo \"controls \$(measure '$build/bench/startup/bench_startup_controls')\"
    echo \"app \$(measure '$build/bench/startup/bench_startup_app' 1000)\"
  done
" | sort -k1,1 -k2,2n | awk '
  { v[$1] = v[$1] " " $2; n[$1]++; vals[$1, n[$1]] = $2 }
  END { for (k in v) printf "%-8s median %5d ms  (runs:%s)\n", k, vals[k, int((n[k] + 1) / 2)], v[k] }'
