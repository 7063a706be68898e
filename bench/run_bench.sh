#!/usr/bin/env bash
# Times the reference walk and the fast engine side by side on every network of a data folder.
#
#   bench/run_bench.sh [DATA_DIR] [BUILD_DIR]
#
# DATA_DIR holds plain `u v` edge lists (*.edges, *.edges.gz); default: shared/data next to the
# repository. BUILD_DIR is a Release build of the project (configured and built when it has no
# orbtally binary); default: build-bench in the repository.
#
# Per network, in increasing edge count: both engines with the default pair output (all pairs),
# each under its own time cap, then a check that every output file is identical; then the fast
# engine with --pairs=edges (node and edge orbits). The fast engine runs on one thread
# (--threads=1), like the walk. Wall time and peak resident memory come
# from /usr/bin/time. A run that passes its cap is reported as "> cap"; one that stops because
# the unjoined-pair counters would not fit is reported as "pair cap".
#
# Caps (seconds) and the memory cap of the unjoined-pair counters (MB), from the environment:
#   WALK_CAP=30 FAST_CAP=30 EDGES_CAP=270 PAIR_MB=6144
# With the defaults the whole run takes under 30 minutes on the networks of the data folder.
set -u
. "$(dirname "$0")/common.sh"
data="${1:-$shared_data}"
build="${2:-$repo/build-bench}"
WALK_CAP="${WALK_CAP:-30}"
FAST_CAP="${FAST_CAP:-30}"
EDGES_CAP="${EDGES_CAP:-270}"
PAIR_MB="${PAIR_MB:-6144}"

need_data
need_gnu_time
ensure_built orbtally
bin="$build/orbtally/orbtally"
make_work orbtally-bench
export ORBTALLY_PAIR_MEMORY_MB="$PAIR_MB"

# run LABEL CAP ARGS... : runs orbtally under a cap; sets secs, peak_mb, outcome.
run() {
  local label="$1" cap="$2"
  run_capped "$@"
  if [ "$status" -eq 124 ]; then
    outcome="> ${cap} s"
  elif grep -q -- "--pairs=edges" "$work/$label.err"; then
    outcome="pair cap"
  elif [ "$status" -ne 0 ]; then
    outcome="failed ($status)"
  else
    outcome="ok"
  fi
}

printf '| network | nodes | edges | max deg | walk s | walk MB | fast s | fast MB | speed-up | files | fast --pairs=edges s | MB | bytes/edge |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
mapfile -t nets < <(networks_by_size)

for f in "${nets[@]}"; do
  name="$(network_name "$f")"
  leda="$work/$name.leda"
  read -r nodes edges maxdeg < <(python3 "$here/edges_to_leda.py" "$f" "$leda")

  run walk "$WALK_CAP" --engine=walk "$leda"
  walk_s="$secs" walk_mb="$peak_mb" walk_out="$outcome"
  run fast "$FAST_CAP" --threads=1 "$leda"
  fast_s="$secs" fast_mb="$peak_mb" fast_out="$outcome"
  files="-"
  ratio="-"
  if [ "$walk_out" = ok ] && [ "$fast_out" = ok ]; then
    if diff -r -q "$work/walk" "$work/fast" >/dev/null; then files="identical"; else files="DIFFER"; fi
    ratio=$(awk -v w="$walk_s" -v f="$fast_s" 'BEGIN { printf "%.1fx", w / (f > 0.01 ? f : 0.01) }')
  elif [ "$fast_out" = ok ]; then
    ratio=$(awk -v w="$WALK_CAP" -v f="$fast_s" 'BEGIN { printf "> %.0fx", w / (f > 0.01 ? f : 0.01) }')
  fi
  rm -rf "$work/walk" "$work/fast"
  [ "$walk_out" = ok ] && walk_cell="$walk_s" || walk_cell="$walk_out"
  [ "$fast_out" = ok ] && fast_cell="$fast_s" || fast_cell="$fast_out"

  run edges "$EDGES_CAP" --threads=1 --pairs=edges "$leda"
  rm -rf "$work/edges"
  [ "$outcome" = ok ] && edges_cell="$secs" || edges_cell="$outcome"
  bpe=$(awk -v kb="$(( peak_mb * 1024 ))" -v m="$edges" 'BEGIN { printf "%.0f", kb * 1024 / (m > 0 ? m : 1) }')
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
    "$name" "$nodes" "$edges" "$maxdeg" "$walk_cell" "$walk_mb" "$fast_cell" "$fast_mb" \
    "$ratio" "$files" "$edges_cell" "$peak_mb" "$bpe"
  rm -f "$leda"
done
