#!/usr/bin/env bash
# Times the fold-and-score chain: orbfold on a pair file written by orbtally, pairscore on the
# folded file, a few tries each on one core, reported as input MB/s (minimum, median, maximum).
#
#   bench/chain_bench.sh [DATA_DIR] [BUILD_DIR] [BASE_BUILD_DIR]
#
# DATA_DIR holds plain `u v` edge lists (*.edges, *.edges.gz); default: shared/data next to the
# repository. The network is $NETWORK (default ca-GrQc, whose pair file is about 311 MB). BUILD_DIR
# is a Release build (configured and built when it has no tools); default: build-bench in the
# repository. With BASE_BUILD_DIR, the tools of that build are timed too, each try of the two
# side by side, and their outputs are compared byte for byte with those of BUILD_DIR.
# TRIES (default 5) from the environment. The files live in a temporary folder, removed at the
# end; their size, and the time the page cache needs to copy them, are printed for scale.
set -u
. "$(dirname "$0")/common.sh"
data="${1:-$shared_data}"
build="${2:-$repo/build-bench}"
base="${3:-}"
NETWORK="${NETWORK:-ca-GrQc}"
TRIES="${TRIES:-5}"

src=""
for candidate in "$data/$NETWORK.edges" "$data/$NETWORK.edges.gz"; do
  [ -f "$candidate" ] && src="$candidate"
done
if [ -z "$src" ]; then
  echo "no $NETWORK.edges in $data: nothing to benchmark (pass the folder as the first argument)"
  exit 0
fi
ensure_built orbtally orbfold pairscore
for dir in "$build" ${base:+"$base"}; do
  for tool in tools/orbfold/orbfold tools/pairscore/pairscore; do
    [ -x "$dir/$tool" ] || { echo "no $dir/$tool" >&2; exit 1; }
  done
done

make_work orbtally-chain

python3 "$here/edges_to_leda.py" "$src" "$work/net.gw" >/dev/null || exit 1
"$build/orbtally/orbtally" "$work/net.gw" "$work/net" >/dev/null 2>"$work/orbtally.err" || {
  cat "$work/orbtally.err" >&2
  exit 1
}
pairs="$work/net.orbtallys"

now() { date +%s.%N; }

# timed NAME BIN INPUT OUTPUT: runs one tool once and appends its seconds to $work/times.NAME.
timed() {
  local start end
  start=$(now)
  "$2" "$3" "$4" || { echo "$2 failed" >&2; exit 1; }
  end=$(now)
  echo "$end - $start" | bc -l >>"$work/times.$1"
}

# summary NAME BYTES: "min median max" MB/s over the tries of NAME (MB = 10^6 bytes).
summary() {
  sort -g "$work/times.$1" | awk -v bytes="$2" '
    { t[NR] = $1 }
    END {
      mid = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      printf "%7.0f %7.0f %7.0f   (%.3f-%.3f s)", bytes / t[NR] / 1e6, bytes / mid / 1e6,
             bytes / t[1] / 1e6, t[1], t[NR]
    }'
}

"$build/tools/orbfold/orbfold" "$pairs" "$work/fold" || exit 1
folded="$work/fold"
for try in $(seq "$TRIES"); do
  timed fold.new "$build/tools/orbfold/orbfold" "$pairs" "$work/fold.new"
  [ -n "$base" ] && timed fold.base "$base/tools/orbfold/orbfold" "$pairs" "$work/fold.base"
  timed score.new "$build/tools/pairscore/pairscore" "$folded" "$work/score.new"
  [ -n "$base" ] && timed score.base "$base/tools/pairscore/pairscore" "$folded" "$work/score.base"
done

pair_bytes=$(stat -c %s "$pairs")
fold_bytes=$(stat -c %s "$folded")
start=$(now)
cp "$pairs" "$work/copy"
copy_s=$(echo "$(now) - $start" | bc -l)
echo "$NETWORK: pair file $pair_bytes bytes, folded $fold_bytes bytes; cp of the pair file $(printf %.3f "$copy_s") s; $TRIES tries"
echo "tool                  min MB/s  median     max"
echo "orbfold   (BUILD)      $(summary fold.new "$pair_bytes")"
[ -n "$base" ] && echo "orbfold   (BASE)       $(summary fold.base "$pair_bytes")"
echo "pairscore (BUILD)      $(summary score.new "$fold_bytes")"
[ -n "$base" ] && echo "pairscore (BASE)       $(summary score.base "$fold_bytes")"
if [ -n "$base" ]; then
  cmp -s "$work/fold.new" "$work/fold.base" && fold_same=identical || fold_same=DIFFERENT
  cmp -s "$work/score.new" "$work/score.base" && score_same=identical || score_same=DIFFERENT
  echo "outputs BUILD vs BASE: folded $fold_same, scores $score_same"
  [ "$fold_same$score_same" = identicalidentical ] || exit 1
fi
