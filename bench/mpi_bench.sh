#!/usr/bin/env bash
# orbtally-mpi against orbtally on one machine (--pairs=edges unless PAIRS says otherwise): R = 1,
# 2, 4, 8 processes of 15/R threads, and R = 2, 4, 8 processes sharing all 15 cores (no --threads:
# the first processes take one thread more), next to one orbtally process on all 15 threads. Per run: wall
# time and CPU time (user and system time of all the processes, steadier than the wall time on a
# shared machine; median and range of TRIES tries), peak resident memory of the largest process
# and of all processes together (and the largest at the end of counting and of settling),
# the bytes the processes handed to MPI to send, and the largest process's count, settle and
# write times (orbtally's from --timing); every output file is compared with orbtally's. The
# median wall time is compared with orbtally's on all the cores, with orbtally's on as many threads in
# all as the run has (R x 15/R: 8 x 1 against orbtally on 8 threads), and with orbtally-mpi's on one
# process.
#
#   bench/mpi_bench.sh [DATA_DIR] [BUILD_DIR] [TRIES]
#
# DATA_DIR holds the edge lists (default: shared/data next to the repository), BUILD_DIR a
# Release build with orbtally-mpi (default: build). With BASE_BUILD set to another build, its
# orbtally-mpi runs the same process counts too (side by side, in the same rounds). mpirun runs
# with --oversubscribe --bind-to none and the options in MPI_OPTIONS (default: --mca pml ob1,
# the shared-memory messaging of one machine, without the 0.2 s Open MPI spends starting its
# network layer UCX; set MPI_OPTIONS= to leave it out); as root it needs OMPI_ALLOW_RUN_AS_ROOT=1
# and OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 (set here). PAIRS sets the --pairs mode (default: edges).
# With OWN_GRAPHS=1, this build runs the same process counts once more with a copy of the graph
# in each process (ORBTALLY_MPI_PRIVATE_GRAPH=1), the "(own graphs)" rows.
set -euo pipefail
. "$(dirname "$0")/common.sh"
data="${1:-$shared_data}"
build="${2:-$repo/build}"
tries="${3:-3}"
networks="${NETWORKS:-ca-AstroPh email-Enron soc-Slashdot0902}"
cores="${CORES:-15}"
pairs="${PAIRS:-edges}"
read -r -a mpi_options <<<"${MPI_OPTIONS---mca pml ob1}"
one="$build/orbtally/orbtally"
mpi="$build/orbtally/mpi/orbtally-mpi"
base="${BASE_BUILD:+$BASE_BUILD/orbtally/mpi/orbtally-mpi}"
[ -x "$mpi" ] || { echo "no $mpi: build with MPI first" >&2; exit 1; }
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
make_work orbtally-mpi-bench

# median, min and max of the numbers on standard input
spread() { sort -g | awk '{v[NR]=$1} END {printf "%.2f (%.2f-%.2f)", v[int((NR+1)/2)], v[1], v[NR]}'; }

# median of the numbers on standard input
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# orbtally on all the cores, and on as many threads in all as each R x (cores / R) run has
runs="one:$cores"
for r in 1 2 4 8; do
  in_all=$((r * (cores / r)))
  [[ " $runs " == *" one:$in_all "* ]] || runs="$runs one:$in_all"
done
for r in 1 2 4 8; do
  runs="$runs mpi:$r:$((cores / r))"
  [ -n "$base" ] && runs="$runs base:$r:$((cores / r))"
  [ -n "${OWN_GRAPHS:-}" ] && [ "$r" != 1 ] && runs="$runs own:$r:$((cores / r))"
  [ "$r" != 1 ] && runs="$runs all:$r:$cores"
done
echo "| network | run | wall s, median (range) | CPU s, median (range) | MB, largest process | MB, all processes | MB after count / settle | MB sent | count / settle / write s | files | vs orbtally on $cores threads | vs orbtally on R x T threads | vs orbtally-mpi 1 x $cores |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for net in $networks; do
  input=$(network_file "$net") || { echo "| $net | missing |"; continue; }
  rm -rf "$work/ref" && mkdir "$work/ref"
  "$one" --format=edges --pairs="$pairs" --threads="$cores" "$input" "$work/ref/out" 2>/dev/null
  # The tries go round the runs, so that the machine's load falls on each alike.
  for ((t = 0; t < tries; t++)); do
    for r in $runs; do
      IFS=: read -r kind a b <<<"$r"
      rm -rf "$work/out" && mkdir "$work/out"
      if [ "$kind" = one ]; then
        /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$one" --format=edges --pairs="$pairs" \
          --threads="$a" --timing "$input" "$work/out/out" 2>"$work/err"
        read -r secs kib user sys <"$work/time"
        echo "$secs" >>"$work/$r.times"
        awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}' >>"$work/$r.cpu"
        # --timing: "time PHASE S s"; counting is the prepare and count phases, settling derive
        awk -v k=$((kib / 1024)) '$1 == "time" {t[$2] = $3}
             END {printf "%d %d 0 %.3f %.3f %.3f -\n", k, k, t["prepare"] + t["count"], t["derive"], t["write"]}' \
          "$work/err" >"$work/$r.mem.$t"
      else
        program="$mpi"
        [ "$kind" = base ] && program="$base"
        # "all": the processes share the machine's cores by themselves
        threads=(--threads="$b")
        [ "$kind" = all ] && threads=()
        own=()
        [ "$kind" = own ] && own=(-x ORBTALLY_MPI_PRIVATE_GRAPH=1)
        /usr/bin/time -f "%e %U %S" -o "$work/time" mpirun "${mpi_options[@]}" --oversubscribe \
          --bind-to none -n "$a" -x ORBTALLY_MPI_STATS=1 "${own[@]}" "$program" --format=edges \
          --pairs="$pairs" "${threads[@]}" \
          "$input" "$work/out/out" 2>"$work/err"
        read -r secs user sys <"$work/time"
        echo "$secs" >>"$work/$r.times"
        # mpirun's own time holds that of the processes it waited for
        awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}' >>"$work/$r.cpu"
        # orbtally-mpi: process R of N: peak memory K KiB, sent B bytes, counted and summed in
        # C s[, settled in S s, written in W s]
        grep -ao "orbtally-mpi: process.*" "$work/err" |
          awk '{k=$8; b=$11; if (k>m) {m=k; c=$17; s=$21; w=$25} s_all+=k; t+=b
                if ($29>pc) pc=$29; if ($32>ps) ps=$32}
               END {printf "%d %d %.1f %s %s %s %s\n", m/1024, s_all/1024, t/1048576, c, (s==""?"-":s), (w==""?"-":w),
                    (pc==0?"-":sprintf("%d/%d", pc/1024, ps/1024))}' \
          >"$work/$r.mem.$t"
        diff -rq "$work/ref" "$work/out" >/dev/null || echo DIFFERENT >"$work/$r.diff"
      fi
    done
  done
  for r in $runs; do
    IFS=: read -r kind a b <<<"$r"
    # Memory: the largest of the tries; bytes sent and the phase times: the last try.
    largest=0 all=0 sent=0 phases="-" stages="-"
    for ((t = 0; t < tries; t++)); do
      read -r l s m c st w ps <"$work/$r.mem.$t"
      stages=$ps
      [ "$l" -gt "$largest" ] && largest=$l
      [ "$s" -gt "$all" ] && all=$s
      sent=$m
      [ "$c" != - ] && phases="$(printf "%.2f / %s / %s" "$c" "$st" "$w")"
    done
    med=$(median <"$work/$r.times")
    if [ "$kind" = one ]; then
      printf "| %s | orbtally, %d threads | %s | %s | %d | %d | | 0 | %s | | | | |\n" "$net" "$a" \
        "$(spread <"$work/$r.times")" "$(spread <"$work/$r.cpu")" "$largest" "$all" "$phases"
      [ "$a" = "$cores" ] && ref_time=$med
      eval "one_med_$a=$med"
    else
      vs=$(awk -v x="$med" -v y="$ref_time" 'BEGIN {printf "%+.0f%%", (x / y - 1) * 100}')
      # against orbtally on the threads of all the processes together
      in_all=$((a * b)); [ "$kind" = all ] && in_all=$b
      eval "same_threads=\${one_med_$in_all:-}"
      vs_threads="-"
      [ -n "$same_threads" ] &&
        vs_threads=$(awk -v x="$med" -v y="$same_threads" 'BEGIN {printf "%+.0f%%", (x / y - 1) * 100}')
      [ "$r" = "mpi:1:$cores" ] && one_time=$med
      vs_one="-"
      [ "$kind" = mpi ] && [ "$a" != 1 ] &&
        vs_one=$(awk -v x="$med" -v y="$one_time" 'BEGIN {printf "%+.0f%%", (x / y - 1) * 100}')
      same=identical; [ -f "$work/$r.diff" ] && same=DIFFERENT
      label="orbtally-mpi"; [ "$kind" = base ] && label="orbtally-mpi (base)"
      [ "$kind" = own ] && label="orbtally-mpi (own graphs)"
      shape="$a x $b"
      [ "$kind" = all ] && shape="$a x $((b / a))-$(((b + a - 1) / a)) ($b cores)"
      [ "$kind" = all ] && vs_one=$(awk -v x="$med" -v y="$one_time" 'BEGIN {printf "%+.0f%%", (x / y - 1) * 100}')
      printf "| %s | %s, %s | %s | %s | %d | %d | %s | %s | %s | %s | %s | %s | %s |\n" "$net" "$label" \
        "$shape" "$(spread <"$work/$r.times")" "$(spread <"$work/$r.cpu")" "$largest" "$all" "$stages" "$sent" "$phases" \
        "$same" "$vs" "$vs_threads" "$vs_one"
    fi
  done
  rm -f "$work"/*.times "$work"/*.cpu "$work"/*.mem.* "$work"/*.diff
done
