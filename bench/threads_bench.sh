#!/usr/bin/env bash
# Parallel counting: wall time and peak memory of the fast engine for 1, 2, 4 and all cores.
#
#   bench/threads_bench.sh [DATA_DIR] [BUILD_DIR]
#
# DATA_DIR holds plain `u v` edge lists (default: shared/data next to the repository); BUILD_DIR
# a Release build (default build-bench, built when it holds no orbtally). Every run's output is
# compared with the one-thread run. NETWORKS, PAIRS (default edges) and CAP (seconds per run,
# default 600) come from the environment.
#
# With COMPARE set to a second Release build, the two builds run side by side instead, end to
# end on the edge list as it is (`--format=edges --timing`): one thread and all cores, TRIES
# times (default 3) in turn, one line per run with the wall time, peak memory, the five phases
# of `--timing`, the load average, and whether every file equals the other build's.
set -euo pipefail
. "$(dirname "$0")/common.sh"
data=${1:-$shared_data}
build=${2:-$repo/build-bench}
networks=${NETWORKS:-"ca-GrQc email-Eu-core facebook_combined ca-AstroPh"}
pairs=${PAIRS:-edges}
cap=${CAP:-600}
need_data 1
data=$(cd "$data" && pwd)
ensure_built orbtally
bin=$(cd "$build" && pwd)/orbtally/orbtally
cores=$(nproc)
make_work orbtally-threads-bench

if [ -n "${COMPARE:-}" ]; then
  other=$(cd "$COMPARE" && pwd)/orbtally/orbtally
  [ -x "$other" ] || { echo "no orbtally in $COMPARE" >&2; exit 1; }
  tries=${TRIES:-3}
  echo "| network | threads | build | wall s | peak MB | read | prepare | count | derive | write | load | same files |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
  for net in $networks; do
    src=$(network_file "$net") || { echo "| $net | missing |"; continue; }
    for t in 1 "$cores"; do
      for ((i = 0; i < tries; i++)); do
        for which in compare this; do
          exe=$bin
          [ "$which" = this ] || exe=$other
          dir=$work/$which
          rm -rf "$dir" && mkdir -p "$dir"
          if ! (cd "$dir" && /usr/bin/time -f "%e %M" -o ../time timeout "$cap" "$exe" \
                --format=edges --pairs="$pairs" --threads="$t" --timing "$src" out \
                >/dev/null 2>../err); then
            echo "| $net | $t | $which | over ${cap} s or failed | | | | | | | | |"
            continue
          fi
          read -r wall kb <"$work/time"
          phases=$(awk '/^time /{printf "%s | ", $3}' "$work/err")
          same=
          if [ "$which" = this ]; then
            same=yes
            diff -rq "$work/compare" "$dir" >/dev/null || same=NO
          fi
          printf '| %s | %s | %s | %s | %d | %s%s | %s |\n' "$net" "$t" "$which" "$wall" \
            $((kb / 1024)) "$phases" "$(cut -d' ' -f1 /proc/loadavg)" "$same"
        done
      done
    done
  done
  exit 0
fi

echo "| network | edges | threads | wall s | speedup | peak MB | same files |"
echo "|---|---|---|---|---|---|---|"
for net in $networks; do
  src=$(network_file "$net") || { echo "| $net | missing |"; continue; }
  python3 "$repo/bench/edges_to_leda.py" "$src" "$work/$net.gw" >"$work/info"
  edges=$(awk '{print $2}' "$work/info")
  base=""
  for t in 1 2 4 "$cores"; do
    dir=$work/$net-$t
    mkdir -p "$dir"
    if ! (cd "$dir" && /usr/bin/time -f "%e %M" -o ../time.$t timeout "$cap" "$bin" \
          --pairs="$pairs" --threads="$t" "$work/$net.gw" out 2>/dev/null); then
      echo "| $net | $edges | $t | over ${cap} s | | | |"
      continue
    fi
    read -r wall kb <"$work/time.$t"
    [ -n "$base" ] || base=$wall
    same=yes
    [ "$t" = 1 ] || diff -rq "$work/$net-1" "$dir" >/dev/null || same=NO
    printf '| %s | %s | %s | %s | %.2f | %d | %s |\n' "$net" "$edges" "$t" "$wall" \
      "$(echo "$base / $wall" | bc -l)" $((kb / 1024)) "$same"
    [ "$t" = 1 ] || rm -rf "$dir"
  done
  rm -rf "$work/$net-1" "$work/$net.gw"
done
