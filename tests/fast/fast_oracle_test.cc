// The fast engine's true counts against the brute-force counter, which shares nothing with it
// beyond the catalogue: every graphlet total, node orbit and pair orbit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "brute_force.h"
#include "catalogue/fast_tables.h"
#include "derive/derived_orbits.h"
#include "engine/fast_engine.h"
#include "engine/parallel_count.h"
#include "graph/graph_store.h"
#include "pairs/pair_stream.h"
#include "pairs/pair_sums.h"

namespace orbtally {
namespace {

// The store of `graph` with its edges in order and without repeats, node v labelled "v".
GraphStore store_of(const oracle::Graph& graph) {
  std::vector<std::string> names;
  for (NodeId v = 0; v < graph.n; ++v) names.push_back(std::to_string(v));
  const oracle::Graph plain = oracle::normalized(graph);
  return GraphStore::build(names, static_cast<std::int64_t>(plain.edges.size()), plain.edges);
}

// keep: kAll meets every five-node set; kEdges counts them from four-node sets and
// common-neighbour counts (node and edge orbits only); kNone the same for node orbits alone.
// row_bits and row_words bound the bit rows of the node-and-edge counting, gathered_edges the
// edges whose credits it gathers before adding them (FastStore).
void expect_matches_brute_force(const oracle::Graph& graph, const std::string& what, PairKeep keep,
                                std::uint32_t row_bits = 4096,
                                std::size_t row_words = std::size_t{1} << 18,
                                std::size_t gathered_edges = 16384) {
  std::vector<std::string> names;
  for (NodeId v = 0; v < graph.n; ++v) names.push_back(std::to_string(v));
  const GraphStore g =
      GraphStore::build(names, static_cast<std::int64_t>(graph.edges.size()), graph.edges);
  const FastGraph fg(g, keep != PairKeep::kAll);
  const PatternTables tables = build_pattern_tables();
  FastStore s(fg.n, fg.m, keep);
  s.row_bits = row_bits;
  s.row_words = row_words;
  s.gathered_edges = gathered_edges;
  count_roots(fg, tables, 0, fg.n, s);
  settle(fg, tables, s);
  const oracle::BruteForceResult want = oracle::brute_force(graph);

  EXPECT_EQ(s.gcount, want.gcount) << what;
  for (NodeId v = 0; v < fg.n; ++v)
    for (int j = 0; j < kNumNodeOrbits; ++j)
      ASSERT_EQ(s.node(v, j), want.ncount[v][j]) << what << " node " << v << " ntype " << j;
  if (keep == PairKeep::kNone) return;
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
      for (PairKeep keep : {PairKeep::kAll, PairKeep::kEdges, PairKeep::kNone})
        expect_matches_brute_force(g, "gnp " + std::to_string(seed), keep);
      seed += 2;
    }
  }
  const oracle::Graph hub =
      oracle::with_dense_core(oracle::with_hub(oracle::gnp(20, 0.08, 5), 14, 6), 7, 0.7, 8);
  for (PairKeep keep : {PairKeep::kAll, PairKeep::kEdges})
    expect_matches_brute_force(hub, "hub and dense core", keep);
}

// The node-and-edge counting takes the fourth members and their common-neighbour counts from bit
// rows while a root's rows have bits and memory left, and from the lists once they run out:
// dense graphs under bounds that leave no rows, rows for some members only (the bits spent
// part-way through a root), or the first few rows of a root (its memory spent).
TEST(FastEngineOracle, NodeAndEdgeCountsWithTheRowsRunningOut) {
  struct Bound {
    std::uint32_t bits;
    std::size_t words;
  };
  const std::vector<Bound> bounds = {{0, 1u << 18}, {96, 1u << 18}, {160, 1u << 18}, {4096, 70}};
  std::uint32_t seed = 900;
  for (const auto& [n, p] : std::vector<std::pair<NodeId, double>>{{26, 0.45}, {30, 0.3}}) {
    const oracle::Graph g = oracle::shuffled(oracle::gnp(n, p, seed), seed + 1);
    seed += 2;
    for (const Bound& b : bounds)
      for (PairKeep keep : {PairKeep::kEdges, PairKeep::kNone})
        expect_matches_brute_force(g,
                                   "gnp " + std::to_string(seed) + " rows of " +
                                       std::to_string(b.bits) + " bits, " +
                                       std::to_string(b.words) + " words",
                                   keep, b.bits, b.words);
  }
}

// The node-and-edge counting gathers the credits of edges met under many sets of a root and adds
// them at the root's end, or whenever its bound on gathered edges is reached: every edge added
// alone, a few at a time, and with the rows cut short too.
TEST(FastEngineOracle, EdgeCreditsGatheredAFewEdgesAtATime) {
  std::uint32_t seed = 940;
  for (const auto& [n, p] : std::vector<std::pair<NodeId, double>>{{24, 0.5}, {30, 0.25}}) {
    const oracle::Graph g = oracle::shuffled(oracle::gnp(n, p, seed), seed + 1);
    seed += 2;
    for (const auto& [gathered, bits] : std::vector<std::pair<std::size_t, std::uint32_t>>{
             {0, 4096}, {1, 4096}, {7, 4096}, {7, 96}})
      expect_matches_brute_force(g,
                                 "gnp " + std::to_string(seed) + " gathering " +
                                     std::to_string(gathered) + " edges, rows of " +
                                     std::to_string(bits) + " bits",
                                 PairKeep::kEdges, bits, std::size_t{1} << 18, gathered);
  }
}

// `leaves` new nodes of degree two, each joined to nodes a and b.
oracle::Graph with_shared_leaves(oracle::Graph g, NodeId a, NodeId b, NodeId leaves) {
  for (NodeId i = 0; i < leaves; ++i) {
    g.edges.push_back({a, g.n});
    g.edges.push_back({b, g.n});
    ++g.n;
  }
  return g;
}

// A worker's store of small counters, as on several threads: the node-and-edge counting adds
// into the rows of its counters, and an orbit the rows do not hold goes to the total at once.
// Each root is counted in shares, the shares of neighbouring roots taken in turn, so the state
// kept for a root serves its next share and is worked out again for another root.
TEST(FastEngineOracle, NodeAndEdgeCountsIntoAWorkersSmallCounters) {
  const PatternTables tables = build_pattern_tables();
  std::uint32_t seed = 960;
  std::vector<oracle::Graph> graphs;
  for (const auto& [n, p] : std::vector<std::pair<NodeId, double>>{{26, 0.45}, {30, 0.3}}) {
    graphs.push_back(oracle::shuffled(oracle::gnp(n, p, seed), seed + 1));
    seed += 2;
  }
  graphs.push_back(
      oracle::with_dense_core(oracle::with_hub(oracle::gnp(24, 0.1, seed), 18, 7), 9, 0.8, 8));
  for (std::size_t k = 0; k < graphs.size(); ++k) {
    const oracle::Graph& graph = graphs[k];
    const GraphStore g = store_of(graph);
    const FastGraph fg(g, true);
    const oracle::BruteForceResult want = oracle::brute_force(graph);
    for (PairKeep keep : {PairKeep::kEdges, PairKeep::kNone}) {
      for (bool all_orbits : {true, false}) {
        SCOPED_TRACE("graph " + std::to_string(k) + (keep == PairKeep::kNone ? ", nodes" : "") +
                     (all_orbits ? "" : ", some orbits outside the rows"));
        CounterColumns columns = counted_columns(fg, tables, keep);
        if (!all_orbits) {
          std::array<bool, kNumNodeOrbits> node{};
          std::array<bool, kNumEdgeOrbits> edge{};
          for (int s = 0; s < columns.node_width; ++s) node[columns.node_orbit[s]] = s % 3 != 1;
          for (int s = 0; s < columns.edge_width; ++s) edge[columns.edge_orbit[s]] = s % 3 != 1;
          columns = CounterColumns::of(node, edge);
        }
        FastStore total(fg.n, fg.m, keep);
        {
          FastStore small = FastStore::small(total, ~std::uint64_t{0}, columns);
          RootCounter counter(fg, tables, small);
          constexpr std::int64_t kShares = 3;
          for (NodeId a = 0; a + 1 < fg.n; a += 2)
            for (std::int64_t share = 0; share < kShares; ++share)
              for (NodeId b = a; b < a + 2; ++b) counter.count_share(b, share, kShares);
          if (fg.n % 2 != 0) counter.count_share(fg.n - 1, 0, 1);
          total.merge(small);
        }
        settle(fg, tables, total);
        EXPECT_EQ(total.gcount, want.gcount);
        for (NodeId v = 0; v < fg.n; ++v)
          for (int j = 0; j < kNumNodeOrbits; ++j)
            ASSERT_EQ(total.node(v, j), want.ncount[v][j]) << "node " << v << " ntype " << j;
        if (keep == PairKeep::kNone) continue;
        for (NodeId u = 0; u < fg.n; ++u) {
          for (std::int64_t i = fg.offsets[u]; i < fg.offsets[u + 1]; ++i) {
            if (fg.neighbors[i] < u) continue;
            const auto it = want.ecount.find({u, fg.neighbors[i]});
            const Count* row = total.edge(fg.edge_of[i]);
            for (int y = 0; y < kNumEdgeOrbits; ++y)
              ASSERT_EQ(row[y], it == want.ecount.end() ? 0 : it->second[y])
                  << "edge " << u << "-" << fg.neighbors[i] << " etype " << y;
          }
        }
      }
    }
  }
}

// Hubs sharing leaves (credited a group at a time), hubs numbered first or anywhere, and dense
// ego networks (a hub over a dense core), against the brute-force counter; each also counted
// with every root split into parts of three neighbours in the graph's numbering and into three
// shares of its second members in the walk's order, as workers split a hub.
TEST(FastEngineOracle, SharedLeavesHubsAndDenseEgoNetworks) {
  using oracle::gnp;
  using oracle::shuffled;
  using oracle::with_dense_core;
  using oracle::with_hub;
  oracle::Graph joined_hubs = with_shared_leaves(gnp(14, 0.1, 41), 0, 1, 7);
  joined_hubs.edges.push_back({0, 1});
  oracle::Graph leaves_with_chords = with_shared_leaves(with_hub(gnp(14, 0.1, 42), 9, 43), 0, 1, 8);
  for (NodeId v = 15; v + 2 < leaves_with_chords.n; v += 3)
    leaves_with_chords.edges.push_back({v, v + 1});
  const std::vector<std::pair<std::string, oracle::Graph>> graphs = {
      {"two hubs numbered first sharing leaves",
       with_shared_leaves(with_hub(gnp(16, 0.1, 44), 10, 45), 0, 1, 9)},
      {"two hubs sharing leaves, shuffled",
       shuffled(with_shared_leaves(with_hub(gnp(16, 0.1, 46), 10, 47), 0, 1, 9), 48)},
      {"joined hubs sharing leaves", shuffled(joined_hubs, 49)},
      {"shared leaves, some joined to each other", leaves_with_chords},
      {"one hub sharing leaves with two nodes",
       shuffled(with_shared_leaves(with_shared_leaves(with_hub(gnp(12, 0.15, 50), 8, 51), 0, 1, 5),
                                   0, 2, 6),
                52)},
      {"hub over a dense core", with_hub(with_dense_core(gnp(26, 0.08, 53), 12, 0.8, 54), 22, 55)},
      {"hub over a dense core, shuffled",
       shuffled(with_hub(with_dense_core(gnp(24, 0.1, 56), 14, 0.7, 57), 20, 58), 59)},
      {"two overlapping dense cores, shuffled",
       shuffled(with_dense_core(with_dense_core(gnp(34, 0.08, 60), 18, 0.7, 61), 11, 0.9, 62), 63)},
  };
  const PatternTables tables = build_pattern_tables();
  for (const auto& [what, graph] : graphs) {
    expect_matches_brute_force(graph, what, PairKeep::kEdges);
    expect_matches_brute_force(graph, what, PairKeep::kNone);
    const GraphStore g = store_of(graph);
    const FastGraph fg(g, true);
    FastStore whole(fg.n, fg.m, PairKeep::kEdges), parts(fg.n, fg.m, PairKeep::kEdges),
        shares(fg.n, fg.m, PairKeep::kEdges);
    count_roots(fg, tables, 0, fg.n, whole);
    RootCounter by_parts(fg, tables, parts), by_shares(fg, tables, shares);
    for (NodeId a = 0; a < fg.n; ++a) {
      const std::int64_t above = fg.end(a) - std::upper_bound(fg.begin(a), fg.end(a), a);
      std::int64_t lo = 0;
      do {
        by_parts.count_part(a, lo, lo + 3);
        lo += 3;
      } while (lo < above);
      for (std::int64_t share = 0; share < 3; ++share) by_shares.count_share(a, share, 3);
    }
    for (const FastStore* split : {&parts, &shares}) {
      EXPECT_EQ(split->gcount, whole.gcount) << what;
      EXPECT_EQ(split->ncount, whole.ncount) << what;
      EXPECT_EQ(split->ecount, whole.ecount) << what;
    }
  }
}

TEST(FastEngineOracle, EveryGraphletShapeAlone) {
  for (int g = 0; g < kNumGraphlets; ++g)
    for (PairKeep keep : {PairKeep::kAll, PairKeep::kEdges})
      expect_matches_brute_force(oracle::shape_graph(g), kShapes[g].name, keep);
}

// A graph as the pair counting reads it, with its brute-force counts.
struct PairsAgainstBruteForce {
  explicit PairsAgainstBruteForce(const oracle::Graph& graph)
      : g(GraphStore::build(numbered_names(graph.n), static_cast<std::int64_t>(graph.edges.size()),
                            graph.edges)),
        fg(g, true),
        tables(build_pattern_tables()),
        want(oracle::brute_force(graph)) {}

  static std::vector<std::string> numbered_names(NodeId n) {
    std::vector<std::string> names;
    for (NodeId v = 0; v < n; ++v) names.push_back(std::to_string(v));
    return names;
  }

  // The pairs of node u as `pairs` holds them: exactly the partners above u that the brute-force
  // counter lists, with the same 49 counts.
  void expect_pairs_of(NodeId u, const RootPairs& pairs, const std::string& what) const {
    auto it = want.necount.lower_bound({u, 0});
    for (NodeId x : pairs.partners()) {
      ASSERT_TRUE(it != want.necount.end() && it->first == (oracle::Edge{u, x}))
          << what << ": extra pair " << u << "-" << x;
      const Count* got = pairs.counts(x);
      for (int y = 0; y < kNumNonEdgeOrbits; ++y)
        ASSERT_EQ(got[y], it->second[y]) << what << " pair " << u << "-" << x << " netype " << y;
      ++it;
    }
    EXPECT_TRUE(it == want.necount.end() || it->first.first != u)
        << what << ": pairs of " << u << " missing";
  }

  GraphStore g;
  FastGraph fg;
  PatternTables tables;
  oracle::BruteForceResult want;
};

RootPairs::Method method(bool from_sums) {
  return from_sums ? RootPairs::Method::kSums : RootPairs::Method::kSets;
}

// The unjoined pairs counted node by node (pair_stream.h), each node against the brute-force
// counter: solved from sums, and from every connected set met.
void expect_node_pairs_match(const PairsAgainstBruteForce& check, const std::string& what) {
  for (bool from_sums : {true, false}) {
    RootPairs pairs(check.fg, check.tables, method(from_sums));
    for (NodeId u = 0; u < check.fg.n; ++u) {
      pairs.count(u);
      ASSERT_NO_FATAL_FAILURE(
          check.expect_pairs_of(u, pairs, what + (from_sums ? " (sums)" : " (sets)")));
    }
  }
}

void expect_node_pairs_match(const oracle::Graph& graph, const std::string& what) {
  expect_node_pairs_match(PairsAgainstBruteForce(graph), what);
}

TEST(FastEngineOracle, PairsNodeByNode) {
  std::uint32_t seed = 700;
  for (const auto& [n, p] : std::vector<std::pair<NodeId, double>>{
           {30, 0.08}, {24, 0.15}, {16, 0.3}, {12, 0.5}, {10, 0.8}, {26, 0.45}}) {
    for (int rep = 0; rep < 3; ++rep) {
      const oracle::Graph g = oracle::shuffled(oracle::gnp(n, p, seed), seed + 1);
      expect_node_pairs_match(g, "gnp " + std::to_string(seed));
      seed += 2;
    }
  }
  expect_node_pairs_match(
      oracle::with_dense_core(oracle::with_hub(oracle::gnp(22, 0.08, 15), 16, 3), 8, 0.75, 4),
      "hub and dense core");
  // Rows of several words: the solver's population counts over the words of its nodes only.
  expect_node_pairs_match(oracle::with_dense_core(oracle::gnp(140, 0.025, 17), 10, 0.7, 18),
                          "140 nodes, a dense core");
  for (int g = 0; g < kNumGraphlets; ++g)
    expect_node_pairs_match(oracle::shape_graph(g), kShapes[g].name);
}

// The solver with each narrower kind of population count (and of solving) than the widest, which
// the tests above use: the same counts.
TEST(FastEngineOracle, PairsFromSumsWithEveryBitCount) {
  const PairsAgainstBruteForce check(
      oracle::with_dense_core(oracle::gnp(100, 0.04, 19), 10, 0.7, 20));
  using Kind = PairSolver::BitCount;
  struct Widest {  // back to the widest at the end, even after a failure
    ~Widest() { PairSolver::set_widest(Kind::kEight); }
  } widest;
  for (const Kind kind : {Kind::kPlain, Kind::kWords, Kind::kFour}) {
    PairSolver::set_widest(kind);
    RootPairs pairs(check.fg, check.tables, RootPairs::Method::kSums);
    for (NodeId u = 0; u < check.fg.n; ++u) {
      pairs.count(u);
      ASSERT_NO_FATAL_FAILURE(check.expect_pairs_of(
          u, pairs, "bit count kind " + std::to_string(static_cast<int>(kind))));
    }
  }
}

// The solver's tables made row by row on several threads (as every run on several does): the
// same counts as with the tables made on one.
TEST(FastEngineOracle, PairsFromSumsWithTablesMadeOnSeveralThreads) {
  for (const auto& [graph, what] : std::vector<std::pair<oracle::Graph, std::string>>{
           {oracle::with_dense_core(oracle::gnp(140, 0.025, 21), 12, 0.7, 22), "140 nodes"},
           {oracle::shuffled(oracle::gnp(26, 0.45, 23), 24), "gnp 26"},
           {oracle::with_hub(oracle::gnp(40, 0.1, 25), 30, 26), "hub"}}) {
    const PairsAgainstBruteForce check(graph);
    const auto tables = PairSolver::share_tables(check.fg, 3);
    RootPairs pairs(check.fg, check.tables, RootPairs::Method::kSums);
    for (NodeId u = 0; u < check.fg.n; ++u) {
      pairs.count(u);
      ASSERT_NO_FATAL_FAILURE(check.expect_pairs_of(u, pairs, what + ", tables on 3 threads"));
    }
  }
}

// The solver's tables grow with the square of the nodes: a dense graph counts from sums only when
// they take at most a quarter of the memory its counters may use, and a sparse one never does.
TEST(FastEngineOracle, PairsFromSumsOnlyWhereTheirTablesFit) {
  const GraphStore dense_store = store_of(oracle::gnp(600, 0.05, 31));  // average degree ~30
  const GraphStore sparse_store = store_of(oracle::gnp(600, 0.01, 32));
  const FastGraph dense(dense_store, false), sparse(sparse_store, false);
  const std::uint64_t tables = RootPairs::shared_bytes(dense, RootPairs::Method::kSums);
  EXPECT_GE(tables, 600u * 600u * 6u);
  EXPECT_EQ(RootPairs::method_within(dense, std::uint64_t{1} << 30), RootPairs::Method::kSums);
  EXPECT_EQ(RootPairs::method_within(dense, 2 * tables), RootPairs::Method::kSets);
  EXPECT_EQ(RootPairs::method_within(sparse, std::uint64_t{1} << 30), RootPairs::Method::kSets);
  EXPECT_EQ(RootPairs::shared_bytes(dense, RootPairs::Method::kSets), 0u);
  EXPECT_GT(RootPairs::bytes(dense, RootPairs::Method::kSums),
            RootPairs::bytes(dense, RootPairs::Method::kSets));
}

// Layers joined to the next one at random, sparser within a layer: the first layers are dense
// (third members joined to the root, to the second member or to both), and many fourth members
// joined to the third alone share their neighbours two layers farther out.
oracle::Graph layered(const std::vector<NodeId>& sizes, double across, double within,
                      std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution join_across(across), join_within(within);
  oracle::Graph g;
  NodeId start = 0;
  for (std::size_t l = 0; l < sizes.size(); ++l) {
    const NodeId prev = l == 0 ? start : start - sizes[l - 1];
    for (NodeId a = start; a < start + sizes[l]; ++a) {
      for (NodeId b = start; b < a; ++b)
        if (join_within(rng)) g.edges.push_back({b, a});
      if (l > 0)
        for (NodeId b = prev; b < start; ++b)
          if (join_across(rng)) g.edges.push_back({b, a});
    }
    start += sizes[l];
  }
  g.n = start;
  return g;
}

// A node's pairs counted in parts (its sets split by their second member, as a hub's work is
// shared among workers) and added up, against the brute-force counter; on graphs whose nodes have
// long candidate lists: a hub, a dense core reached through sparse paths (pairs at distance 2 to
// 4 of the same node), a denser random graph, and layered graphs.
TEST(FastEngineOracle, PairsOfANodeCountedInPartsAddUp) {
  const std::vector<std::pair<std::string, oracle::Graph>> graphs = {
      {"hub and dense core",
       oracle::shuffled(oracle::with_dense_core(oracle::with_hub(oracle::gnp(34, 0.06, 21), 20, 22),
                                                11, 0.8, 23),
                        24)},
      {"gnp 40 0.2", oracle::shuffled(oracle::gnp(40, 0.2, 25), 26)},
      {"layers", oracle::shuffled(layered({3, 6, 8, 8, 8}, 0.45, 0.25, 27), 28)},
      {"layers, sparse within", oracle::shuffled(layered({2, 5, 9, 9, 9}, 0.5, 0.1, 29), 30)},
  };
  for (const auto& [what, graph] : graphs) {
    const PairsAgainstBruteForce check(graph);
    expect_node_pairs_match(check, what);
    for (bool from_sums : {true, false}) {
      RootPairs whole(check.fg, check.tables, method(from_sums)),
          part(check.fg, check.tables, method(from_sums));
      for (NodeId u = 0; u < check.fg.n; ++u) {
        const std::int64_t d = check.fg.degree(u);
        whole.count(u, 0, d / 3);
        for (const auto& [lo, hi] :
             {std::pair{d / 3, d / 2}, std::pair{d / 2, RootPairs::kWhole}}) {
          part.count(u, lo, hi);
          std::vector<Count> rows;
          for (NodeId x : part.partners())
            rows.insert(rows.end(), part.counts(x), part.counts(x) + kNumNonEdgeOrbits);
          whole.add(part.partners(), rows);
        }
        ASSERT_NO_FATAL_FAILURE(check.expect_pairs_of(u, whole, what));
      }
    }
  }
}

// With the pairs limited to a distance, each method reports exactly the pairs within it, with
// their full counts (the sums still reach the five-node sets through farther nodes).
TEST(FastEngineOracle, PairsWithinADistance) {
  const std::vector<std::pair<std::string, oracle::Graph>> graphs = {
      {"gnp 24 0.3", oracle::shuffled(oracle::gnp(24, 0.3, 41), 42)},
      {"layers", oracle::shuffled(layered({2, 6, 8, 8, 8}, 0.4, 0.3, 43), 44)},
  };
  for (const auto& [what, graph] : graphs) {
    PairsAgainstBruteForce check(graph);
    // Distances from every node (breadth first).
    const NodeId n = check.fg.n;
    std::vector<std::vector<int>> dist(n, std::vector<int>(n, -1));
    for (NodeId s = 0; s < n; ++s) {
      std::vector<NodeId> queue{s};
      dist[s][s] = 0;
      for (std::size_t i = 0; i < queue.size(); ++i)
        for (const NodeId* w = check.fg.begin(queue[i]); w != check.fg.end(queue[i]); ++w)
          if (dist[s][*w] < 0) {
            dist[s][*w] = dist[s][queue[i]] + 1;
            queue.push_back(*w);
          }
    }
    const auto all = check.want.necount;
    for (int max : {2, 3}) {
      check.want.necount.clear();
      for (const auto& [pair, counts] : all)
        if (dist[pair.first][pair.second] <= max) check.want.necount.emplace(pair, counts);
      PairSelection selection;
      selection.max_distance = max;
      for (bool from_sums : {true, false}) {
        RootPairs pairs(check.fg, check.tables, method(from_sums));
        pairs.select(selection);
        for (NodeId u = 0; u < n; ++u) {
          pairs.count(u);
          ASSERT_NO_FATAL_FAILURE(check.expect_pairs_of(
              u, pairs, what + " within " + std::to_string(max) + (from_sums ? " (sums)" : "")));
        }
      }
    }
  }
}

// Around a hub of far higher degree than its neighbours the node-and-edge counting looks nodes
// up in the hub's list instead of marking it. Hub graphs too large for the brute-force counter
// are checked against the full recording, which meets every set one by one (and is itself
// checked against the brute-force counter above).
TEST(FastEngineOracle, NodeAndEdgeCountsAroundHubsMatchTheFullRecording) {
  constexpr NodeId kLeaves = 64;
  auto hub_over = [](oracle::Graph g, NodeId hub) {
    for (NodeId v = 0; v < kLeaves; ++v) g.edges.push_back({v, hub});
    g.n = std::max(g.n, hub + 1);
    return g;
  };
  oracle::Graph ring, pairs;
  ring.n = pairs.n = kLeaves;
  for (NodeId v = 0; v < kLeaves; ++v) ring.edges.push_back({v, (v + 1) % kLeaves});
  for (NodeId v = 0; v + 1 < kLeaves; v += 2) pairs.edges.push_back({v, v + 1});
  oracle::Graph chords = ring;
  for (const oracle::Edge& e : oracle::gnp(kLeaves, 0.04, 31).edges) chords.edges.push_back(e);
  const std::vector<std::pair<std::string, oracle::Graph>> graphs = {
      {"ring under a hub", hub_over(ring, kLeaves)},
      {"pairs under a hub", hub_over(pairs, kLeaves)},
      {"ring and chords under a hub", hub_over(chords, kLeaves)},
      {"pairs under two hubs", hub_over(hub_over(pairs, kLeaves), kLeaves + 1)},
      {"ring under a hub, shuffled", oracle::shuffled(hub_over(ring, kLeaves), 32)},
  };
  const PatternTables tables = build_pattern_tables();
  for (const auto& [what, graph] : graphs) {
    const GraphStore g = store_of(graph);
    const FastGraph every_set(g, false), attached(g, true);
    FastStore want(every_set.n, every_set.m, PairKeep::kEdges);
    FastStore got(attached.n, attached.m, PairKeep::kEdges);
    count_roots(every_set, tables, 0, every_set.n, want);
    count_roots(attached, tables, 0, attached.n, got);
    settle(attached, tables, got);
    EXPECT_EQ(got.gcount, want.gcount) << what;
    EXPECT_EQ(got.ncount, want.ncount) << what;
    EXPECT_EQ(got.ecount, want.ecount) << what;
  }
}

// A fourth member's credits are gathered per pair of first members (its node's, and with edge
// orbits its edges' to those two), a few thousand members at a time: two joined hubs sharing
// more leaves than that (every leaf a fourth member under the hubs), some leaves joined in pairs,
// counted for node orbits alone and with edge orbits, give the same graphlet and node counts, and
// every edge orbit summed over the edges is its graphlet's total times its edges in the graphlet.
TEST(FastEngineOracle, NodeOrbitsAloneMatchTheEdgeRunUnderHubsWithManyLeaves) {
  constexpr NodeId kLeaves = 4200;
  oracle::Graph g = with_shared_leaves(oracle::gnp(12, 0.3, 71), 0, 1, kLeaves);
  g.edges.push_back({0, 1});
  for (NodeId v = 12; v + 1 < g.n; v += 97) g.edges.push_back({v, v + 1});
  const GraphStore store = store_of(g);
  const FastGraph fg(store, true);
  const PatternTables tables = build_pattern_tables();
  FastStore nodes(fg.n, fg.m, PairKeep::kNone), edges(fg.n, fg.m, PairKeep::kEdges);
  for (FastStore* s : {&nodes, &edges}) {
    count_roots(fg, tables, 0, fg.n, *s);
    settle(fg, tables, *s);
  }
  EXPECT_EQ(nodes.gcount, edges.gcount);
  EXPECT_EQ(nodes.ncount, edges.ncount);
  std::array<Count, kNumEdgeOrbits> in_shape{}, summed{};
  for (int gtype = 0; gtype < kNumGraphlets; ++gtype)
    for (const auto& [edge, counts] : oracle::brute_force(oracle::shape_graph(gtype)).ecount)
      for (int y = 0; y < kNumEdgeOrbits; ++y)
        if (etype2gtype[y] == gtype) in_shape[y] += counts[y];
  for (std::int64_t e = 0; e < fg.m; ++e)
    for (int y = 0; y < kNumEdgeOrbits; ++y)
      summed[y] += edges.edge(static_cast<std::uint32_t>(e))[y];
  for (int y = 0; y < kNumEdgeOrbits; ++y)
    EXPECT_EQ(summed[y], edges.gcount[etype2gtype[y]] * in_shape[y]) << "etype " << y;
}

}  // namespace
}  // namespace orbtally
