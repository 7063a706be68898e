# shellcheck shell=bash
# The start that the benchmark scripts share, sourced by each of them:
#
#   . "$(dirname "$0")/common.sh"
#
# Sets `here` (this folder) and `repo` (the checkout) and `shared_data` (shared/data next to the
# repository, where the benchmark networks are kept). The functions check what a run needs,
# build what is missing, give the script its temporary folder and run orbtally under a time cap.

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
shared_data="$repo/../shared/data"

# need_data [STATUS]: ends the script with STATUS (default 0: nothing to benchmark) when the data
# folder `data` is missing.
need_data() {
  [ -d "$data" ] && return 0
  local message="no data folder at $data: nothing to benchmark (pass the folder as the first argument)"
  if [ "${1:-0}" -eq 0 ]; then echo "$message"; else echo "$message" >&2; fi
  exit "${1:-0}"
}

# need_gnu_time: the runs read their peak memory from GNU time.
need_gnu_time() {
  [ -x /usr/bin/time ] && return 0
  echo "/usr/bin/time (GNU time) is needed for the peak memory" >&2
  exit 1
}

# ensure_built [-DNAME=VALUE...] TARGET...: configures (Release, with the -D options given) and
# builds the targets in `build` when the program of any of them is missing there. Targets:
# orbtally, orbfold, pairscore, read_bench, _orbtally (the Python module). BUILD_JOBS (default 4)
# jobs.
ensure_built() {
  local options=() targets=() target path missing=0
  for target in "$@"; do
    if [[ "$target" == -D* ]]; then options+=("$target"); else targets+=("$target"); fi
  done
  for target in "${targets[@]}"; do
    case "$target" in
      orbtally) path=orbtally/orbtally ;;
      orbfold | pairscore) path=tools/$target/$target ;;
      read_bench) path=bench/read_bench ;;
      _orbtally) path=python/orbtally ;;
      *) echo "ensure_built: no program known for the target $target" >&2; exit 1 ;;
    esac
    [ -e "$build/$path" ] || missing=1
  done
  [ "$missing" -eq 0 ] && return 0
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null &&
    cmake --build "$build" --target "${targets[@]}" -j"${BUILD_JOBS:-4}" >/dev/null || exit 1
}

# make_work NAME: a new temporary folder `work` (NAME-XXXXXX under TMPDIR, default /tmp), removed
# when the script ends.
make_work() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")"
  trap 'rm -rf "$work"' EXIT
}

# networks_by_size: the edge lists of `data` (*.edges, *.edges.gz), one a line, in increasing
# edge count (lines of the file).
networks_by_size() {
  local f c
  for f in "$data"/*.edges "$data"/*.edges.gz; do
    [ -e "$f" ] || continue
    if [[ "$f" == *.gz ]]; then c=$(gzip -dc "$f" | wc -l); else c=$(wc -l <"$f"); fi
    echo "$c $f"
  done | sort -n | cut -d' ' -f2-
}

# network_name FILE: the network's name, the file's name without .edges or .edges.gz.
network_name() {
  local name
  name="$(basename "$1")"
  name="${name%.gz}"
  echo "${name%.edges}"
}

# network_file NAME: the edge list of the network NAME in `data`, NAME.edges or NAME.edges.gz;
# nothing (and status 1) when there is neither.
network_file() {
  local f
  for f in "$data/$1.edges" "$data/$1.edges.gz"; do
    [ -f "$f" ] && { echo "$f"; return 0; }
  done
  return 1
}

# run_capped LABEL CAP ARGS...: runs orbtally (`bin`) with ARGS and the output name
# $work/LABEL/out (a fresh folder) for at most CAP seconds, its standard error in
# $work/LABEL.err. Sets `status` (124: the cap was passed), `secs` (wall time) and `peak_mb`
# (peak resident memory) from GNU time.
run_capped() {
  local label="$1" cap="$2"
  shift 2
  rm -rf "$work/$label"
  mkdir -p "$work/$label"
  /usr/bin/time -f "%e %M" -o "$work/time" \
    timeout "$cap" "$bin" "$@" "$work/$label/out" >/dev/null 2>"$work/$label.err"
  status=$?
  read -r secs kb < <(tail -n 1 "$work/time")
  peak_mb=$(( ${kb:-0} / 1024 ))
}
