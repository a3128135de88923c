#!/usr/bin/env bash
# Where the app's start-up time goes: the median, over RUNS starts under Xvfb, of the time from
# the shell starting the process to each step bench_startup_app reports on stderr (main, the
# application object, the services, Main.qml loaded, the home screen built, the first frame, the
# cached list applied, the frame that shows it). BASE_APP, another build's bench_startup_app,
# runs in the same rounds as "base".
#   bench/startup/steps.sh BUILD_DIR [RUNS] [BASE_APP]
set -euo pipefail
build="${1:?build dir (Release)}"; runs="${2:-10}"; base="${3:-}"
scratch="$(mktemp -d)"; trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
"$build/bench/startup/bench_startup_app" --prepare 1000
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s '-screen 0 1280x1024x24' bash -c "
  one() {
    local name=\"\$1\" start; shift
    start=\$(date +%s%N)
    \"\$@\" 1000 2>&1 >/dev/null | awk -v name=\"\$name\" -v start=\"\$start\" '/^step / { print name, \$2, int((\$3 - start) / 1000000) }'
  }
  for i in \$(seq 1 $runs); do
    one app '$build/bench/startup/bench_startup_app'
    if [ -n '$base' ]; then one base '$base'; fi
  done
" >"$scratch/steps"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
awk '
  { k = $1 " " $2; n[k]++; v[k, n[k]] = $3; if (!(k in order)) { order[k] = ++count; keys[count] = k } }
  END {
    for (c = 1; c <= count; c++) {
      k = keys[c]; m = n[k]
      for (i = 1; i <= m; i++) s[i] = v[k, i]
      for (i = 2; i <= m; i++) { x = s[i]; for (j = i - 1; j >= 1 && s[j] > x; j--) s[j + 1] = s[j]; s[j + 1] = x }
      printf "%-18s median %5d ms after the process started (%d starts)\n", k, s[int((m + 1) / 2)], m
    }
  }' "$scratch/steps" | sort -s -k1,1
