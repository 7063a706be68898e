#include "cli/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include "base/errors.h"
#include "catalogue/five_node_tables.h"
#include "counts/count_store.h"
#include "derive/engine_run.h"
#include "engine/fast_engine.h"
#include "engine/parallel_count.h"
#include "input/edge_list_reader.h"
#include "input/input_bytes.h"
#include "input/leda_reader.h"
#include "output/writers.h"
#include "pairs/pair_list.h"
#include "pairs/pair_stream.h"
#include "parallel/first_touch.h"
#include "parallel/parallel.h"
#include "reference/walk.h"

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

// Creates `path` into `f`; one that cannot be created is reported and the run goes on without
// it (and ends with status 1): returns whether it could.
bool open_or_report(OutFile& f, const std::string& path) {
  if (f.open(path)) return true;
  std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

// Every result file, in the fixed order of the output phase, from either engine's counts.
// `all_pairs` writes the pair results of a run that writes every pair, `edges_only(ecounts)`
// those of a run that writes the edge lines alone, once the node counts have been read for the
// last time.
template <typename Counts, typename AllPairs, typename EdgesOnly>
int write_results(const GraphStore& g, const Counts& counts, OutFile& out, const Options& options,
                  AllPairs all_pairs, EdgesOnly edges_only) {
  const std::string& outname = options.output;
  const bool stdout_mode = out.stream() == stdout;
  const bool all = options.pairs == PairOutput::kAll;
  const bool edges = options.pairs != PairOutput::kNone;
  OutFile gr_freq, ndump2, ecounts, necounts, orbtallys, none;
  write_totals(counts, out, none);
  // The main output is complete before any derived file is created, so a run that fails or
  // is interrupted later keeps it.
  if (!stdout_mode) out.close();
  bool missing = false;  // a file that could not be created
  if (!stdout_mode) {
    // Opened together. One that cannot be created is reported; the others are still written.
    missing |= !open_or_report(gr_freq, outname + ".gr_freq");
    missing |= !open_or_report(ndump2, outname + ".ndump2");
    if (edges) missing |= !open_or_report(ecounts, outname + ".ecounts");
    if (all) {
      missing |= !open_or_report(necounts, outname + ".necounts");
      missing |= !open_or_report(orbtallys, outname + ".orbtallys");
    }
  }
  write_totals(counts, gr_freq, none);
  gr_freq.close();
  const int threads = thread_count(options.threads);
  const int failures =
      write_node_results(g, counts, outname, stdout_mode ? out : none, ndump2, threads);
  ndump2.close();
  if (!stdout_mode && edges) {
    if (all) {
      all_pairs(ecounts, necounts, orbtallys);
    } else {
      edges_only(ecounts);
    }
  }
  ecounts.close();
  necounts.close();
  orbtallys.close();
  out.close();  // the standard output: flushed and checked
  return failures > 0 || missing ? 1 : 0;
}

// Whether the input file starts with the LEDA header; false also when that cannot be told
// (a pipe).
bool starts_as_leda(std::FILE* in) {
  constexpr std::string_view kHeader = "LEDA.GRAPH";
  char head[kHeader.size()];
  const ssize_t got = ::pread(fileno(in), head, sizeof head, 0);
  return got == static_cast<ssize_t>(sizeof head) && std::string_view(head, sizeof head) == kHeader;
}

bool regular_file(std::FILE* in) {
  struct stat st {};
  return ::fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the input whole and builds the graph store on `workers` threads.
// With `report`, the line on the self-loops and repeats dropped from an edge list.
GraphStore read_graph(std::FILE* in, const Options& options, int workers, PhaseClock& clock,
                      bool report = true) {
  const bool edges = options.format == InputFormat::kEdges;
  const bool hint = !edges && regular_file(in) && !starts_as_leda(in);
  GraphText text;
  try {
    if (edges) {
      text = parse_edge_list(in, workers);
    } else {
      InputBytes bytes(in);
      text = parse_leda(bytes.text(), workers);
    }
  } catch (const RunError& e) {
    if (!hint) throw;
    throw RunError(std::string(e.what()) +
                       "The input does not start with LEDA.GRAPH; for an edge list, use "
                       "--format=edges.\n",
                   e.status());
  }
  clock.end("read");
  BuildStats dropped;
  GraphStore g = GraphStore::build(std::move(text.names), text.declared_edges, text.lines, &dropped,
                                   {workers, options.engine == Engine::kWalk});
  if (edges && report) write_drop_summary(stderr, dropped);
  return g;
}

// One warning line each for labels that break the files that carry them: blanks, which split
// a label into two words for orbfold and pairscore, and labels that two nodes share.
void warn_about_labels(const GraphStore& g, const Options& options) {
  if (options.output == "-") return;
  const NodeId n = g.num_nodes();
  if (options.pairs != PairOutput::kNone) {
    for (NodeId v = 0; v < n; ++v) {
      if (g.name(v).find(' ') == std::string::npos) continue;
      std::fprintf(stderr,
                   "Warning: node labels contain blanks (node %d: \"%s\"); orbfold and pairscore "
                   "cannot read the pair files back.\n",
                   v + 1, g.name(v).c_str());
      break;
    }
  }
  std::unordered_map<std::string_view, NodeId> first;
  first.reserve(static_cast<std::size_t>(n));
  for (NodeId v = 0; v < n; ++v) {
    const auto [at, fresh] = first.emplace(g.name(v), v);
    if (fresh) continue;
    std::fprintf(stderr,
                 "Warning: nodes %d and %d share the label \"%s\"; their lines in the output "
                 "files cannot be told apart.\n",
                 at->second + 1, v + 1, g.name(v).c_str());
    break;
  }
}

// The node (and edge) counters are taken at once. When the machine or the control group cannot
// hold them, the run stops with a message instead of being killed by the kernel.
void check_counters_fit(const FastGraph& fg, PairKeep keep) {
  const std::uint64_t need = counter_cells(fg, keep) * sizeof(Count);
  const std::uint64_t room = physical_memory_room();
  if (need <= room) return;
  char text[512];
  std::snprintf(text, sizeof text,
                "\nERROR: the %s counters need %" PRIu64 " MB of memory, more than the %" PRIu64
                " MB available.%s\n",
                keep == PairKeep::kNone ? "node" : "node and edge", (need + (1 << 20) - 1) >> 20,
                room >> 20,
                keep == PairKeep::kNone ? "" : " Rerun with --pairs=none (node orbits only).");
  throw RunError(text, 1);
}

}  // namespace

std::vector<std::string> output_files(const std::string& stem) {
  std::vector<std::string> names = {stem,
                                    stem + ".gr_freq",
                                    stem + ".ndump2",
                                    stem + ".ecounts",
                                    stem + ".necounts",
                                    stem + ".orbtallys",
                                    stem + ".cl_00_freq",
                                    stem + ".e_00_freq"};
  for (int j = 1; j <= kNumNodeOrbits; ++j) names.push_back(numbered_name(stem, "cl", j));
  for (int k = 1; k <= kNumEdgeOrbits + kNumNonEdgeOrbits; ++k)
    names.push_back(numbered_name(stem, "e", k));
  return names;
}

GraphStore read_input(std::FILE* in, const Options& options, bool report) {
  PhaseClock clock(false);
  GraphStore g = read_graph(in, options, thread_count(options.threads), clock, report);
  if (report) warn_about_labels(g, options);
  return g;
}

int count(std::FILE* in, const Options& options) {
  const std::time_t start = std::time(nullptr);
  PhaseClock clock(options.timing);
  const PairTables tables = build_pair_tables();
  const int workers = thread_count(options.threads);
  GraphStore g = read_graph(in, options, workers, clock);
  warn_about_labels(g, options);
  // The input and the pair list are read whole before any output file is created or emptied.
  const std::vector<std::pair<NodeId, NodeId>> listed =
      options.pair_list.empty() ? std::vector<std::pair<NodeId, NodeId>>{}
                                : read_pair_list(g, options.pair_list);
  OutFile out;
  if (options.output == "-") {
    out.attach(stdout, "-");
  } else if (!out.open(options.output)) {
    fail_system(options.output, errno);
  }
  const NodeId n = g.num_nodes();
  // Standard-output mode writes no pair file, so it keeps no pair counter.
  const PairKeep keep = out.stream() == stdout                ? PairKeep::kNone
                        : options.pairs == PairOutput::kAll   ? PairKeep::kAll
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
    const int status = write_results(
        g, WalkCounts(counts), out, options,
        [&](OutFile& ecounts, OutFile& necounts, OutFile& orbtallys) {
          write_pair_results(g, WalkCounts(counts), options.output, PairFiles::kAll, ecounts,
                             necounts, orbtallys);
        },
        [&](OutFile& ecounts) {
          OutFile necounts, orbtallys;  // not written
          write_pair_results(g, WalkCounts(counts), options.output, PairFiles::kEdges, ecounts,
                             necounts, orbtallys, workers);
        });
    clock.end("write");
    return status;
  }

  // Every pair: node and edge orbits are counted as for edges alone, and the unjoined pairs are
  // counted node by node while their lines are written (pair_stream.h).
  EngineHooks hooks;
  hooks.progress = [&](NodeId finished) { progress(finished, n, start); };
  hooks.before_counters = check_counters_fit;
  hooks.stage_done = [&](const char* stage) { clock.end(stage); };
  hooks.progress_line = true;
  EngineCounts engine = count_with_engine(g, keep, workers, pair_memory_limit(), hooks);
  const FastGraph& fg = engine.fg;
  const PatternTables& patterns = engine.patterns;
  const FastStore& counts = engine.store;
  PairSelection selection;
  if (!options.pair_list.empty()) selection = listed_pairs(fg, listed);
  if (options.max_distance != 0) selection.max_distance = options.max_distance;
  std::fputs("\nCounting complete.\n", stderr);
  clock.end("derive");
  const int status = write_results(
      g, FastCounts(fg, counts), out, options,
      [&](OutFile& ecounts, OutFile& necounts, OutFile& orbtallys) {
        write_streamed_pairs(g, fg, patterns, counts, workers, pair_memory_limit(), options.output,
                             ecounts, necounts, orbtallys, selection);
      },
      [&](OutFile& ecounts) {
        // The node counters' pages go back before the edge lines are formatted.
        give_back_pages({{engine.store.ncount.data(), engine.store.ncount.size() * sizeof(Count)}},
                        workers);
        write_edge_results(g, fg, engine.store, options.output, ecounts, workers);
      });
  clock.end("write");
  // The counters' pages go back on every thread, not one by one as the store is destroyed.
  give_back_pages(engine.store.counter_memory(), workers);
  return status;
}

}  // namespace orbtally
