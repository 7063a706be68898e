#!/usr/bin/env bash
# Two builds side by side on the same inputs, tries in turn: the count phase, the derive phase,
# wall time and peak memory of each run, and whether the two wrote the same files.
#
#   bench/side_by_side.sh BUILD_A BUILD_B INPUT...
#
# Each INPUT is a network name of the data folder (DATA, default shared/data next to the
# repository; `name.edges` or `name.edges.gz`) or the path of an edge list (for instance one
# written by bench/make_hub_graph.py). PAIRS (default none), THREADS (default 1), TRIES (default
# 3) and CAP (seconds per run, default 600) come from the environment. On a shared machine the
# other jobs move every figure: compare the builds within one try and read the spread over tries.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 3 ]; then
  sed -n '2,11p' "$0" >&2
  exit 1
fi
a=$(cd "$1" && pwd)/orbtally/orbtally
b=$(cd "$2" && pwd)/orbtally/orbtally
shift 2
data=${DATA:-$repo/../shared/data}
pairs=${PAIRS:-none}
threads=${THREADS:-1}
tries=${TRIES:-3}
cap=${CAP:-600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run BIN INPUT OUT: "count derive wall MB" of one run ("- - > CAP -" past the cap)
run() {
  local log=$work/log
  if ! /usr/bin/time -f "wall %e %M" timeout "$cap" "$1" --format=edges --pairs="$pairs" \
    --threads="$threads" --timing "$2" "$3" >/dev/null 2>"$log"; then
    echo "- - >$cap -"
    return
  fi
  tr '\r' '\n' <"$log" | awk '/^time count/ {c = $3} /^time derive/ {d = $3}
    /^wall/ {w = $2; m = int($3 / 1024)} END {print c, d, w, m}'
}

echo "| input | try | A count s | A derive s | A wall s | A MB | B count s | B derive s | B wall s | B MB | same files |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for input in "$@"; do
  src=$input
  [ -f "$src" ] || src=$data/$input.edges
  [ -f "$src" ] || src=$data/$input.edges.gz
  [ -f "$src" ] || { echo "| $input | missing |"; continue; }
  for t in $(seq "$tries"); do
    rm -rf "$work/a" "$work/b"
    mkdir "$work/a" "$work/b"
    ra=$(run "$a" "$src" "$work/a/out")
    rb=$(run "$b" "$src" "$work/b/out")
    same=no
    diff -rq "$work/a" "$work/b" >/dev/null && same=yes
    echo "| $(basename "$input") | $t | ${ra// / | } | ${rb// / | } | $same |"
  done
done
