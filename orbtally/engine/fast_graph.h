// The graph that the fast engine and the derived orbits read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graph/graph_store.h"

namespace orbtally {

// The graph as the engine reads it: neighbour lists sorted by node, and for every list entry the
// number of its undirected edge. Edges are numbered by smaller end, then larger end, which is
// the order of the edge lines of the pair files.
struct FastGraph {
  // `with_triangles`: also count the common neighbours of the ends of every edge, which the
  // node-and-edge mode of the engine needs. Built on `threads` workers; the same for every number.
  explicit FastGraph(const GraphStore& g, bool with_triangles = false, int threads = 1);

  NodeId n = 0;
  std::int64_t m = 0;
  std::vector<std::int64_t> offsets;    // n + 1
  std::vector<NodeId> neighbors;        // 2m, each list ascending
  std::vector<std::uint32_t> edge_of;   // 2m: edge number of each list entry
  std::vector<std::int32_t> triangles;  // m, by edge number, when asked for
  bool has_triangles = false;

  // Built with the triangles, for the node-and-edge counting: the same graph with its nodes
  // numbered by decreasing degree (ties by increasing number). In `by_degree` node r is
  // node_of_rank[r] here, its list holds ranks in increasing order, and edge_of keeps the edge
  // numbers of this graph (its own `triangles` stays empty).
  std::unique_ptr<const FastGraph> by_degree;
  std::vector<NodeId> node_of_rank, rank_of_node;

  int degree(NodeId v) const { return static_cast<int>(offsets[v + 1] - offsets[v]); }

  const NodeId* begin(NodeId v) const { return neighbors.data() + offsets[v]; }
  const NodeId* end(NodeId v) const { return neighbors.data() + offsets[v + 1]; }

 private:
  FastGraph() = default;
  void number_edges_in_parallel(std::int64_t block, int threads);
  void rank_by_degree(std::int64_t block, int threads);
};

}  // namespace orbtally
