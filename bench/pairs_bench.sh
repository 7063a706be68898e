#!/usr/bin/env bash
# Times the default run (every pair) against copying its output, on every network of a folder.
#
#   bench/pairs_bench.sh [DATA_DIR] [BUILD_DIR]
#
# DATA_DIR holds plain `u v` edge lists (*.edges, *.edges.gz); default: shared/data next to the
# repository. BUILD_DIR is a Release build (configured and built when it has no orbtally
# binary); default: build-bench in the repository.
#
# Per network, in increasing edge count: --pairs=edges on all cores; --pairs=all on one thread
# and on all cores, each under its own time cap; then `cp -r` + `sync` of the all-cores output
# folder, timed right after the run on the same disk, and the ratio of the run's time to the
# copy's.
# Wall time and peak resident memory come from /usr/bin/time. A run that passes its cap is
# reported as "> cap". The md5 sums of the all-cores output files are written to
# BUILD_DIR/pairs_bench.md5 (one block per network), for comparing two builds.
#
# Caps (seconds), from the environment: EDGES_CAP=120 ONE_CAP=60 ALL_CAP=300. A network whose
# output might not leave SPARE_GB (default 20) free on the output disk, judged from its number
# of nodes, is skipped (ca-AstroPh writes tens of GB).
# With the defaults the whole run stays under 30 minutes on the networks of the data folder.
#
# With BASE (a second build folder) and NETS (network names), the default run instead: BASE's
# build, then BUILD_DIR's, in turn TRIES times (default 3) on THREADS threads (default nproc),
# each run followed by `sync`, then by `cp -r` + `sync` of its output; one line per run with wall,
# user and system seconds, peak MB, minor page faults, voluntary context switches, the copy's
# seconds and the load average, and whether the two builds wrote the same files.
set -u
. "$(dirname "$0")/common.sh"
data="${1:-$shared_data}"
build="${2:-$repo/build-bench}"
EDGES_CAP="${EDGES_CAP:-120}"
ONE_CAP="${ONE_CAP:-60}"
ALL_CAP="${ALL_CAP:-300}"
SPARE_GB="${SPARE_GB:-20}"

need_data
need_gnu_time
ensure_built orbtally
bin="$build/orbtally/orbtally"
cores=$(nproc)

make_work orbtally-pairs-bench

if [ -n "${BASE:-}" ]; then
  base_bin="$(cd "$BASE" && pwd)/orbtally/orbtally"
  threads="${THREADS:-$cores}"
  printf '| network | try | build | wall s | user s | sys s | peak MB | page faults | waits | cp -r + sync s | load | same files |\n'
  printf '|---|---|---|---|---|---|---|---|---|---|---|---|\n'
  for name in ${NETS:-inf-openflights}; do
    f="$(network_file "$name")" || { echo "| $name | missing |"; continue; }
    for t in $(seq "${TRIES:-3}"); do
      for which in base this; do
        b="$bin"
        [ "$which" = base ] && b="$base_bin"
        rm -rf "$work/$which" "$work/copy"
        mkdir -p "$work/$which"
        /usr/bin/time -f "%e %U %S %M %R %w" -o "$work/time" \
          "$b" --format=edges --threads="$threads" "$f" "$work/$which/out" >/dev/null 2>&1
        sync
        read -r wall user sys kb faults waits < <(tail -n 1 "$work/time")
        /usr/bin/time -f "%e" -o "$work/time" sh -c 'cp -r "$1" "$2" && sync' sh "$work/$which" \
          "$work/copy"
        same=""
        [ "$which" = this ] && { diff -rq "$work/base" "$work/this" >/dev/null && same=yes || same=no; }
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$t" \
          "$which" "$wall" "$user" "$sys" "$(( kb / 1024 ))" "$faults" "$waits" \
          "$(tail -n 1 "$work/time")" "$(cut -d' ' -f1 /proc/loadavg)" "$same"
        rm -rf "$work/copy"
      done
      rm -rf "$work/base" "$work/this"
    done
  done
  exit 0
fi

sums="$build/pairs_bench.md5"
: >"$sums"

# run LABEL CAP ARGS... : runs orbtally under a cap into $work/LABEL; sets secs, peak_mb, cell.
run() {
  local label="$1" cap="$2"
  shift 2
  run_capped "$label" "$cap" --format=edges "$@"
  if [ "$status" -eq 124 ]; then
    cell="> ${cap} s"
  elif [ "$status" -ne 0 ]; then
    cell="failed ($status)"
  else
    cell="$secs s"
  fi
}

printf '| network | edges | --pairs=edges s / MB | all, 1 thread s / MB | all, %s threads s / MB | output GB | cp -r s | all / cp | 1 thread / all |\n' "$cores"
printf '|---|---|---|---|---|---|---|---|---|\n'
mapfile -t nets < <(networks_by_size)

for f in "${nets[@]}"; do
  name="$(network_name "$f")"
  input="$work/$name.edges"
  if [[ "$f" == *.gz ]]; then gzip -dc "$f" >"$input"; else cp "$f" "$input"; fi
  edges=$(wc -l <"$input")

  run edges "$EDGES_CAP" --pairs=edges "$input"
  edges_cell="$cell / $peak_mb"
  rm -rf "$work/edges"

  # The size of the output is known only after the run: the free space is checked against
  # about 400 bytes of pair lines for every pair of nodes, as if all were within distance 4.
  nodes=$(awk '{ if ($1 > m) m = $1; if ($2 > m) m = $2 } END { print m + 1 }' "$input")
  need_gb=$(awk -v n="$nodes" 'BEGIN { printf "%d", n * (n - 1) / 2 * 400 / 1e9 }')
  free_gb=$(df -P -BG "$work" | awk 'NR == 2 { sub("G", "", $4); print $4 }')
  if [ "$(( need_gb + SPARE_GB ))" -gt "$free_gb" ]; then
    printf '| %s | %s | %s | skipped: up to %s GB of output | | | | | |\n' "$name" "$edges" \
      "$edges_cell" "$need_gb"
    rm -f "$input"
    continue
  fi

  run one "$ONE_CAP" --threads=1 "$input"
  one_cell="$cell / $peak_mb" one_s="$secs" one_ok=$([ "$cell" = "$secs s" ] && echo 1 || echo 0)
  rm -rf "$work/one"
  run all "$ALL_CAP" "$input"
  all_cell="$cell / $peak_mb" all_s="$secs" all_ok=$([ "$cell" = "$secs s" ] && echo 1 || echo 0)
  gb="-" cp_s="-" ratio="-" scale="-"
  if [ "$all_ok" = 1 ]; then
    { echo "## $name"; (cd "$work/all" && md5sum * | sort -k2); } >>"$sums"
    gb=$(du -sb "$work/all" | awk '{ printf "%.2f", $1 / 1e9 }')
    sync
    # The copy is timed until its bytes are on the disk (`cp -r`, then `sync`); the run's own bytes
    # went to the disk just before, outside both times.
    /usr/bin/time -f "%e" -o "$work/time" sh -c 'cp -r "$1" "$2" && sync' sh "$work/all" "$work/copy"
    cp_s=$(tail -n 1 "$work/time")
    rm -rf "$work/copy"
    ratio=$(awk -v a="$all_s" -v c="$cp_s" 'BEGIN { printf "%.1f", a / (c > 0.01 ? c : 0.01) }')
    if [ "$one_ok" = 1 ]; then
      scale=$(awk -v o="$one_s" -v a="$all_s" 'BEGIN { printf "%.1fx", o / (a > 0.01 ? a : 0.01) }')
    else
      scale=$(awk -v o="$ONE_CAP" -v a="$all_s" 'BEGIN { printf "> %.1fx", o / (a > 0.01 ? a : 0.01) }')
    fi
  fi
  rm -rf "$work/all"
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$edges" "$edges_cell" \
    "$one_cell" "$all_cell" "$gb" "$cp_s" "$ratio" "$scale"
  rm -f "$input"
done
