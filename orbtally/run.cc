#include "run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include "count_store.h"
#include "edge_list_reader.h"
#include "fast_engine.h"
#include "five_node_tables.h"
#include "leda_reader.h"
#include "parallel.h"
#include "parallel_count.h"
#include "walk.h"
#include "errors.h"
#include "writers.h"

namespace orbtally {
namespace {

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
template <typename Counts>
int write_results(const GraphStore& g, const Counts& counts, OutFile& out, const Options& options) {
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
  const int failures = write_node_results(g, counts, outname, stdout_mode ? out : none, ndump2);
  ndump2.close();
  if (!stdout_mode && edges)
    write_pair_results(g, counts, outname, all ? PairFiles::kAll : PairFiles::kEdges, ecounts,
                       necounts, orbtallys);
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

GraphStore read_graph(std::FILE* in, const Options& options) {
  if (options.format == InputFormat::kEdges) return read_edge_list(in, stderr);
  const bool hint = regular_file(in) && !starts_as_leda(in);
  try {
    return read_leda(in);
  } catch (const RunError& e) {
    if (!hint) throw;
    throw RunError(std::string(e.what()) +
                       "The input does not start with LEDA.GRAPH; for an edge list, use "
                       "--format=edges.\n",
                   e.status());
  }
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

}  // namespace

std::vector<std::string> output_files(const std::string& stem) {
  std::vector<std::string> names = {stem,          stem + ".gr_freq",  stem + ".ndump2",
                                    stem + ".ecounts", stem + ".necounts", stem + ".orbtallys",
                                    stem + ".cl_00_freq", stem + ".e_00_freq"};
  for (int j = 1; j <= kNumNodeOrbits; ++j) names.push_back(numbered_name(stem, "cl", j));
  for (int k = 1; k <= kNumEdgeOrbits + kNumNonEdgeOrbits; ++k)
    names.push_back(numbered_name(stem, "e", k));
  return names;
}

GraphStore read_input(std::FILE* in, const Options& options, bool report) {
  GraphStore g = options.format == InputFormat::kEdges && !report ? read_edge_list(in)
                                                                   : read_graph(in, options);
  if (report) warn_about_labels(g, options);
  return g;
}

int write_fast_results(const GraphStore& g, const FastGraph& fg, const FastStore& counts,
                       const Options& options) {
  OutFile out;
  if (options.output == "-") {
    out.attach(stdout, "-");
  } else if (!out.open(options.output)) {
    fail_system(options.output, errno);
  }
  return write_results(g, FastCounts(fg, counts), out, options);
}

int count(std::FILE* in, const Options& options) {
  const std::time_t start = std::time(nullptr);
  const PairTables tables = build_pair_tables();
  GraphStore g = read_graph(in, options);
  warn_about_labels(g, options);
  // The input is read whole before any output file is created or emptied.
  OutFile out;
  if (options.output == "-") {
    out.attach(stdout, "-");
  } else if (!out.open(options.output)) {
    fail_system(options.output, errno);
  }
  const NodeId n = g.num_nodes();
  const PairKeep keep = options.pairs == PairOutput::kAll     ? PairKeep::kAll
                        : options.pairs == PairOutput::kEdges ? PairKeep::kEdges
                                                              : PairKeep::kNone;

  if (options.engine == Engine::kWalk) {
    CountStore counts(n, keep);
    for (NodeId a = 0; a < n; ++a) {
      progress(a, n, start);
      walk_root(g, tables, a, counts);
    }
    std::fputs("\nCounting complete.\n", stderr);
    return write_results(g, WalkCounts(counts), out, options);
  }

  const FastGraph fg(g, keep != PairKeep::kAll);
  g.drop_adjacency();
  const PatternTables patterns = build_pattern_tables();
  FastStore counts(n, fg.m, keep, pair_memory_limit());
  const int threads = affordable_workers(fg, keep, thread_count(options.threads));
  if (threads == 1 || n == 0) {
    count_roots(fg, patterns, 0, n, counts, [&](NodeId a) { progress(a, n, start); });
  } else {
    count_in_parallel(fg, patterns, counts, threads, choose_worker_counters(fg, keep, threads),
                      kPairFlushBytes, [&](NodeId finished) { progress(finished, n, start); });
  }
  settle(fg, patterns, counts, threads);
  std::fputs("\nCounting complete.\n", stderr);
  return write_results(g, FastCounts(fg, counts), out, options);
}

}  // namespace orbtally
