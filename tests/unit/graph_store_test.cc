// The graph store's two adjacency representations answer alike.
#include "graph/graph_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace orbtally {
namespace {

// Builds a graph of n nodes with random edge lines (self-loops and repeats included) and checks
// every query against a plain set of pairs.
void check_against_set(NodeId n, int lines, bool want_dense) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<NodeId> node(0, n - 1);
  std::vector<std::pair<NodeId, NodeId>> edges;
  std::set<std::pair<NodeId, NodeId>> pairs;
  int loops = 0, repeats = 0;
  for (int k = 0; k < lines; ++k) {
    // Few distinct nodes so that repeats in both directions occur.
    NodeId s = node(rng) % 300, t = node(rng) % 300;
    if (k % 50 == 0) t = s;
    edges.emplace_back(s, t);
    if (s == t) {
      ++loops;
    } else if (!pairs.insert({std::min(s, t), std::max(s, t)}).second) {
      ++repeats;
    }
  }
  std::vector<std::string> names(static_cast<std::size_t>(n));
  BuildStats stats;
  const GraphStore g = GraphStore::build(std::move(names), lines, edges, &stats);
  EXPECT_EQ(g.dense_adjacency(), want_dense);
  EXPECT_EQ(stats.self_loops, loops);
  EXPECT_EQ(stats.repeated_edges, repeats);
  EXPECT_EQ(g.num_edges(), static_cast<std::int64_t>(pairs.size()));
  for (NodeId u = 0; u < 300; ++u) {
    EXPECT_TRUE(g.adjacent(u, u));
    for (NodeId x = 0; x < 300; ++x) {
      if (u == x) continue;
      ASSERT_EQ(g.adjacent(u, x), pairs.count({std::min(u, x), std::max(u, x)}) == 1)
          << u << " " << x;
    }
  }
  EXPECT_FALSE(g.adjacent(n - 1, 0));

  // Without the adjacency structure the neighbour lists stay as they were.
  GraphStore dropped =
      GraphStore::build(std::vector<std::string>(static_cast<std::size_t>(n)), lines, edges);
  dropped.drop_adjacency();
  EXPECT_FALSE(dropped.dense_adjacency());
  EXPECT_TRUE(dropped.adjacent(5, 5));
  EXPECT_FALSE(dropped.adjacent(5, 6));
  for (NodeId u = 0; u < n; ++u) {
    const auto a = g.neighbors(u), b = dropped.neighbors(u);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << u;
  }
}

TEST(GraphStore, DenseBitsAnswerLikeASetOfPairs) { check_against_set(1000, 5000, true); }

TEST(GraphStore, HashedEdgesAnswerLikeASetOfPairs) { check_against_set(60000, 5000, false); }

}  // namespace
}  // namespace orbtally
