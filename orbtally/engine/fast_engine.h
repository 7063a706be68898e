// The fast engine: meets every connected induced subgraph of 3, 4 and 5 nodes exactly once and
// classifies it by the adjacency pattern of its nodes (fast_tables.h). For node and edge orbits
// alone it meets only the four-node sets in which every node has two neighbours, counts the
// five-node sets around each from common-neighbour counts, and derives the rest (see
// `count_roots`).
//
// Each subgraph is grown from its smallest node, the root, by the exclusive-extension rule: a
// node may join the growing set only through the member that first made it a neighbour of the
// set, and only when it is larger than the root. The candidates of a set are the remaining
// candidates of its parent plus the new member's neighbours that no earlier member reaches, so
// every connected set is produced along exactly one sequence of additions.
//
// Work splits over ranges of roots: each range fills its own store and the stores merge.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "catalogue/fast_tables.h"
#include "engine/fast_graph.h"
#include "engine/fast_store.h"

namespace orbtally {

// The writers' view of a fast store (see writers.h): true counts, edge lines by edge number,
// unjoined pairs sorted once.
class FastCounts {
 public:
  FastCounts(const FastGraph& g, const FastStore& s) : g_(g), s_(s) {}
  Count graphlets(int g) const { return s_.gcount[g]; }
  Count node_value(int ntype, NodeId v) const {
    return s_.ncount[static_cast<std::size_t>(v) * kNumNodeOrbits + ntype];
  }
  // f(x, values) for the joined pairs (u, x), x > u, that lie in some graphlet, by x (an edge
  // whose component has two nodes lies in none and has no line).
  template <typename F>
  void joined_pairs_of(NodeId u, F f) const {
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId x = g_.neighbors[i];
      if (x < u) continue;
      const Count* row = s_.ecount.data() + std::size_t{g_.edge_of[i]} * kNumEdgeOrbits;
      bool any = false;
      for (int k = 0; k < kNumEdgeOrbits && !any; ++k) any = row[k] != 0;
      if (any) f(x, row);
    }
  }
  template <typename F>
  void pairs(bool non_edges, F f) const {
    std::vector<std::pair<std::uint64_t, const Count*>> unjoined;
    if (non_edges) unjoined = s_.necount.sorted();
    std::size_t next = 0;
    for (NodeId u = 0; u < g_.n; ++u) {
      joined_pairs_of(u, [&](NodeId x, const Count* row) { f(u, x, true, row); });
      for (; next < unjoined.size() && (unjoined[next].first >> 32) == std::uint64_t(u); ++next)
        f(u, static_cast<NodeId>(unjoined[next].first & 0xffffffffu), false, unjoined[next].second);
    }
  }

 private:
  const FastGraph& g_;
  const FastStore& s_;
};

// Counts every subgraph whose smallest node lies in [first, last) into `store`, calling
// `before_root(a)` ahead of each root a when it is set.
//
// When the store keeps every pair, every five-node set is met one by one. Otherwise (node and
// edge orbits only) the engine stops at four-node sets S in which every node has two neighbours
// (C4, DIAM, K4): for each S it counts, by inclusion and exclusion over common-neighbour counts,
// the outside nodes joined to each subset of S, and credits S's nodes and edges with the
// five-node sets they form. Those credits are exact multiples of the true counts
// (fast_tables.h); `settle` divides them out, once, after all root ranges are merged, and
// derives the orbits that no such S reaches (derived_orbits.h).
// Without triangle counts in `g` every set is met one by one.
void count_roots(const FastGraph& g, const PatternTables& tables, NodeId first, NodeId last,
                 FastStore& store, const std::function<void(NodeId)>& before_root = {});

class SubgraphWalk;

// One worker's counting state, kept across many root ranges: its scratch arrays are sized by
// the graph once, not per range.
class RootCounter {
 public:
  RootCounter(const FastGraph& g, const PatternTables& tables, FastStore& store);
  ~RootCounter();
  RootCounter(const RootCounter&) = delete;
  RootCounter& operator=(const RootCounter&) = delete;

  // Counts every subgraph whose smallest node lies in [first, last) into the store.
  void count(NodeId first, NodeId last);
  // Counts the subgraphs rooted at a (its smallest node) whose second member is one of a's
  // neighbours above a numbered lo..hi-1 in increasing order. The parts of a root add up to
  // the whole root, so a hub's work can be split over several workers.
  void count_part(NodeId a, std::int64_t lo, std::int64_t hi);
  // The number of a's second members as the walk takes them (its neighbours above it in the
  // walk's order), and the share `share` of `shares` about equal shares of them: the shares of a
  // root add up to the whole root.
  std::int64_t second_members(NodeId a) const;
  void count_share(NodeId a, std::int64_t share, std::int64_t shares);

 private:
  std::unique_ptr<SubgraphWalk> walk_;
};

}  // namespace orbtally
