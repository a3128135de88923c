#!/usr/bin/env bash
# Time from process start to the first frame, side by side under Xvfb: a bare Qt Quick window
# (the floor), a Material window with one Chinese label and button (what any screen of ours
# costs at least), and Quillmere showing a cached list of 1,000 tasks; with the peak resident
# size of each at that frame. Then, once each, the app's resident size after visiting every
# screen and coming back home ("toured").
#   bench/startup/run.sh BUILD_DIR [RUNS] [BASE_APP]
# BASE_APP, another build's bench_startup_app (say, of the main branch), runs in the same rounds
# as "base", so that both meet the same load on the machine.
set -euo pipefail
build="${1:?build dir (Release)}"; runs="${2:-10}"; base="${3:-}"
scratch="$(mktemp -d)"; trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
# Prints "<name> <ms> <peak kB>" for one start.
measure() {
  local name="$1" start out end peak
  shift
  start=$(date +%s%N)
  out=$("$@" 2>/dev/null)
  end=$(grep -E "^[0-9]{15,}$" <<<"$out" | tail -1)
  peak=$(awk '/^peak_kb/ { print $2 }' <<<"$out" | tail -1)
  echo "$name $(( (end - start) / 1000000 )) ${peak:-0}"
}
"$build/bench/startup/bench_startup_app" --prepare 1000
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s '-screen 0 1280x1024x24' bash -c "
  $(declare -f measure)
  for i in \$(seq 1 $runs); do
    measure bare '$build/bench/startup/bench_startup_bare'
    measure controls '$build/bench/startup/bench_startup_controls'
    measure app '$build/bench/startup/bench_startup_app' 1000
    if [ -n '$base' ]; then measure base '$base' 1000; fi
  done
  for app in '$build/bench/startup/bench_startup_app' $base; do
    "\$app" --tour 1000 2>/dev/null | awk -v app=\"\$app\" '/^toured_kb/ { print \"toured \" \$2 \" \" app }'
  done
" >"$scratch/rounds"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
grep -v '^toured' "$scratch/rounds" | awk '
  { n[$1]++; t[$1, n[$1]] = $2; m[$1, n[$1]] = $3 }
  function median(a, k, c,    i, j, x, s) {
    for (i = 1; i <= c; i++) s[i] = a[k, i]
    for (i = 2; i <= c; i++) { x = s[i]; for (j = i - 1; j >= 1 && s[j] > x; j--) s[j + 1] = s[j]; s[j + 1] = x }
    return s[int((c + 1) / 2)]
  }
  END {
    for (k in n) {
      runs = ""; for (i = 1; i <= n[k]; i++) runs = runs " " t[k, i]
      printf "%-8s median %5d ms  peak %4d MB  (runs:%s)\n", k, median(t, k, n[k]), median(m, k, n[k]) / 1024, runs
    }
  }' | sort
# The tour's size beside the floor it is held to: the Material window's median peak.
floor_kb=$(awk '$1 == "controls" { print $3 }' "$scratch/rounds" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
awk -v floor="${floor_kb:-0}" '/^toured/ {
  printf "toured   %4d MB  %.2f x the Material window peak  %s\n", $2 / 1024, (floor > 0 ? $2 / floor : 0), $3 }' "$scratch/rounds"
