#!/usr/bin/env bash
# orbtally-mpi against orbtally on one machine, --pairs=edges: R = 1, 2, 4, 8 processes of
# 16/R threads (at most 8), next to one orbtally process on 8 and on 16 threads. Per run: wall
# time (median and range of TRIES tries), peak resident memory of the largest process and of all
# processes together, and the bytes the processes handed to MPI to send; every output file is
# compared with orbtally's.
#
#   bench/mpi_bench.sh [DATA_DIR] [BUILD_DIR] [TRIES]
#
# DATA_DIR holds the edge lists (default: shared/data next to the repository), BUILD_DIR a
# Release build with orbtally-mpi (default: build). mpirun runs with --oversubscribe; as root it
# needs OMPI_ALLOW_RUN_AS_ROOT=1 and OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 (set here).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-$repo/../shared/data}"
build="${2:-$repo/build}"
tries="${3:-3}"
networks="${NETWORKS:-karate ca-AstroPh email-Enron soc-Slashdot0902}"
one="$build/orbtally/orbtally"
mpi="$build/orbtally/mpi/orbtally-mpi"
[ -x "$mpi" ] || { echo "no $mpi: build with MPI first" >&2; exit 1; }
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# median, min and max of the numbers on standard input
spread() { sort -g | awk '{v[NR]=$1} END {printf "%.2f (%.2f-%.2f)", v[int((NR+1)/2)], v[1], v[NR]}'; }

# median of the numbers on standard input
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

runs="one:8 one:16 mpi:1:8 mpi:2:8 mpi:4:4 mpi:8:2"
echo "| network | run | wall s, median (range) | MB, largest process | MB, all processes | MB sent | files | vs orbtally on as many threads |"
echo "|---|---|---|---|---|---|---|---|"
for net in $networks; do
  input="$data/$net.edges.gz"
  [ -f "$input" ] || input="$data/$net.edges"
  rm -rf "$work/ref" && mkdir "$work/ref"
  "$one" --format=edges --pairs=edges --threads=8 "$input" "$work/ref/out" 2>/dev/null
  # The tries go round the runs, so that the machine's load falls on each alike.
  for ((t = 0; t < tries; t++)); do
    for r in $runs; do
      IFS=: read -r kind a b <<<"$r"
      rm -rf "$work/out" && mkdir "$work/out"
      if [ "$kind" = one ]; then
        /usr/bin/time -f "%e %M" -o "$work/time" "$one" --format=edges --pairs=edges \
          --threads="$a" "$input" "$work/out/out" 2>/dev/null
        read -r secs kib <"$work/time"
        echo "$secs" >>"$work/$r.times"
        echo "$((kib / 1024)) $((kib / 1024)) 0" >"$work/$r.mem"
      else
        /usr/bin/time -f "%e" -o "$work/time" mpirun --oversubscribe --bind-to none -n "$a" \
          -x ORBTALLY_MPI_STATS=1 "$mpi" --format=edges --pairs=edges --threads="$b" \
          "$input" "$work/out/out" 2>"$work/err"
        cat "$work/time" >>"$work/$r.times"
        # orbtally-mpi: process R of N: peak memory K KiB, sent B bytes, ...
        grep -o "orbtally-mpi: process.*" "$work/err" |
          awk '{k=$8; b=$11; if (k>m) m=k; s+=k; t+=b} END {printf "%d %d %.1f\n", m/1024, s/1024, t/1048576}' \
          >"$work/$r.mem"
        diff -rq "$work/ref" "$work/out" >/dev/null || echo DIFFERENT >"$work/$r.diff"
      fi
    done
  done
  for r in $runs; do
    IFS=: read -r kind a b <<<"$r"
    read -r largest all sent <"$work/$r.mem"
    med=$(median <"$work/$r.times")
    if [ "$kind" = one ]; then
      printf "| %s | orbtally, %d threads | %s | %d | %d | 0 | | |\n" "$net" "$a" \
        "$(spread <"$work/$r.times")" "$largest" "$all"
      eval "base_$a=$med"
    else
      total=$((a * b)); eval "ref_time=\$base_$total"
      vs=$(awk -v x="$med" -v y="$ref_time" 'BEGIN {printf "%+.0f%%", (x / y - 1) * 100}')
      same=identical; [ -f "$work/$r.diff" ] && same=DIFFERENT
      printf "| %s | orbtally-mpi, %d x %d | %s | %d | %d | %s | %s | %s |\n" "$net" "$a" "$b" \
        "$(spread <"$work/$r.times")" "$largest" "$all" "$sent" "$same" "$vs"
    fi
  done
  rm -f "$work"/*.times "$work"/*.mem "$work"/*.diff
done
