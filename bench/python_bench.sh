#!/usr/bin/env bash
# Node and edge orbits through the Python module against the program, side by side on one
# network: wall time and peak memory of `orbtally --pairs=edges` (counting and writing) and of
# `orbtally.count(path, pairs="edges")` (counting into numpy arrays), three tries each.
#
#   bench/python_bench.sh [EDGE_LIST] [BUILD_DIR]
#
# EDGE_LIST: a `u v` edge list (plain or .gz); default soc-Slashdot0902 of the shared data folder.
set -euo pipefail
. "$(dirname "$0")/common.sh"
net="${1:-$shared_data/soc-Slashdot0902.edges.gz}"
build="${2:-$repo/build-bench}"
[ -f "$net" ] || { echo "no network at $net"; exit 1; }
ensure_built -DBUILD_TESTING=OFF orbtally _orbtally
make_work orbtally-python-bench
threads="${THREADS:-0}"
echo "network: $(basename "$net"), threads: ${threads} (0: every core)"
for try in 1 2 3; do
  /usr/bin/time -f "program  try $try: %e s, %M KB" "$build/orbtally/orbtally" --format=edges \
    --pairs=edges --threads="${threads/#0/$(nproc)}" "$net" "$work/out" 2>&1 >/dev/null | grep try
  PYTHONPATH="$build/python" /usr/bin/time -f "python   try $try: %e s, %M KB" /usr/bin/python3 -c "
import sys, orbtally
r = orbtally.count(sys.argv[1], format='edges', pairs='edges', threads=$threads)
" "$net" 2>&1 | grep try
done
