#include "run.h"

#include <chrono>
#include <ctime>
#include <string_view>

#include "count_store.h"
#include "edge_list_reader.h"
#include "fast_engine.h"
#include "five_node_tables.h"
#include "input_bytes.h"
#include "leda_reader.h"
#include "parallel.h"
#include "parallel_count.h"
#include "walk.h"
#include "writers.h"

namespace orbtally {
namespace {

// The wall time of the run's phases, written to the standard error stream, one line each, when
// the clock is destroyed at the end of the run (when asked for).
class PhaseClock {
 public:
  explicit PhaseClock(bool on) : on_(on), last_(Clock::now()) {}
  ~PhaseClock() {
    if (!on_ || !finished_) return;
    for (const char* phase : {"read", "prepare", "count", "derive", "write"})
      std::fprintf(stderr, "time %-8s %.3f s\n", phase, seconds_[index(phase)]);
  }
  PhaseClock(const PhaseClock&) = delete;
  PhaseClock& operator=(const PhaseClock&) = delete;

  // Adds the time since the previous call to `phase`; "write" ends the run.
  void end(const char* phase) {
    const auto now = Clock::now();
    seconds_[index(phase)] += std::chrono::duration<double>(now - last_).count();
    last_ = now;
    finished_ = finished_ || std::string_view(phase) == "write";
  }

 private:
  using Clock = std::chrono::steady_clock;
  static int index(std::string_view phase) {
    return phase == "read"      ? 0
           : phase == "prepare" ? 1
           : phase == "count"   ? 2
           : phase == "derive"  ? 3
                                : 4;
  }
  bool on_;
  bool finished_ = false;
  Clock::time_point last_;
  double seconds_[5] = {};
};

void progress(NodeId a, NodeId n, std::time_t start) {
  const double share = static_cast<double>(static_cast<float>(a)) * 100.0 / n;
  const int minutes = static_cast<int>((std::time(nullptr) - start) / 60);
  std::fprintf(stderr, "\rnode # %5d (%.1f%%) [%d min elapsed]", a, share, minutes);
}

// Every result file, in the fixed order of the output phase, from either engine's counts.
template <typename Counts>
int write_results(const GraphStore& g, const Counts& counts, OutFile& out, const Options& options) {
  const std::string& outname = options.output;
  const bool stdout_mode = out.stream() == stdout;
  const bool all = options.pairs == PairOutput::kAll;
  const bool edges = options.pairs != PairOutput::kNone;
  OutFile gr_freq, ndump2, ecounts, necounts, orbtallys;
  if (!stdout_mode) {
    // Opened together; one that cannot be created is skipped without a message.
    gr_freq.open(outname + ".gr_freq");
    ndump2.open(outname + ".ndump2");
    if (edges) ecounts.open(outname + ".ecounts");
    if (all) {
      necounts.open(outname + ".necounts");
      orbtallys.open(outname + ".orbtallys");
    }
  }

  write_totals(counts, out, gr_freq);
  gr_freq.close();
  OutFile none;
  const int failures = write_node_results(g, counts, outname, stdout_mode ? out : none, ndump2);
  ndump2.close();
  if (all && ecounts.is_open() && necounts.is_open() && orbtallys.is_open())
    write_pair_results(g, counts, outname, PairFiles::kAll, ecounts, necounts, orbtallys);
  if (!all && ecounts.is_open())
    write_pair_results(g, counts, outname, PairFiles::kEdges, ecounts, necounts, orbtallys);
  ecounts.close();
  necounts.close();
  orbtallys.close();
  return failures > 0 ? 1 : 0;
}

}  // namespace

int count(std::FILE* in, OutFile& out, const Options& options) {
  const std::time_t start = std::time(nullptr);
  PhaseClock clock(options.timing);
  const PairTables tables = build_pair_tables();
  clock.end("prepare");
  const int workers = thread_count(options.threads);
  GraphStore g;
  {
    GraphText text;
    if (options.format == InputFormat::kEdges) {
      text = parse_edge_list(in, workers);
    } else {
      InputBytes bytes(in);
      text = parse_leda(bytes.text(), workers);
    }
    clock.end("read");
    BuildStats dropped;
    g = GraphStore::build(std::move(text.names), text.declared_edges, text.lines, &dropped,
                          {workers, options.engine == Engine::kWalk});
    if (options.format == InputFormat::kEdges) write_drop_summary(stderr, dropped);
  }
  const NodeId n = g.num_nodes();
  const PairKeep keep = options.pairs == PairOutput::kAll     ? PairKeep::kAll
                        : options.pairs == PairOutput::kEdges ? PairKeep::kEdges
                                                              : PairKeep::kNone;

  if (options.engine == Engine::kWalk) {
    CountStore counts(n, keep);
    clock.end("prepare");
    for (NodeId a = 0; a < n; ++a) {
      progress(a, n, start);
      walk_root(g, tables, a, counts);
    }
    std::fputs("\nCounting complete.\n", stderr);
    clock.end("count");
    clock.end("derive");
    const int status = write_results(g, WalkCounts(counts), out, options);
    clock.end("write");
    return status;
  }

  const FastGraph fg(g, keep != PairKeep::kAll, workers);
  const PatternTables patterns = build_pattern_tables();
  FastStore counts(n, fg.m, keep, pair_memory_limit());
  const int threads = affordable_workers(fg, keep, workers);
  clock.end("prepare");
  if (threads == 1 || n == 0) {
    count_roots(fg, patterns, 0, n, counts, [&](NodeId a) { progress(a, n, start); });
  } else {
    count_in_parallel(fg, patterns, counts, threads, choose_worker_counters(fg, keep, threads),
                      kPairFlushBytes, [&](NodeId finished) { progress(finished, n, start); });
  }
  clock.end("count");
  settle(fg, patterns, counts, threads);
  std::fputs("\nCounting complete.\n", stderr);
  clock.end("derive");
  const int status = write_results(g, FastCounts(fg, counts), out, options);
  clock.end("write");
  return status;
}

}  // namespace orbtally
