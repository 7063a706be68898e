// The closed-form copy counts of the rooted shapes against a count of every map of each shape
// into the graph, on small random graphs: a wrong term in one sum shows as the shape and the node
// or edge where it differs.
#include "derive/shape_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brute_force.h"
#include "derive/rooted_shapes.h"
#include "engine/fast_graph.h"
#include "graph/graph_store.h"

namespace orbtally {
namespace {

using Adjacency = std::vector<std::vector<bool>>;

// Maps of the shape's nodes into distinct nodes of `adj` that carry every shape edge onto an
// edge and node 0 onto `first` (and node 1 onto `second`, when it is set).
std::uint64_t maps(const RootedShape& shape, const Adjacency& adj, int first, int second) {
  const int n = static_cast<int>(adj.size());
  std::vector<std::vector<int>> lists(static_cast<std::size_t>(n));
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      if (adj[a][b]) lists[a].push_back(b);
  // A shape node joined to an earlier one has its image among that one's image's neighbours.
  std::vector<int> earlier(static_cast<std::size_t>(shape.nodes), -1);
  for (int k = 0; k < shape.num_edges; ++k) {
    auto [a, b] = shape.edges[k];
    if (a > b) std::swap(a, b);
    if (earlier[b] < 0 || a < earlier[b]) earlier[b] = a;
  }
  std::vector<int> every_node(static_cast<std::size_t>(n));
  for (int v = 0; v < n; ++v) every_node[v] = v;
  std::vector<int> image(static_cast<std::size_t>(shape.nodes));
  std::uint64_t count = 0;
  auto extend = [&](auto&& self, int x) -> void {
    if (x == shape.nodes) {
      bool all = true;
      for (int k = 0; k < shape.num_edges && all; ++k)
        all = adj[image[shape.edges[k].first]][image[shape.edges[k].second]];
      count += all;
      return;
    }
    for (int v : earlier[x] < 0 ? every_node : lists[image[earlier[x]]]) {
      if (std::find(image.begin(), image.begin() + x, v) != image.begin() + x) continue;
      if ((x == 0 && v != first) || (x == 1 && second >= 0 && v != second)) continue;
      image[static_cast<std::size_t>(x)] = v;
      self(self, x + 1);
    }
  };
  extend(extend, 0);
  return count;
}

Adjacency adjacency(NodeId n, const std::vector<oracle::Edge>& edges) {
  Adjacency adj(static_cast<std::size_t>(n), std::vector<bool>(static_cast<std::size_t>(n)));
  for (const auto& [u, v] : edges) adj[u][v] = adj[v][u] = true;
  return adj;
}

// Copies rooted at node v: maps fixing the root, over the shape's own such symmetries.
std::uint64_t node_copies(const RootedShape& shape, const Adjacency& adj, int v) {
  std::vector<oracle::Edge> own;
  for (int k = 0; k < shape.num_edges; ++k) own.push_back(shape.edges[k]);
  const std::uint64_t symmetries = maps(shape, adjacency(shape.nodes, own), 0, -1);
  return maps(shape, adj, v, -1) / symmetries;
}

// Copies rooted at the edge u-x: the root edge either way round.
std::uint64_t edge_copies(const RootedShape& shape, const Adjacency& adj, int u, int x) {
  std::vector<oracle::Edge> own;
  for (int k = 0; k < shape.num_edges; ++k) own.push_back(shape.edges[k]);
  const Adjacency shape_adj = adjacency(shape.nodes, own);
  const std::uint64_t symmetries = maps(shape, shape_adj, 0, 1) + maps(shape, shape_adj, 1, 0);
  return (maps(shape, adj, u, x) + maps(shape, adj, x, u)) / symmetries;
}

template <typename U, typename UE = U>
void expect_sums_match(const oracle::Graph& graph, const std::string& what, int far_degree = 256) {
  std::vector<std::string> names;
  for (NodeId v = 0; v < graph.n; ++v) names.push_back(std::to_string(v));
  const GraphStore store =
      GraphStore::build(names, static_cast<std::int64_t>(graph.edges.size()), graph.edges);
  const FastGraph g(store, true);
  const CopySums<U, UE> sums = shape_sums<U, UE>(g, true, 2, far_degree);
  const Adjacency adj = adjacency(graph.n, graph.edges);
  for (int k = 0; k < kNumNodeShapes; ++k)
    for (NodeId v = 0; v < g.n; ++v)
      ASSERT_EQ(static_cast<std::uint64_t>(sums.node_sum(k, v)),
                node_copies(kNodeShapes[k], adj, v))
          << what << ": node shape " << k << " at node " << v;
  for (NodeId u = 0; u < g.n; ++u) {
    for (std::int64_t i = g.offsets[u]; i < g.offsets[u + 1]; ++i) {
      const NodeId x = g.neighbors[i];
      if (x < u) continue;
      for (int k = 0; k < kNumEdgeShapes; ++k)
        ASSERT_EQ(static_cast<std::uint64_t>(sums.edge_sum(k, g.edge_of[i])),
                  edge_copies(kEdgeShapes[k], adj, u, x))
            << what << ": edge shape " << k << " on edge " << u << "-" << x;
    }
  }
}

TEST(ShapeSums, EveryRootedShapeAgainstMapsIntoTheGraph) {
  std::uint32_t seed = 70;
  for (const auto& [n, p] :
       std::vector<std::pair<NodeId, double>>{{14, 0.15}, {12, 0.3}, {10, 0.5}, {9, 0.8}}) {
    for (int rep = 0; rep < 2; ++rep) {
      const oracle::Graph g = oracle::shuffled(oracle::gnp(n, p, seed), seed + 1);
      expect_sums_match<std::uint64_t>(g, "gnp seed " + std::to_string(seed));
      seed += 2;
    }
  }
  // A hub with pendants and a dense core: the sums that start from degrees take the most away.
  const oracle::Graph hub =
      oracle::with_dense_core(oracle::with_hub(oracle::gnp(13, 0.1, 9), 9, 10), 6, 0.8, 11);
  expect_sums_match<std::uint64_t>(hub, "hub and dense core");
  expect_sums_match<UWide>(hub, "hub and dense core, 128 bits");
  expect_sums_match<UWide, std::uint64_t>(hub, "hub and dense core, 128-bit node sums");
  // A graph without a triangle, whose sums of the shapes with one are not held: two sides of a
  // random bipartite graph, one node of the first joined to every node of the second.
  oracle::Graph bipartite;
  bipartite.n = 15;
  std::mt19937 rng(12);
  for (NodeId a = 0; a < 6; ++a)
    for (NodeId b = 6; b < bipartite.n; ++b)
      if (a == 0 || rng() % 3 == 0) bipartite.edges.emplace_back(a, b);
  expect_sums_match<std::uint64_t>(bipartite, "bipartite");
  expect_sums_match<UWide>(bipartite, "bipartite, 128 bits");
  expect_sums_match<UWide, std::uint64_t>(bipartite, "bipartite, 128-bit node sums");
}

// Hubs whose leaves are joined in a ring, in pairs with a second hub, or to a dense core: the
// walks look the hubs up from their leaves, and the triangle pass searches the hubs' lists.
TEST(ShapeSums, HubsLookedUpFromTheirLeaves) {
  const NodeId leaves = 52;
  auto hub_with = [&](bool ring, bool pairs) {
    oracle::Graph g;
    g.n = leaves + 1;
    for (NodeId i = 0; i < leaves; ++i) {
      g.edges.emplace_back(i, leaves);
      if (ring) g.edges.emplace_back(i, (i + 1) % leaves);
      if (pairs && i % 2 == 0) g.edges.emplace_back(i, i + 1);
    }
    return g;
  };
  oracle::Graph two = hub_with(false, true);
  two.n += 1;  // a second hub on every third leaf
  for (NodeId i = 0; i < leaves; i += 3) two.edges.emplace_back(i, leaves + 1);
  const std::vector<std::pair<std::string, oracle::Graph>> cases = {
      {"ring", hub_with(true, false)},
      {"two hubs", two},
      {"ring, extra edges, dense core",
       oracle::with_dense_core(
           oracle::disjoint_union(hub_with(true, false), oracle::gnp(8, 0.4, 5)), 6, 0.9, 7)},
  };
  for (const auto& [what, g] : cases) {
    expect_sums_match<std::uint64_t>(g, what, 1);
    expect_sums_match<UWide, std::uint64_t>(g, what + ", 128-bit node sums", 1);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// The walk pass shared among parts of a node split, each part on a thread of its own with the
// walk arrays joined between them as the processes of a split count do: every part's sums of its
// own nodes and edges equal those of the whole graph, also for a part that holds no edge of its
// own (it forms only node sums, but its share of the walks still serves the others' edges).
TEST(ShapeSums, WalksSharedAmongPartsGiveTheSumsOfTheWhole) {
  const oracle::Graph graphs[] = {
      oracle::shuffled(oracle::with_hub(oracle::gnp(70, 0.06, 31), 30, 32), 33),
      oracle::with_dense_core(oracle::gnp(60, 0.08, 34), 12, 0.7, 35),
  };
  for (const oracle::Graph& graph : graphs) {
    std::vector<std::string> names;
    for (NodeId v = 0; v < graph.n; ++v) names.push_back(std::to_string(v));
    const GraphStore store =
        GraphStore::build(names, static_cast<std::int64_t>(graph.edges.size()), graph.edges);
    const FastGraph g(store, true);
    const CopySums<std::uint64_t> whole = shape_sums<std::uint64_t>(g, true, 1);
    constexpr int kParts = 3;
    // The runs dealt out, then taken from one counter by every worker of every part.
    for (const bool taken : {false, true}) {
      std::atomic<std::int64_t> next_run{0};
      std::vector<std::uint64_t> joined;
      std::mutex m;
      std::barrier after_join(kParts);
      std::barrier after_copy(kParts, [&]() noexcept { joined.clear(); });
      std::vector<CopySums<std::uint64_t>> sums(kParts);
      std::vector<std::thread> parts;
      for (int p = 0; p < kParts; ++p) {
        parts.emplace_back([&, p] {
          // Shares of different sizes, as for processes of different numbers of threads: the
          // first part takes two of the four.
          WalkShare share;
          share.share = p == 0 ? 0 : p + 1;
          share.count = p == 0 ? 2 : 1;
          share.shares = kParts + 1;
          if (taken) share.take = [&] { return next_run.fetch_add(1); };
          share.combine = [&](std::span<std::uint64_t> words) {
            {
              std::lock_guard<std::mutex> lock(m);
              joined.resize(std::max(joined.size(), words.size()), 0);
              for (std::size_t i = 0; i < words.size(); ++i) joined[i] |= words[i];
            }
            after_join.arrive_and_wait();
            std::copy_n(joined.begin(), words.size(), words.begin());
            after_copy.arrive_and_wait();
          };
          // The middle part as one without edges of its own.
          sums[p] = shape_sums<std::uint64_t>(g, p != 1, 2, kFarDegree, g.n * p / kParts,
                                              g.n * (p + 1) / kParts, &share);
        });
      }
      for (std::thread& t : parts) t.join();
      for (int p = 0; p < kParts; ++p) {
        // A part holds the sums of its own nodes and edges, no more.
        std::size_t own_edges = 0;
        for (NodeId v = g.n * p / kParts; v < g.n * (p + 1) / kParts; ++v) {
          for (int k = 0; k < kNumNodeShapes; ++k)
            ASSERT_EQ(sums[p].node_sum(k, v), whole.node_sum(k, v))
                << "part " << p << ", node " << v;
          if (p == 1) continue;
          for (std::int64_t i = g.offsets[v]; i < g.offsets[v + 1]; ++i) {
            if (g.neighbors[i] < v) continue;
            ++own_edges;
            for (int k = 0; k < kNumEdgeShapes; ++k)
              ASSERT_EQ(sums[p].edge_sum(k, g.edge_of[i]), whole.edge_sum(k, g.edge_of[i]))
                  << "part " << p << ", edge shape " << k << " on " << v << "-" << g.neighbors[i]
                  << (taken ? " (runs taken)" : "");
          }
        }
        EXPECT_EQ(sums[p].node[0].size(), static_cast<std::size_t>(g.n * (p + 1) / kParts) -
                                              static_cast<std::size_t>(g.n * p / kParts));
        if (p != 1) {
          EXPECT_EQ(sums[p].edge[0].size(), own_edges) << "part " << p;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orbtally
