// The fast engine's true counts against the brute-force counter, which shares nothing with it
// beyond the catalogue: every graphlet total, node orbit and pair orbit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brute_force.h"
#include "fast_engine.h"
#include "fast_tables.h"
#include "graph_store.h"

namespace orbtally {
namespace {

// keep: kAll meets every five-node set; kEdges counts them from four-node sets and
// common-neighbour counts (node and edge orbits only).
void expect_matches_brute_force(const oracle::Graph& graph, const std::string& what,
                                PairKeep keep) {
  std::vector<std::string> names;
  for (NodeId v = 0; v < graph.n; ++v) names.push_back(std::to_string(v));
  const GraphStore g = GraphStore::build(names, static_cast<std::int64_t>(graph.edges.size()),
                                         graph.edges);
  const FastGraph fg(g, keep != PairKeep::kAll);
  const PatternTables tables = build_pattern_tables();
  FastStore s(fg.n, fg.m, keep);
  count_roots(fg, tables, 0, fg.n, s);
  settle(fg, tables, s);
  const oracle::BruteForceResult want = oracle::brute_force(graph);

  EXPECT_EQ(s.gcount, want.gcount) << what;
  for (NodeId v = 0; v < fg.n; ++v)
    for (int j = 0; j < kNumNodeOrbits; ++j)
      ASSERT_EQ(s.node(v, j), want.ncount[v][j]) << what << " node " << v << " ntype " << j;
  std::size_t edges_with_counts = 0;
  for (NodeId u = 0; u < fg.n; ++u) {
    for (std::int64_t i = fg.offsets[u]; i < fg.offsets[u + 1]; ++i) {
      const NodeId x = fg.neighbors[i];
      if (x < u) continue;
      const auto it = want.ecount.find({u, x});
      const Count* row = s.edge(fg.edge_of[i]);
      for (int y = 0; y < kNumEdgeOrbits; ++y) {
        const Count expected = it == want.ecount.end() ? 0 : it->second[y];
        ASSERT_EQ(row[y], expected) << what << " edge " << u << "-" << x << " etype " << y;
      }
      edges_with_counts += it != want.ecount.end();
    }
  }
  EXPECT_EQ(edges_with_counts, want.ecount.size()) << what;
  if (keep != PairKeep::kAll) return;
  const auto pairs = s.necount.sorted();
  ASSERT_EQ(pairs.size(), want.necount.size()) << what;
  for (const auto& [key, counts] : pairs) {
    const oracle::Edge pair{static_cast<NodeId>(key >> 32), static_cast<NodeId>(key & 0xffffffffu)};
    const auto it = want.necount.find(pair);
    ASSERT_NE(it, want.necount.end()) << what;
    for (int y = 0; y < kNumNonEdgeOrbits; ++y)
      ASSERT_EQ(counts[y], it->second[y]) << what << " pair " << pair.first << "-" << pair.second;
  }
}

TEST(FastEngineOracle, TrueCountsOnRandomGraphs) {
  std::uint32_t seed = 300;
  for (const auto& [n, p] : std::vector<std::pair<NodeId, double>>{
           {22, 0.1}, {16, 0.25}, {12, 0.45}, {10, 0.7}, {9, 0.9}}) {
    for (int rep = 0; rep < 2; ++rep) {
      const oracle::Graph g = oracle::shuffled(oracle::gnp(n, p, seed), seed + 1);
      for (PairKeep keep : {PairKeep::kAll, PairKeep::kEdges})
        expect_matches_brute_force(g, "gnp " + std::to_string(seed), keep);
      seed += 2;
    }
  }
  const oracle::Graph hub = oracle::with_dense_core(oracle::with_hub(oracle::gnp(20, 0.08, 5), 14, 6), 7, 0.7, 8);
  for (PairKeep keep : {PairKeep::kAll, PairKeep::kEdges})
    expect_matches_brute_force(hub, "hub and dense core", keep);
}

TEST(FastEngineOracle, EveryGraphletShapeAlone) {
  for (int g = 0; g < kNumGraphlets; ++g)
    for (PairKeep keep : {PairKeep::kAll, PairKeep::kEdges})
      expect_matches_brute_force(oracle::shape_graph(g), kShapes[g].name, keep);
}

}  // namespace
}  // namespace orbtally
