#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for a bounded time.
#
#   fuzz/run.sh [seconds per target, default 60]
#
# Each target starts from its committed seeds in fuzz/corpus/<target>/ and keeps the inputs it
# finds in build-fuzz/fuzz/<target>/corpus/. An input that crashes a target is saved as
# build-fuzz/fuzz/<target>/crash-* (timeout-*, oom-* for the other findings), the script goes
# on with the next target and ends with status 1. Reproduce a finding with
#   build-fuzz/fuzz/<target>_fuzz <file>
# The compiler is clang++ unless FUZZ_CXX names another clang.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case $seconds in
  '' | *[!0-9]*) echo "usage: $0 [seconds per target]" >&2; exit 2 ;;
esac
build=build-fuzz
targets=(leda_reader edge_list_reader orbfold pairscore)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBTALLY_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzz}"

status=0
for target in "${targets[@]}"; do
  work=$build/fuzz/$target
  mkdir -p "$work/corpus"
  echo "== $target: ${seconds}s"
  # stderr of the code under test is closed (-close_fd_mask=2): the tools write a message for
  # every rejected input; libFuzzer and the sanitizers still report on their own copy of it.
  if ! "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/" \
      "$work/corpus" "fuzz/corpus/$target"; then
    echo "== $target: FINDING, see $work/" >&2
    status=1
  fi
done
exit $status
