// The pair files of a run that writes every pair (or a selection of them), produced node by node
// while counting: the lines of the pairs whose smaller node is u (joined partners by index, then
// unjoined partners by index) are worked out, written and forgotten before those of u + 1 are
// written. Only the nodes being worked on hold counters of unjoined pairs, never the whole graph.
//
// Joined pairs read the edge counters of a node-and-edge store. The unjoined pairs of u come from
// the connected sets of three to five nodes that contain u (exclusive-extension growth from u with
// no order among the members), each added to the counters of the pairs of u with its members
// above u that are not joined to u. Sets of three and four nodes are met one by one; the fifth
// members are counted from running counts and the fourth member's list, their pairs with u
// credited in bulk (see pair_stream.cc).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/fast_tables.h"
#include "counts/value_tally.h"
#include "engine/fast_engine.h"
#include "engine/fast_store.h"
#include "graph/graph_store.h"
#include "output/out_file.h"
#include "pairs/pair_sums.h"

namespace orbtally {

// Which pair lines a run writes; by default those of every pair that lies in some graphlet.
struct PairSelection {
  // Unjoined pairs farther apart than this (2, 3 or 4) are left out.
  int max_distance = 4;
  // With `listed`, exactly the listed pairs, each with its line even when it lies in no
  // graphlet (all zeros). The partners above node u: joined[joined_at[u] .. joined_at[u + 1])
  // and unjoined[unjoined_at[u] .. unjoined_at[u + 1]), each in increasing index.
  bool listed = false;
  std::vector<std::int64_t> joined_at, unjoined_at;  // n + 1 offsets each
  std::vector<NodeId> joined, unjoined;
};

// The non-edge orbit counts of the unjoined pairs (u, x), x > u, of one node u at a time.
class RootPairs {
 public:
  // How the counts are found: by default from sums (pair_sums.h) on the graphs that method is
  // chosen for, else by meeting every connected set; or one of the two where it can.
  enum class Method { kChosen, kSums, kSets };
  RootPairs(const FastGraph& g, const PatternTables& tables, Method method = Method::kChosen);
  ~RootPairs();
  RootPairs(const RootPairs&) = delete;
  RootPairs& operator=(const RootPairs&) = delete;

  // The partners reported from now on (see PairSelection); held by reference, not copied. A
  // listed selection counts only the nodes with unjoined listed partners.
  void select(const PairSelection& selection);

  // Counts the pairs of u; forgets those of the node before. With lo and hi, only the sets
  // whose second member is one of u's neighbours numbered lo..hi-1 (in increasing order): the
  // parts of a node add up to the whole node, so a hub's work can be split over several workers.
  // (Counted from sums, a part's counts are a fixed multiple of its share until the other parts
  // are added to it; see pair_sums.h.)
  void count(NodeId u, std::int64_t lo = kNotPart, std::int64_t hi = kWhole);
  // Adds the counts of another part of the same node: its partners and their rows of 49.
  void add(const std::vector<NodeId>& partners, const std::vector<Count>& rows);
  // The partners of the last node counted, in increasing index, and the 49 non-edge orbit
  // counts of the pair with each (every pair met lies in some graphlet, so none is all zero).
  const std::vector<NodeId>& partners() const;
  const Count* counts(NodeId x) const;
  // Bytes of the state, which does not depend on the node counted: 49 counters per node of the
  // graph, so the pair with any node can be counted without a lookup (and the solver's rows when
  // `method` counts from sums).
  static std::uint64_t bytes(const FastGraph& g, Method method = Method::kSets);
  // Bytes that every counter of the graph shares, once (the solver's tables).
  static std::uint64_t shared_bytes(const FastGraph& g, Method method);
  // The method for counters that must fit in `memory_bytes` together: sums where they are
  // chosen and their tables take at most a quarter of it, else the sets.
  static Method method_within(const FastGraph& g, std::uint64_t memory_bytes);
  static constexpr std::int64_t kWhole = std::numeric_limits<std::int64_t>::max();
  static constexpr std::int64_t kNotPart = -1;  // the whole node, not a part of it

 private:
  class Grower;
  std::unique_ptr<Grower> grower_;
  // Counts the pairs from sums instead (graphs small enough for its tables).
  std::unique_ptr<PairSolver> solver_;
  bool solving_ = false;
  // Listed pairs counted from sums: once the node's counts are whole, its listed unjoined
  // partners and their counts (zeros for those the solver found in no graphlet).
  void pick_listed();
  const PairSelection* sel_ = nullptr;
  NodeId u_ = 0;
  bool picked_ = false;
  std::vector<NodeId> listed_;
  std::vector<Count> listed_counts_;
};

// Throws the RunError of write_streamed_pairs when even one worker's pair counters do not fit in
// `memory_bytes`, so that a run can stop before it writes anything.
void check_pair_memory(const FastGraph& fg, std::uint64_t memory_bytes);

// The distributions of pair lines: the 68 edge orbits, then the 49 non-edge orbits, each pair
// counted for both of its ordered pairs.
using PairTallies = std::array<ValueTally, kNumEdgeOrbits + kNumNonEdgeOrbits>;

// The text of one or more nodes' pair lines, one part per file, and a receiver of such texts.
using PairLinesSink = std::function<void(const std::string& ecounts, const std::string& necounts,
                                         const std::string& orbtallys)>;

// The pair lines of nodes first..last-1, counted and formatted as write_streamed_pairs does,
// handed to `sink` on the calling thread in node order; their distributions are added into
// `tallies`. `edges` must hold the final counters of the edges whose smaller end is one of
// those nodes.
void stream_pair_lines(const GraphStore& g, const FastGraph& fg, const PatternTables& tables,
                       const FastStore& edges, int threads, std::uint64_t memory_bytes,
                       NodeId first, NodeId last, const PairLinesSink& sink, PairTallies& tallies,
                       const PairSelection& selection = {});

// Writes the pair lines of every node into "%s.ecounts", "%s.necounts" and "%s.orbtallys" (all
// open; closed afterwards), then "<stem>.e_00_freq" and the distributions 1 to 117, exactly as
// `write_pair_results` writes them from counts of the whole graph. `edges` holds the final edge
// counters. Nodes are handed out to `threads` workers; finished nodes are written in index order,
// each file by a thread of its own when there are several workers, with a bounded number of them
// waiting. Throws RunError when even one worker's counters and
// lines do not fit in `memory_bytes`.
void write_streamed_pairs(const GraphStore& g, const FastGraph& fg, const PatternTables& tables,
                          const FastStore& edges, int threads, std::uint64_t memory_bytes,
                          const std::string& stem, OutFile& ecounts, OutFile& necounts,
                          OutFile& orbtallys, const PairSelection& selection = {});

}  // namespace orbtally
