// The equation counter against the brute-force counter: every node orbit, edge orbit and
// graphlet total on catalogue shapes, hand-made cases and seeded random graphs; the rank and
// inverse of the systems it solves; and splitting the work into node ranges.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "brute_force.h"
#include "catalogue.h"
#include "graph_store.h"
#include "orbit_equations.h"
#include "orbit_equations_tables.h"

namespace orbtally::oracle {
namespace {

// Feeds the same graphs to the equation counter and the brute-force counter and requires equal
// results. store_of turns an oracle graph into a GraphStore, naming nodes by their position so
// that node v means the same on both sides; expect_matches then compares node orbits, edge orbits
// and totals. Separate tests check the linear systems behind the counter, without any graph, and
// the counting of node ranges apart. The named and random case lists feed parameterised tests, so
// a failure names the graph it came from.
GraphStore store_of(const Graph& graph) {
  std::vector<std::string> names;
  for (NodeId v = 0; v < graph.n; ++v) names.push_back(std::to_string(v));
  return GraphStore::build(std::move(names), static_cast<std::int64_t>(graph.edges.size()),
                           graph.edges);
}

// Every count of `got` equals the brute-force one; stops at the first few differences.
void expect_matches(const Graph& graph, const GraphStore& g, const OrbitCounts& got) {
  const BruteForceResult want = brute_force(graph);
  // Counts differences over nodes and edges together, so at most five are printed for a graph. The
  // increment stands after the comparison in each condition and runs just for a real difference.
  int failures = 0;
  for (NodeId v = 0; v < graph.n && failures < 5; ++v)
    for (int o = 0; o < kNumNodeOrbits; ++o)
      if (got.node_count(v, o) != want.ncount[v][o] && failures++ < 5)
        ADD_FAILURE() << "node " << v << " ntype " << o << " (" << cnames[o]
                      << "): got " << got.node_count(v, o) << ", want " << want.ncount[v][o];
  for (NodeId u = 0; u < graph.n; ++u) {
    const auto nb = g.neighbors(u);
    for (std::size_t k = 0; k < nb.size(); ++k) {
      const NodeId x = nb[k];
      // An edge appears in the neighbour lists of both ends, and its counts are kept at the place
      // in the smaller end's list, so the other place is passed over.
      if (x < u) continue;
      // k runs over the whole list, skipped neighbours included, since it is part of the position:
      // with offset 10, the neighbour at k = 2 has its counts at 12.
      const std::int64_t p = g.offset(u) + static_cast<std::int64_t>(k);
      const auto it = want.ecount.find({u, x});
      for (int e = 0; e < kNumEdgeOrbits; ++e) {
        // An edge in no graphlet has no entry in the brute-force map; its counts must all be 0.
        const Count w = it == want.ecount.end() ? 0 : it->second[e];
        if (got.edge_count(p, e) != w && failures++ < 5)
          ADD_FAILURE() << "edge " << u << "-" << x << " etype " << e << ": got "
                        << got.edge_count(p, e) << ", want " << w;
      }
    }
  }
  // The totals are derived from the orbit counts under test, so this also checks that derivation.
  // It lies outside the limit of five messages.
  const auto totals = graphlet_totals(got);
  for (int gt = 0; gt < kNumGraphlets; ++gt)
    EXPECT_EQ(totals[gt], want.gcount[gt]) << "gtype " << gt << " (" << kShapes[gt].name << ")";
}

void expect_matches(const Graph& graph) {
  const GraphStore g = store_of(graph);
  expect_matches(graph, g, count_orbits(g));
}

// ---- The systems

TEST(EquationSystems, HaveFullRankAndAnExactInverse) {
  for (const auto* sys : {&equations::node_system(), &equations::edge_system()}) {
    const std::size_t nu = sys->unknowns.size();
    // The unknowns are the five-node orbits. Of 72 node orbits the first 14 belong to smaller
    // graphlets, which leaves 58; of 68 edge orbits the first 12 do, which leaves 56.
    ASSERT_EQ(nu, sys == &equations::node_system() ? 58u : 56u);
    EXPECT_EQ(static_cast<std::size_t>(sys->rank), nu);
    // As many chosen rows as unknowns make the matrix square. The loops below index rows up to nu,
    // so a mismatch has to end the test here.
    ASSERT_EQ(sys->rows.size(), nu);
    // numerator * A == denominator * identity, with A the chosen rows.
    for (std::size_t k = 0; k < nu; ++k)
      for (std::size_t c = 0; c < nu; ++c) {
        // Each unknown has its own denominator and all entries are integers, so the check needs no
        // tolerance. Row k of the product must be denominator[k] in column k and 0 elsewhere; that
        // is what lets unknown k be found as an integer sum divided by denominator[k].
        std::int64_t sum = 0;
        for (std::size_t j = 0; j < nu; ++j)
          sum += sys->numerator[k][j] * sys->coefficient[sys->rows[j]][c];
        EXPECT_EQ(sum, k == c ? sys->denominator[k] : 0) << "unknown " << k << ", column " << c;
      }
  }
}

// The attachments to one node or a pair do not determine the 5-node orbits; the larger
// attachments (to three or four nodes of a T with a triangle) are what make the systems whole.
TEST(EquationSystems, PairAttachmentsAloneFallShort) {
  for (const auto* sys : {&equations::node_system(), &equations::edge_system()}) {
    int small_rows = 0;
    // Looks at the chosen rows, not at all terms, and counts those attaching to one or two nodes.
    // Some must be present, but fewer than there are unknowns, so larger attachments fill the
    // rest.
    for (int t : sys->rows) small_rows += sys->term_size[t] <= 2;
    EXPECT_LT(small_rows, static_cast<int>(sys->unknowns.size()));
    EXPECT_GT(small_rows, 0);
  }
}

// Every 4-node T with its anchor gets the orbit its catalogue shape gives.
TEST(EquationSystems, SmallOrbitsFollowTheShapes) {
  const auto& ns = equations::node_system();
  const auto& es = equations::edge_system();
  // Four nodes have six pairs and a code has one bit for each, so 64 codes cover every graph on
  // four labelled nodes.
  for (int code = 0; code < 64; ++code) {
    if (!equations::code_connected(code)) {
      EXPECT_EQ(ns.small_orbit[code], -1);
      continue;
    }
    // Orbits count from 0 here: 0 to 2 belong to the three-node graphlets and 3 to 13 to the
    // four-node ones.
    EXPECT_GE(ns.small_orbit[code], 3);
    EXPECT_LE(ns.small_orbit[code], 13);
    // The anchor of the edge system is the pair 0, 1, so an edge orbit exists just where these two
    // are joined. Orbits 0 and 1 are the three-node ones, hence the start at 2.
    if (equations::code_adjacent(code, 0, 1)) {
      EXPECT_GE(es.small_orbit[code], 2);
      EXPECT_LE(es.small_orbit[code], 11);
    }
  }
}

// ---- Graphs

struct Case {
  // Becomes part of the test's name, so it must be unique within its list and made of letters,
  // digits and underscores.
  std::string name;
  Graph graph;
};
// GoogleTest finds this by argument lookup and prints the name; otherwise it would print the bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Graph from_edges(NodeId n, std::vector<Edge> edges) { return Graph{n, std::move(edges)}; }

Graph star(NodeId leaves) {
  // The hub is node 0, so star(3) has four nodes and three edges.
  Graph g{leaves + 1, {}};
  for (NodeId v = 1; v <= leaves; ++v) g.edges.push_back({0, v});
  return g;
}

Graph clique(NodeId n) {
  Graph g{n, {}};
  // Taking v above u lists each pair once, with the smaller node first: clique(5) has 10 edges.
  for (NodeId u = 0; u < n; ++u)
    for (NodeId v = u + 1; v < n; ++v) g.edges.push_back({u, v});
  return g;
}

std::vector<Case> named_cases() {
  std::vector<Case> cases;
  for (int gt = 0; gt < kNumGraphlets; ++gt)
    cases.push_back({std::string("shape_") + kShapes[gt].name, shape_graph(gt)});
  cases.push_back({"claw", star(3)});
  cases.push_back({"star8", star(8)});
  cases.push_back({"chair", from_edges(5, {{0, 1}, {1, 2}, {1, 3}, {3, 4}})});
  cases.push_back({"k5", clique(5)});
  cases.push_back({"k7", clique(7)});
  {
    Graph two = clique(5);
    // The second clique is on 0, 1, 5, 6 and 7. Requiring v >= 5 leaves out the edge 0-1, which
    // the first clique already holds, so 9 edges join its 10.
    for (NodeId u : {0, 1, 5, 6, 7})
      for (NodeId v : {0, 1, 5, 6, 7})
        if (u < v && v >= 5) two.edges.push_back({u, v});
    // Raised from 5 to take in nodes 5 to 7, which the new edges use.
    two.n = 8;
    cases.push_back({"two_k5_sharing_an_edge", two});
  }
  cases.push_back({"k5_beside_a_triangle",
                   disjoint_union(clique(5), from_edges(3, {{0, 1}, {1, 2}, {0, 2}}))});
  // Six spokes from node 0 and a rim of six edges closed by 6-1.
  cases.push_back({"wheel6", from_edges(7, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6},
                                            {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}})});
  cases.push_back({"k33", from_edges(6, {{0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 4}, {1, 5},
                                         {2, 3}, {2, 4}, {2, 5}})});
  cases.push_back({"dense_core_12", with_dense_core(gnp(16, 0.1, 7), 12, 0.8, 8)});
  cases.push_back({"dense_core_full", with_dense_core(gnp(14, 0.05, 9), 9, 1.0, 10)});
  cases.push_back({"isolated_bits", with_isolated(shape_graph(20), 3, 2)});
  return cases;
}

std::vector<Case> random_cases() {
  // A hub or core of 0 means the graph gets none; core_p is then unused.
  struct Spec {
    NodeId n;
    double p;
    NodeId hub;
    NodeId core;
    double core_p;
  };
  const Spec specs[] = {
      {8, 0.5, 0, 0, 0},    {12, 0.3, 0, 0, 0},    {15, 0.6, 0, 0, 0},   {20, 0.15, 0, 0, 0},
      {20, 0.3, 0, 0, 0},   {25, 0.1, 0, 0, 0},    {25, 0.2, 15, 0, 0},  {30, 0.08, 25, 0, 0},
      {30, 0.1, 0, 10, 0.7}, {35, 0.05, 30, 8, 0.9}, {40, 0.06, 0, 0, 0}, {40, 0.1, 35, 0, 0},
      {40, 0.04, 20, 12, 0.6}, {18, 0.8, 0, 0, 0},  {22, 0.45, 0, 0, 0},  {33, 0.12, 0, 14, 0.5},
  };
  std::vector<Case> cases;
  // Incremented before use, so the 16 specs at two graphs each take seeds 101 to 132. A spec
  // inserted in the middle shifts the seeds, and with them the graphs and names, of all that
  // follow.
  std::uint32_t seed = 100;
  for (const Spec& s : specs) {
    for (int rep = 0; rep < 2; ++rep) {
      ++seed;
      Graph g = gnp(s.n, s.p, seed);
      // The core goes in before the hub, and each step has its own offset to the seed so that no
      // two steps share one.
      if (s.core > 0) g = with_dense_core(std::move(g), s.core, s.core_p, seed + 1000);
      if (s.hub > 0) g = with_hub(std::move(g), s.hub, seed + 2000);
      // The probability is written in percent because a test name cannot hold a point; the first
      // case is gnp8_50_hub0_core0_seed101. The seed keeps the two graphs of one spec apart.
      cases.push_back({"gnp" + std::to_string(s.n) + "_" + std::to_string(int(s.p * 100)) + "_hub" +
                           std::to_string(s.hub) + "_core" + std::to_string(s.core) + "_seed" +
                           std::to_string(seed),
                       shuffled(std::move(g), seed + 3000)});
    }
  }
  return cases;
}

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class NamedGraphs : public testing::TestWithParam<Case> {};
TEST_P(NamedGraphs, MatchBruteForce) { expect_matches(GetParam().graph); }
// The list is built when the tests are registered, before any of them runs, and each case becomes
// a test of its own.
INSTANTIATE_TEST_SUITE_P(Equations, NamedGraphs, testing::ValuesIn(named_cases()), case_name);

class RandomGraphs : public testing::TestWithParam<Case> {};
TEST_P(RandomGraphs, MatchBruteForce) { expect_matches(GetParam().graph); }
INSTANTIATE_TEST_SUITE_P(Equations, RandomGraphs, testing::ValuesIn(random_cases()), case_name);

// Ranges run apart, here on two threads sharing one counter and one result, give the counts of
// one run over all nodes.
TEST(EquationRanges, SplitRangesGiveTheSameCounts) {
  const Graph graph = with_hub(gnp(30, 0.15, 77), 20, 78);
  const GraphStore g = store_of(graph);
  const EquationCounter counter(g);
  OrbitCounts split = OrbitCounts::sized_for(g);
  // Both threads write into the same result without a lock. The ranges are half open, so node 11
  // belongs to the second alone, and an edge from 5 to 20 is written by the first, which holds its
  // smaller end.
  std::thread first([&] { counter.count(0, 11, split); });
  std::thread second([&] { counter.count(11, g.num_nodes(), split); });
  // Both must have ended before the result is read.
  first.join();
  second.join();
  expect_matches(graph, g, split);

  // A range touches only its own nodes and the edges whose smaller end it holds.
  OrbitCounts part = OrbitCounts::sized_for(g);
  // Covers nodes 5 to 8; the end of the range is not included.
  counter.count(5, 9, part);
  for (NodeId v = 0; v < g.num_nodes(); ++v)
    for (int o = 0; o < kNumNodeOrbits; ++o)
      if (v < 5 || v >= 9) {
        EXPECT_EQ(part.node_count(v, o), 0);
      }
  // Positions below offset(5) belong to the lists of nodes 0 to 4. An edge from 3 to 7 has its
  // counts there, so they must stay 0 although 7 is in the range.
  for (std::int64_t p = 0; p < g.offset(5); ++p)
    for (int e = 0; e < kNumEdgeOrbits; ++e) EXPECT_EQ(part.edge_count(p, e), 0);
}

}  // namespace
}  // namespace orbtally::oracle
