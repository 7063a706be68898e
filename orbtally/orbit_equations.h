// The equation counter: node orbit and edge orbit counts without meeting most 5-node instances.
//
// For a node x it walks the connected induced 4-node subgraphs T that contain x and sums, per
// attachment class (orbit_equations_tables.h), how many outside nodes y join a given set of T's
// nodes. Those sums are fixed linear combinations of x's 58 five-node orbit counts, and the
// chosen combinations form an invertible system, solved exactly. The 4-node orbit counts of x
// are the numbers of T by the orbit x takes in them; the 3-node ones follow from degrees and
// triangles. An edge x-z is handled the same way with the subgraphs T that hold both ends.
//
// Work is split by node: a call for [begin, end) finishes the counts of every node in the range
// and of every edge whose smaller end is in it, and touches nothing else, so ranges can run on
// separate threads (one shared EquationCounter, one OrbitCounts, disjoint ranges) or machines.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "graph_store.h"
#include "types.h"

namespace orbtally {

// True counts: every instance counted once.
//
// node[v * 72 + ntype]: the instances in which node v takes that node orbit.
// edge[p * 68 + etype]: for the edge u-x with u < x, where p = g.offset(u) + k and
// g.neighbors(u)[k] == x (its place in the smaller end's span of the graph store's neighbour
// array), the instances in which the edge takes that edge orbit. Rows p whose neighbour is
// smaller than the span's node are not used and stay zero.
struct OrbitCounts {
  NodeId num_nodes = 0;
  std::int64_t num_positions = 0;  // 2 * edges
  std::vector<Count> node;
  std::vector<Count> edge;

  static OrbitCounts sized_for(const GraphStore& g);
  Count node_count(NodeId v, int ntype) const {
    return node[static_cast<std::size_t>(v) * kNumNodeOrbits + ntype];
  }
  Count edge_count(std::int64_t position, int etype) const {
    return edge[static_cast<std::size_t>(position) * kNumEdgeOrbits + etype];
  }
};

class EquationCounter {
 public:
  // Sorts the neighbour lists and counts the triangles on every edge. Keeps a reference to g.
  explicit EquationCounter(const GraphStore& g);

  // Fills the counts of the nodes in [begin, end) and of the edges whose smaller end is in it.
  // `out` must come from OrbitCounts::sized_for(g). Safe to call concurrently on one counter
  // and one `out` for disjoint ranges.
  void count(NodeId begin, NodeId end, OrbitCounts& out) const;

  const GraphStore& graph() const { return g_; }

 private:
  struct Scratch;
  void count_root(NodeId x, Scratch& s, OrbitCounts& out) const;
  // Number of common neighbours of every node in `nodes` (at most four), by walking the list
  // of the one of smallest degree.
  std::int64_t common(const NodeId* nodes, int k) const;
  std::int64_t claw_leaf_pairs(NodeId x, NodeId a, Scratch& s) const;
  // The claw met from a leaf: x at 0, the centre at 1 (code of pairs 0-1, 1-2, 1-3), and the
  // mask of the other two leaves.
  static constexpr int kClawFromLeaf = 1 | 8 | 16;
  static constexpr int kOtherLeaves = 4 | 8;
  // Triangles on the joined pair u-v.
  std::int64_t triangles(NodeId u, NodeId v) const;

  const GraphStore& g_;
  std::vector<std::int64_t> offsets_;
  std::vector<NodeId> sorted_;             // each node's neighbours ascending
  std::vector<std::int64_t> original_;     // position of each sorted entry in the store
  std::vector<std::int32_t> triangles_;    // common neighbours of the ends of each entry
};

// All nodes and edges of g.
OrbitCounts count_orbits(const GraphStore& g);

// The number of instances of each graphlet, from complete counts: for any node orbit o of the
// graphlet, the sum over nodes of their count in o divided by the nodes per instance in o.
std::array<Count, kNumGraphlets> graphlet_totals(const OrbitCounts& counts);

}  // namespace orbtally
