#!/usr/bin/env bash
# Times reading and graph preparation alone (bench/read_bench.cc) on the benchmark networks, as
# LEDA files, as plain edge lists and as the gzip files themselves, and on a large synthetic
# graph written to a temporary folder and deleted afterwards.
#
#   bench/read_bench.sh [DATA_DIR] [BUILD_DIR]
#
# Environment: TRIES (default 5), THREADS (default "1 8"), NETWORKS (default "email-Enron
# soc-Slashdot0902"), BIG ("NODES EDGES", default "3000000 20000000"; empty: none), OTHER (a
# second program that takes the arguments of read_bench and prints its "read ... store ... fast
# graph ..." lines, e.g. the same bench built from another checkout, timed in turn with this
# one). Prints one table row per input, format, program and thread count: the median and the
# range over the tries.
set -euo pipefail
. "$(dirname "$0")/common.sh"
data=${1:-$shared_data}
build=${2:-$repo/build-bench}
tries=${TRIES:-5}
threads=${THREADS:-1 8}
networks=${NETWORKS:-email-Enron soc-Slashdot0902}
big=${BIG-3000000 20000000}
need_data 1
ensure_built read_bench
make_work orbtally-read-bench

inputs=()
for net in $networks; do
  src=$(network_file "$net") || { echo "no $net in $data" >&2; continue; }
  python3 "$repo/bench/edges_to_leda.py" "$src" "$work/$net.leda" >/dev/null
  if [[ $src == *.gz ]]; then
    gzip -dc "$src" >"$work/$net.edges"
    inputs+=("leda $work/$net.leda" "edges $work/$net.edges" "edges $src")
  else
    inputs+=("leda $work/$net.leda" "edges $src")
  fi
done
if [ -n "$big" ]; then
  # shellcheck disable=SC2086
  python3 "$repo/bench/make_big_graph.py" $big "$work/big.edges" "$work/big.leda"
  inputs+=("leda $work/big.leda" "edges $work/big.edges")
fi

programs=("$build/bench/read_bench")
[ -n "${OTHER:-}" ] && programs+=("$OTHER")
echo "| input | format | MB | program | threads | read s | read MB/s | store s | fast graph s |"
echo "|---|---|---|---|---|---|---|---|---|"
for entry in "${inputs[@]}"; do
  read -r format file <<<"$entry"
  for t in $threads; do
    # The programs take turns, try by try, so that both meet the same load of the machine.
    for p in "${programs[@]}"; do : >"$work/out.$(basename "$p")"; done
    for ((i = 0; i < tries; i++)); do
      for p in "${programs[@]}"; do "$p" "$format" "$file" "$t" 1 >>"$work/out.$(basename "$p")"; done
    done
    for p in "${programs[@]}"; do
      python3 - "$file" "$format" "$p" "$t" "$work/out.$(basename "$p")" <<'PY'
import os, re, statistics, sys
file, fmt, prog, t, out = sys.argv[1:]
rows = [l for l in open(out) if "read" in l]
def col(name):
    return [float(re.search(name + r" ([0-9.]+) s", l).group(1)) for l in rows]
mb = os.path.getsize(file) / 1e6
def cell(xs, f="%.3f"):
    return (f + " (" + f + "-" + f + ")") % (statistics.median(xs), min(xs), max(xs))
read = col("read")
rates = [mb / x for x in read]
print("| %s | %s | %.0f | %s | %s | %s | %s | %s | %s |" % (
    os.path.basename(file), fmt + (" gz" if file.endswith(".gz") else ""), mb,
    os.path.basename(os.path.dirname(os.path.dirname(prog))) + "/" + os.path.basename(prog), t,
    cell(read), cell(rates, "%.0f"), cell(col("store")), cell(col("fast graph"))))
PY
    done
  done
done
