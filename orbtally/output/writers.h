// The result files: graphlet totals, node-orbit distributions, the degree distribution, the
// per-node table, the pair files and the pair distributions.
//
// The writers read the counts through a small view, so both engines share them byte for byte:
//   Count graphlets(int g) const               instances of graphlet g
//   Count node_value(int ntype, NodeId v) const instances in which v takes that node orbit
//   void pairs(bool non_edges, F f) const      f(u, x, joined, values) for every pair that lies in
//                                              some graphlet, u < x, by u, then joined partners
//                                              by x, then (when asked) unjoined partners by x;
//                                              `values` holds 68 etype or 49 netype values
//   void joined_pairs_of(NodeId u, F f) const  f(x, values) for the joined pairs of u with x > u
//                                              that lie in some graphlet, by x
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "counts/count_range.h"
#include "counts/count_store.h"
#include "counts/value_tally.h"
#include "engine/fast_graph.h"
#include "engine/fast_store.h"
#include "graph/graph_store.h"
#include "output/out_file.h"

namespace orbtally {

// The view of the reference walk's store: raw counts divided by the overcount of the graphlet
// owning each orbit; a remainder is an internal fault.
class WalkCounts {
 public:
  explicit WalkCounts(const CountStore& c) : c_(c) {}
  Count graphlets(int g) const;
  Count node_value(int ntype, NodeId v) const;
  template <typename F>
  void pairs(bool non_edges, F f) const;
  template <typename F>
  void joined_pairs_of(NodeId u, F f) const;

 private:
  const CountStore& c_;
};

// Which pair results a run writes.
enum class PairFiles { kAll, kEdges };

// Appends the ".ndump2" lines of nodes begin..end-1: "<label> <degree>" and the 72 node-orbit
// counts, value(j, v) for orbit j of node v.
template <typename Value>
void append_node_lines(std::string& text, const GraphStore& g, NodeId begin, NodeId end,
                       const Value& value) {
  std::array<Count, kNumNodeOrbits + 1> row{};
  for (NodeId v = begin; v < end; ++v) {
    text += g.name(v);
    row[0] = g.degree(v);
    for (int j = 0; j < kNumNodeOrbits; ++j) row[1 + static_cast<std::size_t>(j)] = value(j, v);
    append_values(text, row.data(), kNumNodeOrbits + 1);
    text += '\n';
  }
}

// Nodes per block of the ".ndump2" lines of n nodes formatted on `threads` workers: eight blocks
// per worker, so that the workers finish together, of 256 to 8192 nodes (up to a few MB of text).
NodeId nodes_per_block(NodeId n, int threads);

// Appends the ".ecounts" line of the joined pair u-x: "<label of u> <label of x> 1" and its
// 68 edge-orbit counts.
void append_joined_line(std::string& text, const GraphStore& g, NodeId u, NodeId x, const Count* v);

// The lines of one pair in the pair files. A joined pair u-x has ".ecounts" line
// "<label of u> <label of x> 1" and its 68 edge-orbit counts, a pair not joined has ".necounts"
// line "<label of u> <label of x>" and its 49 non-edge-orbit counts, and ".orbtallys" holds both
// kinds as "<labels> 1", the 68 edge-orbit counts, then the 49 non-edge-orbit counts, the half
// that does not apply all zeros. The counts are formatted once for both files.
class PairLines {
 public:
  explicit PairLines(const GraphStore& g);
  // The ".ecounts" line of u-x into `ecounts` and, unless null, its ".orbtallys" line.
  void joined(NodeId u, NodeId x, const Count* v, std::string& ecounts, std::string* orbtallys);
  // The ".necounts" and ".orbtallys" lines of the pair u, x not joined.
  void not_joined(NodeId u, NodeId x, const Count* v, std::string& necounts,
                  std::string& orbtallys);

 private:
  void head(std::string& out, NodeId u, NodeId x) const;
  const GraphStore& g_;
  // " 1" and 68 times " 0"; 49 times " 0" and the line's end.
  std::string one_zeros_edge_, zeros_non_edge_;
};

// The lines of a distribution file into `text`: "<value>\t<number>\n" per entry in increasing
// value, or "0\t0\n" when empty. Returns the sum of value x number (which may pass the range of
// one count).
Wide distribution_text(const ValueTally& dist, std::string& text);
// The same from its (value, number) entries in increasing value.
Wide distribution_text(std::span<const std::pair<Count, Count>> entries, std::string& text);

// "<g+1>\t<total>\n" for all 29 graphlets, to `main` and, when open, to `gr_freq`.
template <typename Counts>
void write_totals(const Counts& counts, OutFile& main, OutFile& gr_freq);

// The 72 node-orbit distributions "<stem>.cl_NN_freq" and the degree distribution
// "<stem>.cl_00_freq" (all to `stdout_mode` instead when it is open), then "<stem>.ndump2" when
// `ndump2` is open. Returns the number of sanity failures, each reported on the standard error.
template <typename Counts>
// The per-node lines are formatted and the distributions tallied on `threads` workers; the files
// are the same for every number.
int write_node_results(const GraphStore& g, const Counts& counts, const std::string& stem,
                       OutFile& stdout_mode, OutFile& ndump2, int threads = 1);

// The pair files, "<stem>.e_00_freq" and the pair distributions. With kAll: "%s.ecounts",
// "%s.necounts" and "%s.orbtallys" (all open) and distributions 1 to 117; with kEdges only
// "%s.ecounts" (the other two are not touched) and distributions 1 to 68.
template <typename Counts>
// With kEdges the lines are formatted and tallied on `threads` workers.
void write_pair_results(const GraphStore& g, const Counts& counts, const std::string& stem,
                        PairFiles which, OutFile& ecounts, OutFile& necounts, OutFile& orbtallys,
                        int threads = 1);

// What write_pair_results writes with kEdges ("<stem>.ecounts", "<stem>.e_00_freq" and the
// distributions 1 to 68), from the edge counters of a node-and-edge store of the whole graph `fg`,
// formatted and tallied on `threads` workers. The store's edge counters are used up: once a
// block of edge lines is formatted, its counters are rearranged by orbit so that each orbit's
// distribution reads its values in runs instead of one from every row.
void write_edge_results(const GraphStore& g, const FastGraph& fg, FastStore& store,
                        const std::string& stem, OutFile& ecounts, int threads);

// "<stem>.e_00_freq" ("1 " and the declared edge count), then "<stem>.e_NN_freq" for orbits
// 1..dists.size() from the tallies of ordered pairs, which are emptied; formatted on `threads`
// workers.
void write_pair_distributions(const GraphStore& g, const std::string& stem,
                              std::span<ValueTally> dists, int threads);
// The same for orbits 1..count, whose (value, number) entries entries(worker, k, list) puts into
// `list` (emptied before) for orbit k + 1, in increasing value, on formatting worker `worker`
// (0 to threads - 1).
using DistributionEntries =
    std::function<void(int, std::size_t, std::vector<std::pair<Count, Count>>&)>;
void write_pair_distributions(const GraphStore& g, const std::string& stem, std::size_t count,
                              int threads, const DistributionEntries& entries);

// "<stem><suffix>" for distribution number `number`: two digits, three from 100 on.
std::string numbered_name(const std::string& stem, const char* kind, int number);

}  // namespace orbtally
