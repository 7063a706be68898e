// A deliberately plain graphlet and orbit counter used as a reference in tests. It looks at
// every set of 3, 4 and 5 nodes, classifies the induced subgraph by matching it against the
// catalogue shapes under all node permutations, and counts every graphlet, node orbit and pair
// orbit exactly once per instance. It shares nothing with the enumeration engine beyond the
// catalogue tables, and its cost grows with n^5, so it is meant for graphs of a few dozen nodes.
//
// Also here: small seeded graph generators, so every test that compares a counter with this one
// can build the same graphs.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/types.h"
#include "catalogue/catalogue.h"

namespace orbtally::oracle {

using Edge = std::pair<NodeId, NodeId>;

// A simple undirected graph on nodes 0..n-1.
struct Graph {
  NodeId n = 0;
  std::vector<Edge> edges;
};

// True counts: every instance counted once, no overcount.
struct BruteForceResult {
  NodeId n = 0;
  // Instances of each graphlet.
  std::array<Count, kNumGraphlets> gcount{};
  // ncount[v][ntype]: instances in which node v takes that node orbit.
  std::vector<std::array<Count, kNumNodeOrbits>> ncount;
  // Keyed by the unordered pair {u, x} as (u, x) with u < x; only pairs that lie together in
  // at least one graphlet are present. Joined pairs are in `ecount` (by etype), unjoined pairs
  // in `necount` (by netype).
  std::map<Edge, std::array<Count, kNumEdgeOrbits>> ecount;
  std::map<Edge, std::array<Count, kNumNonEdgeOrbits>> necount;
};

// Counts every connected induced subgraph of 3 to 5 nodes of the graph on nodes 0..n-1 with the
// given edges. Throws std::invalid_argument for an edge with an end out of range or a self-loop
// (repeated edges are harmless) and std::logic_error when the catalogue tables cannot classify
// some subgraph (two shapes isomorphic, a connected pattern matching no shape, a pair of node
// orbits naming no orbit or more than one).
BruteForceResult brute_force(NodeId n, const std::vector<Edge>& edges);
inline BruteForceResult brute_force(const Graph& g) { return brute_force(g.n, g.edges); }

// The orbit of a node pair inside a graphlet whose two nodes take node orbits t and u (in either
// order): an etype when the pair is joined, a netype when it is not. Built from `etype_ntypes`
// and `netype_ntypes`; throws std::logic_error when no orbit has that pair of node orbits.
int pair_orbit(bool joined, int t, int u);

// ---- Graph generators. All randomness comes from std::mt19937 used directly (no standard
// distributions), so a seed gives the same graph with every standard library.

// The catalogue shape of a graphlet as a graph on nodes 0..k-1 (shape node i is node i-1).
Graph shape_graph(int gtype);

// G(n, p): every pair joined independently with probability p.
Graph gnp(NodeId n, double p, std::uint32_t seed);

// Joins node 0 to `degree` further distinct nodes chosen at random (keeps existing edges).
Graph with_hub(Graph g, NodeId degree, std::uint32_t seed);

// Joins each pair among the first `core` nodes with probability p (keeps existing edges).
Graph with_dense_core(Graph g, NodeId core, double p, std::uint32_t seed);

// Appends `nodes` isolated nodes and then `edges` isolated edges (two new nodes each).
Graph with_isolated(Graph g, NodeId nodes, NodeId edges);

// Disjoint union: the nodes of b follow those of a.
Graph disjoint_union(const Graph& a, const Graph& b);

// The same graph with node numbers permuted at random, edges in random order and each edge's
// ends in random order.
Graph shuffled(Graph g, std::uint32_t seed);

// Drops repeated edges (either direction) and sorts the rest, each as (smaller, larger).
Graph normalized(Graph g);

}  // namespace orbtally::oracle
