// The library's counting call against the brute-force counter, in every pair mode and on one
// and several threads; the graph builder's checks; stopping a count from its progress callback.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "brute_force.h"
#include "orbtally/orbtally.h"

namespace {

using orbtally::CountOptions;
using orbtally::Counts;
using orbtally::Network;
using orbtally::PairMode;

Network network_of(const orbtally::oracle::Graph& g) {
  std::vector<std::pair<std::int64_t, std::int64_t>> edges(g.edges.begin(), g.edges.end());
  return Network::from_edges(g.n, edges);
}

// Compares one counting call with the brute-force result, column by column. The ASSERT checks
// leave this function at the first mismatch, which also keeps later loops from indexing arrays of
// the wrong size.
void expect_matches(const orbtally::oracle::Graph& graph, PairMode mode, int threads,
                    const std::string& what) {
  const Network net = network_of(graph);
  CountOptions o;
  o.pairs = mode;
  o.threads = threads;
  const Counts c = orbtally::count_graph(net, o);
  const auto want = orbtally::oracle::brute_force(graph);
  ASSERT_EQ(c.n, graph.n);
  std::vector<std::int64_t> degree(static_cast<std::size_t>(graph.n));
  // Degrees come from the normalized edge list, because the library drops self-loops and repeats
  // while the given graph may still hold them.
  for (const auto& [u, v] : orbtally::oracle::normalized(graph).edges) ++degree[u], ++degree[v];
  EXPECT_EQ(c.graphlets, want.gcount) << what;
  for (std::int64_t v = 0; v < c.n; ++v) {
    ASSERT_EQ(c.node_orbit(v, 0), degree[v]) << what;
    for (int j = 0; j < orbtally::kNumNodeOrbits; ++j)
      ASSERT_EQ(c.node_orbit(v, 1 + j), want.ncount[v][j]) << what << " node " << v;
  }
  ASSERT_EQ(c.edges.size(), static_cast<std::size_t>(2 * c.m));
  for (std::int64_t e = 1; e < c.m; ++e)  // ordered by smaller end, then larger end
    ASSERT_LT(std::make_pair(c.edges[2 * e - 2], c.edges[2 * e - 1]),
              std::make_pair(c.edges[2 * e], c.edges[2 * e + 1]));
  if (mode == PairMode::kNone) {
    EXPECT_TRUE(c.edge_orbits.empty());
  } else {
    for (std::int64_t e = 0; e < c.m; ++e) {
      // The key has the smaller end first, as the edge rows do. An edge missing from the map lies
      // in no counted graphlet, so all its orbit columns must be zero.
      const auto it = want.ecount.find({static_cast<orbtally::NodeId>(c.edges[2 * e]),
                                        static_cast<orbtally::NodeId>(c.edges[2 * e + 1])});
      ASSERT_EQ(c.edge_orbit(e, 0), 1);
      for (int y = 0; y < orbtally::kNumEdgeOrbits; ++y)
        ASSERT_EQ(c.edge_orbit(e, 1 + y), it == want.ecount.end() ? 0 : it->second[y])
            << what << " edge " << e;
    }
  }
  if (mode != PairMode::kAll) {
    EXPECT_TRUE(c.nonedges.empty());
    return;
  }
  // Both ends of a pair are stored flat, hence twice the number of pairs; row k has its ends at 2k
  // and 2k + 1.
  ASSERT_EQ(c.nonedges.size(), 2 * want.necount.size()) << what;
  std::size_t k = 0;
  for (const auto& [pair, counts] : want.necount) {  // the map is ordered like the rows
    ASSERT_EQ(c.nonedges[2 * k], pair.first) << what;
    ASSERT_EQ(c.nonedges[2 * k + 1], pair.second) << what;
    for (int y = 0; y < orbtally::kNumNonEdgeOrbits; ++y)
      ASSERT_EQ(c.nonedge_orbits[k * orbtally::kNonEdgeColumns + y], counts[y]) << what;
    ++k;
  }
}

TEST(CountGraph, MatchesTheBruteForceCounter) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    // The density runs through 0.16, 0.20 and 0.12 as the seed grows, and even seeds add a hub.
    // Over six seeds each density is therefore met once with a hub and once without.
    auto g = orbtally::oracle::gnp(22, 0.12 + 0.04 * (seed % 3), seed);
    if (seed % 2 == 0) g = orbtally::oracle::with_hub(g, 12, seed);
    g = orbtally::oracle::with_isolated(g, 1, 1);
    for (PairMode mode : {PairMode::kAll, PairMode::kEdges, PairMode::kNone})
      for (int threads : {1, 3})
        expect_matches(g, mode, threads,
                       "seed " + std::to_string(seed) + " mode " +
                           std::to_string(static_cast<int>(mode)) + " threads " +
                           std::to_string(threads));
  }
}

TEST(CountGraph, BuildsSimpleGraphsAndRejectsBadOnes) {
  // Self-loops and repeats in either direction are dropped, yet counted as given.
  const Network net = Network::from_edges(3, {{0, 1}, {1, 0}, {1, 1}, {1, 2}}, {"a", "b", "c"});
  EXPECT_EQ(net.num_edges(), 2);
  EXPECT_EQ(net.declared_edges(), 4);
  EXPECT_EQ(net.label(2), "c");
  EXPECT_EQ(Network::from_edges(2, {{0, 1}}).label(1), "1");
  // The edges left are 0-1 and 1-2, a single path of three nodes, which is the first graphlet.
  EXPECT_EQ(orbtally::count_graph(net).graphlets[0], 1);

  // The cases are an end equal to the node count, a negative end, a negative node count, and fewer
  // labels than nodes.
  for (const auto& [n, edges, labels] :
       std::vector<std::tuple<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>,
                              std::vector<std::string>>>{
           {3, {{0, 3}}, {}}, {3, {{-1, 1}}, {}}, {-1, {}, {}}, {2, {{0, 1}}, {"only one"}}}) {
    EXPECT_THROW(Network::from_edges(n, edges, labels), orbtally::RunError);
  }
  try {
    // Edges are numbered from 0 in the message: the first one is valid, so the error must name
    // edge 1.
    Network::from_edges(3, {{0, 1}, {2, 5}});
    FAIL();
  } catch (const orbtally::RunError& e) {
    EXPECT_STREQ(e.what(), "Error: edge 1 (2, 5) has an end outside the nodes 0..2\n");
    EXPECT_EQ(e.status(), 1);
  }
}

TEST(CountGraph, ProgressCanStopTheCount) {
  const Network net = network_of(orbtally::oracle::gnp(300, 0.05, 7));
  for (int threads : {1, 4}) {
    std::atomic<int> calls{0};
    CountOptions o;
    o.threads = threads;
    o.progress = [&](std::int64_t finished, std::int64_t total) {
      EXPECT_LE(finished, total);
      // The first call returns true and the second false, so the count must make at least two
      // reports for Cancelled to be thrown.
      return ++calls < 2;
    };
    EXPECT_THROW(orbtally::count_graph(net, o), orbtally::Cancelled) << threads;
    // Reported to the end when nothing stops it.
    std::int64_t last = -1;
    // Replaces the stopping callback but keeps the thread setting, so the full run uses the same
    // number of threads as the cancelled one.
    o.progress = [&](std::int64_t finished, std::int64_t) {
      last = finished;
      return true;
    };
    orbtally::count_graph(net, o);
    // Progress is measured in nodes, so the last report must equal the 300 nodes of the graph.
    EXPECT_EQ(last, 300);
  }
}

}  // namespace
