#include "run.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "count_store.h"
#include "edge_list_reader.h"
#include "errors.h"
#include "fast_engine.h"
#include "five_node_tables.h"
#include "leda_reader.h"
#include "pair_stream.h"
#include "parallel.h"
#include "parallel_count.h"
#include "walk.h"
#include "writers.h"

namespace orbtally {
namespace {

void progress(NodeId a, NodeId n, std::time_t start) {
  const double share = static_cast<double>(static_cast<float>(a)) * 100.0 / n;
  const int minutes = static_cast<int>((std::time(nullptr) - start) / 60);
  std::fprintf(stderr, "\rnode # %5d (%.1f%%) [%d min elapsed]", a, share, minutes);
}

// Every result file, in the fixed order of the output phase, from either engine's counts.
// `all_pairs` writes the pair results of a run that writes every pair.
template <typename Counts, typename AllPairs>
int write_results(const GraphStore& g, const Counts& counts, OutFile& out, const Options& options,
                  AllPairs all_pairs) {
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
    all_pairs(ecounts, necounts, orbtallys);
  if (!all && ecounts.is_open())
    write_pair_results(g, counts, outname, PairFiles::kEdges, ecounts, necounts, orbtallys);
  ecounts.close();
  necounts.close();
  orbtallys.close();
  return failures > 0 ? 1 : 0;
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

int count(std::FILE* in, OutFile& out, const Options& options) {
  const std::time_t start = std::time(nullptr);
  const PairTables tables = build_pair_tables();
  GraphStore g = options.format == InputFormat::kEdges ? read_edge_list(in, stderr) : read_leda(in);
  const NodeId n = g.num_nodes();
  // Standard-output mode writes no pair file, so it keeps no pair counter.
  const PairKeep keep = out.stream() == stdout                ? PairKeep::kNone
                        : options.pairs == PairOutput::kAll   ? PairKeep::kAll
                        : options.pairs == PairOutput::kEdges ? PairKeep::kEdges
                                                              : PairKeep::kNone;

  if (options.engine == Engine::kWalk) {
    CountStore counts(n, keep);
    for (NodeId a = 0; a < n; ++a) {
      progress(a, n, start);
      walk_root(g, tables, a, counts);
    }
    std::fputs("\nCounting complete.\n", stderr);
    return write_results(g, WalkCounts(counts), out, options,
                         [&](OutFile& ecounts, OutFile& necounts, OutFile& orbtallys) {
                           write_pair_results(g, WalkCounts(counts), options.output,
                                              PairFiles::kAll, ecounts, necounts, orbtallys);
                         });
  }

  // Every pair: node and edge orbits are counted as for edges alone, and the unjoined pairs are
  // counted node by node while their lines are written (pair_stream.h).
  const PairKeep counted = keep == PairKeep::kAll ? PairKeep::kEdges : keep;
  const FastGraph fg(g, true);
  g.drop_adjacency();
  const PatternTables patterns = build_pattern_tables();
  check_counters_fit(fg, counted);
  FastStore counts(n, fg.m, counted, pair_memory_limit());
  const int threads = affordable_workers(fg, counted, thread_count(options.threads));
  if (threads == 1 || n == 0) {
    count_roots(fg, patterns, 0, n, counts, [&](NodeId a) { progress(a, n, start); });
  } else {
    count_in_parallel(fg, patterns, counts, threads, choose_worker_counters(fg, counted, threads),
                      kPairFlushBytes, [&](NodeId finished) { progress(finished, n, start); });
  }
  settle(fg, patterns, counts, threads);
  std::fputs("\nCounting complete.\n", stderr);
  return write_results(g, FastCounts(fg, counts), out, options,
                       [&](OutFile& ecounts, OutFile& necounts, OutFile& orbtallys) {
                         write_streamed_pairs(g, fg, patterns, counts,
                                              thread_count(options.threads), pair_memory_limit(),
                                              options.output, ecounts, necounts, orbtallys);
                       });
}

}  // namespace orbtally
