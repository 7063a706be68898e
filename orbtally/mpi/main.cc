// orbtally-mpi: orbtally on several processes (mpirun -n R orbtally-mpi [options] <input graph>
// <output name>), with the same options and the same files byte for byte. Every process reads
// the graph; the roots are shared out dynamically (distributed_count.h); the counters are split
// among the processes by node range, and each settles and writes its own (partitioned.h). No
// output file is created before every process has finished counting, and a process that fails
// stops the whole job.
#include <mpi.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "catalogue/orbit_table.h"
#include "cli/options.h"
#include "cli/run.h"
#include "counts/count_range.h"
#include "derive/derived_orbits.h"
#include "distributed_count.h"
#include "engine/fast_engine.h"
#include "engine/parallel_count.h"
#include "graph/graph_store.h"
#include "output/run_files.h"
#include "pairs/pair_stream.h"
#include "parallel/first_touch.h"
#include "parallel/parallel.h"
#include "partitioned.h"
#include "shared_graph.h"

namespace {

using namespace orbtally;

struct World {
  MPI_Comm comm = MPI_COMM_WORLD;
  int rank = 0;
  int size = 1;
  int on_node = 1;  // processes on this machine
  int local = 0;    // this process's number among them
};

// The seconds of the phases of a run on this process, as `orbtally --timing` prints them, and
// of the steps that the processes add (StepTimes).
struct Timing {
  enum Step {
    kStart,  // MPI's start
    kRead,
    kPrepare,
    kCount,
    kDerive,
    kWrite,
    kWork,
    kDrain,
    kGather,
    kExchange,
    kJoins,
    kSteps
  };
  static constexpr const char* kNames[kSteps] = {"start",  "read",     "prepare", "count",
                                                 "derive", "write",    "work",    "drain",
                                                 "gather", "exchange", "joins"};
  bool wanted = false;  // every process has come to the end of a run with --timing
  double seconds[kSteps] = {};
};

// The largest time of each step over the processes on rank 0's standard error stream, with the
// smallest (the steps of one process run for as long as the slowest's: each ends at a join),
// and MPI's own stop on rank 0 (`stop` seconds).
void print_timing(const std::vector<double>& all, int processes, double stop) {
  for (int k = 0; k < Timing::kSteps; ++k) {
    double most = 0, least = 0;
    for (int r = 0; r < processes; ++r) {
      const double x = all[static_cast<std::size_t>(r * Timing::kSteps + k)];
      most = r == 0 ? x : std::max(most, x);
      least = r == 0 ? x : std::min(least, x);
    }
    std::fprintf(stderr, "time %-8s %.3f s (processes %.3f-%.3f s)\n", Timing::kNames[k], most,
                 least, most);
  }
  std::fprintf(stderr, "time %-8s %.3f s (process 0)\n", "stop", stop);
}

// What a step that every process runs ended with.
struct Outcome {
  int status = 0;  // 0: success
  std::string message;
};

// Agrees on the outcome of a step every process took: when any failed, the lowest-numbered of
// those prints its message and every process returns its status; else 0.
int agree(const World& w, const Outcome& mine) {
  int first = mine.status != 0 ? w.rank : w.size;
  MPI_Allreduce(MPI_IN_PLACE, &first, 1, MPI_INT, MPI_MIN, w.comm);
  if (first == w.size) return 0;
  int status = mine.status;
  MPI_Bcast(&status, 1, MPI_INT, first, w.comm);
  if (w.rank == first) {
    std::fflush(stdout);
    std::fputs(mine.message.c_str(), stderr);
  }
  return status;
}

// Stops every process after a failure of this one.
[[noreturn]] void abort_job(const World& w, const std::string& message, int status) {
  std::fflush(stdout);
  std::fputs(message.c_str(), stderr);
  if (w.size > 1)
    std::fprintf(stderr,
                 "orbtally-mpi: process %d of %d failed; the job stops, no output is kept.\n",
                 w.rank, w.size);
  std::fflush(stderr);
  MPI_Abort(w.comm, status == 0 ? 1 : status);
  std::_Exit(status == 0 ? 1 : status);
}

void progress(NodeId a, NodeId n, std::time_t start) {
  const double share = static_cast<double>(static_cast<float>(a)) * 100.0 / n;
  const int minutes = static_cast<int>((std::time(nullptr) - start) / 60);
  std::fprintf(stderr, "\rnode # %5d (%.1f%%) [%d min elapsed]", a, share, minutes);
}

// The standard input, read whole on rank 0 and sent to every process, as a temporary file.
std::FILE* shared_stdin(const World& w) {
  std::vector<char> bytes;
  if (w.rank == 0) {
    char buf[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, stdin)) > 0)
      bytes.insert(bytes.end(), buf, buf + got);
  }
  std::uint64_t size = bytes.size();
  MPI_Bcast(&size, 1, MPI_UINT64_T, 0, w.comm);
  bytes.resize(size);
  constexpr std::uint64_t kStep = std::uint64_t{1} << 30;
  for (std::uint64_t at = 0; at < size; at += kStep)
    MPI_Bcast(bytes.data() + at, static_cast<int>(std::min(kStep, size - at)), MPI_BYTE, 0, w.comm);
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) {
    std::fclose(f);
    return nullptr;
  }
  std::rewind(f);
  return f;
}

std::uint64_t peak_kib() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<std::uint64_t>(u.ru_maxrss);
}

// A process tied to fewer cores than it has threads (mpirun ties each process to one core, or
// to a socket, unless told --bind-to none) runs its threads by turns: said on the standard error
// stream, as the run may take many times longer.
void warn_about_binding(const World& w, int threads) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  const int cores = CPU_COUNT(&allowed);
  if (cores <= 0 || cores >= threads) return;
  std::fprintf(stderr,
               "orbtally-mpi: warning: process %d of %d may run on %d core%s only but counts on "
               "%d threads, which then share %s; start it with mpirun --bind-to none (or "
               "--map-by slot:PE=%d) to give it a core for each thread\n",
               w.rank, w.size, cores, cores == 1 ? "" : "s", threads, cores == 1 ? "it" : "them",
               threads);
}

int run(const World& w, int argc, char** argv, Timing& timing) {
  Options options;
  try {
    options = parse_options(argc, argv);
  } catch (const RunError& e) {
    if (w.rank == 0) std::fputs(e.what(), stderr);
    return e.status();
  }
  if (options.help || options.list_orbits) {
    if (w.rank == 0)
      std::fputs(options.help ? help_text(argv[0]).c_str() : orbit_table().c_str(), stdout);
    return 0;
  }
  if (options.max_distance != 0 || !options.pair_list.empty()) {
    if (w.rank == 0)
      std::fprintf(stderr,
                   "Error: %s takes neither --max-distance nor --pair-list; orbtally does\n%s",
                   argv[0], usage_line(argv[0]).c_str());
    return 1;
  }

  // The input: every process opens the file; the standard input is read by rank 0 and shared.
  const bool from_stdin = options.input == "-";
  Outcome opened;
  struct stat input {};
  bool have_stat = false;
  if (from_stdin) {
    have_stat = w.rank == 0 && ::fstat(STDIN_FILENO, &input) == 0;
  }
  std::FILE* in = from_stdin ? shared_stdin(w) : std::fopen(options.input.c_str(), "r");
  if (in == nullptr) {
    opened = {1, options.input + ": " + std::strerror(errno) + "\n"};
  } else if (!from_stdin) {
    have_stat = ::fstat(fileno(in), &input) == 0;
  }
  // No output may be the input itself, under whatever name it is reached.
  if (opened.status == 0 && w.rank == 0 && have_stat && options.output != "-") {
    for (const std::string& name : output_files(options.output)) {
      if (!run_files::is_file(name, input)) continue;
      opened = {1, "Error: the output file " + name + " is the input; nothing was written.\n"};
      break;
    }
  }
  struct Closer {
    std::FILE* f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{in};
  if (const int status = agree(w, opened)) return status;

  if (options.engine == Engine::kWalk) {
    // The reference enumeration is single-threaded: rank 0 runs it alone.
    if (w.rank != 0) return 0;
    run_files::handle_interrupts();
    try {
      return count(in, options);
    } catch (const RunError& e) {
      std::fflush(stdout);
      std::fputs(e.what(), stderr);
      return e.status();
    } catch (const std::bad_alloc&) {
      std::fputs("calloc: Cannot allocate memory\n", stderr);
      return 1;
    }
  }
  if (w.rank == 0) run_files::handle_interrupts();

  const std::time_t start = std::time(nullptr);
  // The standard output takes no pair file; with every pair, the unjoined pairs are counted
  // node by node while their lines are written, after the node and edge counters.
  const PairKeep keep = options.output == "-"                ? PairKeep::kNone
                        : options.pairs == PairOutput::kNone ? PairKeep::kNone
                                                             : PairKeep::kEdges;
  const bool all = options.output != "-" && options.pairs == PairOutput::kAll;
  // Reading: every process reads, and they agree on the outcome before anything is counted.
  std::optional<GraphStore> g;
  std::optional<FastGraph> fg;
  Outcome read;
  const auto t_read = std::chrono::steady_clock::now();
  // By default the cores of a machine are shared among its processes, every one of them: the
  // first processes take one more where they do not divide evenly.
  const int cores = thread_count(0);
  const int asked = options.threads > 0
                        ? thread_count(options.threads)
                        : std::max(1, cores / w.on_node + (w.local < cores % w.on_node ? 1 : 0));
  warn_about_binding(w, asked);
  // One copy of the graph on each machine, unless ORBTALLY_MPI_PRIVATE_GRAPH is set (which keeps
  // a copy in each process, as a measure of what sharing it gains).
  const bool share_graph = w.size > 1 && std::getenv("ORBTALLY_MPI_PRIVATE_GRAPH") == nullptr;
  {
    // The reading's large arrays too, so that none is left for the graph to reuse.
    const mpi::PageAlignedArrays aligned(share_graph);
    try {
      g.emplace(read_input(in, options, w.rank == 0));
      timing.seconds[Timing::kRead] = mpi::seconds_since(t_read);
    } catch (const RunError& e) {
      read = {e.status(), e.what()};
    } catch (const std::bad_alloc&) {
      read = {1, "calloc: Cannot allocate memory\n"};
    }
    std::fclose(in);
    closer.f = nullptr;
    if (const int status = agree(w, read)) return status;
    // The processes of a machine that share its graph build it once, on all their threads.
    Outcome built;
    try {
      fg.emplace(share_graph ? mpi::build_once_per_machine(w.comm, *g, asked, cores)
                             : FastGraph(*g, true, asked));
      g->drop_adjacency();
      // A run that cannot count the unjoined pairs of one node stops before it counts anything.
      if (all) check_pair_memory(*fg, pair_memory_limit());
    } catch (const RunError& e) {
      built = {e.status(), e.what()};
    } catch (const std::bad_alloc&) {
      built = {1, "calloc: Cannot allocate memory\n"};
    }
    if (const int status = agree(w, built)) return status;
  }
  // The processes of a machine read one copy of the graph's arrays (declared after the graph,
  // so that its pages are private again before the graph is freed).
  std::optional<mpi::SharedGraphPages> shared_graph;
  if (share_graph) shared_graph.emplace(w.comm, *fg);
  const double read_seconds = mpi::seconds_since(t_read);
  timing.seconds[Timing::kPrepare] = read_seconds - timing.seconds[Timing::kRead];

  // Counting, summing and writing: a failure on any process stops the job.
  mpi::Traffic traffic;
  int status = 0;
  double count_seconds = 0, settle_seconds = 0, write_seconds = 0;
  std::uint64_t counted_kib = 0, settled_kib = 0;  // the peak memory at the end of those phases
  try {
    const PatternTables patterns = build_pattern_tables();
    const NodeId n = fg->n;
    const int threads = affordable_workers(*fg, keep, asked);
    const auto t0 = std::chrono::steady_clock::now();
    const mpi::Parts parts = mpi::split_counters(*fg, w.size, keep);
    FastStore part = mpi::count_partitioned(w.comm, *fg, patterns, parts, keep, threads, traffic,
                                            [&](NodeId a) { progress(a, n, start); });
    count_seconds = mpi::seconds_since(t0);
    counted_kib = peak_kib();
    mpi::settle_partitioned(w.comm, *fg, patterns, parts, part, threads, traffic);
    const auto t1 = std::chrono::steady_clock::now();
    settle_seconds = std::chrono::duration<double>(t1 - t0).count() - count_seconds;
    settled_kib = peak_kib();
    if (w.rank == 0) std::fputs("\nCounting complete.\n", stderr);
    status =
        mpi::write_partitioned(w.comm, *g, *fg, patterns, parts, part, options, asked, traffic);
    write_seconds = mpi::seconds_since(t1);
    // The counters' pages go back on every thread, not one by one as the store is destroyed.
    give_back_pages(part.counter_memory(), asked);
    const mpi::StepTimes& steps = traffic.times;
    const double counted = steps.work + steps.drain + steps.gather;
    const double prepared = count_seconds - counted;  // the split, the plan, the counters zeroed
    timing.seconds[Timing::kPrepare] += prepared;
    timing.seconds[Timing::kCount] = counted;
    timing.seconds[Timing::kDerive] = settle_seconds;
    timing.seconds[Timing::kWrite] = write_seconds;
    timing.seconds[Timing::kWork] = steps.work;
    timing.seconds[Timing::kDrain] = steps.drain;
    timing.seconds[Timing::kGather] = steps.gather;
    timing.seconds[Timing::kExchange] = steps.exchange;
    timing.seconds[Timing::kJoins] = steps.joins;
    timing.wanted = options.timing;
  } catch (const CountOverflow& where) {
    abort_job(w, "\n" + overflow_message(where, [&](NodeId v) { return g->name(v); }), 1);
  } catch (const RunError& e) {
    abort_job(w, e.what(), e.status());
  } catch (const std::bad_alloc&) {
    abort_job(w, "calloc: Cannot allocate memory\n", 1);
  }
  if (std::getenv("ORBTALLY_MPI_STATS") != nullptr)
    std::fprintf(
        stderr,
        "orbtally-mpi: process %d of %d: peak memory %llu KiB, sent %llu bytes, "
        "counted and summed in %.3f s, settled in %.3f s, written in %.3f s (peak "
        "memory %llu KiB counted, %llu KiB settled; read and prepared in %.3f s; %llu KiB of the "
        "graph shared on the machine)\n",
        w.rank, w.size, static_cast<unsigned long long>(peak_kib()),
        static_cast<unsigned long long>(traffic.bytes_sent), count_seconds, settle_seconds,
        write_seconds, static_cast<unsigned long long>(counted_kib),
        static_cast<unsigned long long>(settled_kib), read_seconds,
        static_cast<unsigned long long>(shared_graph ? shared_graph->shared_bytes() >> 10 : 0));
  return status;
}

// Open MPI's default messaging layer (UCX) takes about 0.2 s to start in every process, where
// its own shared-memory messaging (ob1) starts at once and serves processes of one machine as
// well. Chosen only when every process of the job runs on this machine, as mpirun tells its
// processes, or when the program runs alone without a launcher, and never over the user's own
// choice (--mca pml ..., which mpirun passes as OMPI_MCA_pml).
// Likewise, each process maps the machine's topology with hwloc while MPI starts, and most of
// that is reading the configuration space of every PCI device, which the kernel serves one
// reader at a time: 0.2 s of CPU in each of 8 processes here, against 0.02 s without. The I/O
// devices only say which network card is near which core, which messages through shared memory
// never ask; their discovery is left out on one machine, unless the user set HWLOC_COMPONENTS.
void choose_messaging() {
  const char* size = std::getenv("OMPI_COMM_WORLD_SIZE");
  const char* local = std::getenv("OMPI_COMM_WORLD_LOCAL_SIZE");
  const bool alone = size == nullptr && std::getenv("PMIX_RANK") == nullptr &&
                     std::getenv("PMI_RANK") == nullptr && std::getenv("SLURM_PROCID") == nullptr;
  const bool one_machine = size != nullptr && local != nullptr && std::string(size) == local;
  if (!alone && !one_machine) return;
  ::setenv("OMPI_MCA_pml", "ob1", 0);
  ::setenv("HWLOC_COMPONENTS", "-linuxio,-pci", 0);
}

}  // namespace

int main(int argc, char** argv) {
  const auto t_start = std::chrono::steady_clock::now();
  choose_messaging();
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
  Timing timing;
  timing.seconds[Timing::kStart] = mpi::seconds_since(t_start);
  World w;
  MPI_Comm_rank(w.comm, &w.rank);
  MPI_Comm_size(w.comm, &w.size);
  MPI_Comm node;
  MPI_Comm_split_type(w.comm, MPI_COMM_TYPE_SHARED, w.rank, MPI_INFO_NULL, &node);
  MPI_Comm_size(node, &w.on_node);
  MPI_Comm_rank(node, &w.local);
  MPI_Comm_free(&node);
  if (provided < MPI_THREAD_SERIALIZED) {
    if (w.rank == 0)
      std::fputs("Error: this MPI library does not let several threads of a process use it.\n",
                 stderr);
    MPI_Finalize();
    return 1;
  }
  const int status = run(w, argc, argv, timing);
  std::vector<double> all;
  if (timing.wanted) {
    if (w.rank == 0) all.resize(static_cast<std::size_t>(w.size) * Timing::kSteps);
    MPI_Gather(timing.seconds, Timing::kSteps, MPI_DOUBLE, all.data(), Timing::kSteps, MPI_DOUBLE,
               0, w.comm);
  }
  const auto t_stop = std::chrono::steady_clock::now();
  MPI_Finalize();
  if (timing.wanted && w.rank == 0) print_timing(all, w.size, mpi::seconds_since(t_stop));
  return status;
}
