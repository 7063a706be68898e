// Compares the reference walk with the brute-force counter on catalogue shapes, hand-made cases
// and seeded random graphs, and checks the catalogue's orbit numbering against the symmetries
// of its own shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <ostream>
#include <queue>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "brute_force.h"
#include "catalogue/catalogue.h"
#include "catalogue/five_node_tables.h"
#include "counts/count_store.h"
#include "graph/graph_store.h"
#include "reference/walk.h"

namespace orbtally::oracle {
namespace {

// Builds one graph at a time, counts it with both the walk and the brute-force counter, and
// compares every counter the two share. Three parameterised suites (catalogue shapes, named
// graphs, seeded random graphs) all end in expect_walk_matches_oracle, which runs both counters
// and hands their results to compare. The walk's counters are raw, so they are divided by the
// graphlet's overcount before the comparison, and mismatches gather in a Diff that is printed as
// one failure. The remaining tests do not run the walk: they hold the catalogue tables to the
// symmetries of each shape, and the brute-force counter to hand counts, sum rules and independence
// from node numbering.
struct Case {
  std::string name;
  Graph graph;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// GoogleTest requires parameter names to be unique within a suite and made of letters, digits and
// underscores only, so every Case name has to obey that.
std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// ---- Running the walk

CountStore run_walk(const Graph& graph) {
  // Built on the first call and shared by all later ones, since the tables do not depend on the
  // graph.
  static const PairTables tables = build_pair_tables();
  std::vector<std::string> names;
  // Each name is the node's own number, pushed in order, so position v in the list belongs to node
  // v.
  for (NodeId v = 0; v < graph.n; ++v) names.push_back(std::to_string(v));
  const GraphStore g = GraphStore::build(
      std::move(names), static_cast<std::int64_t>(graph.edges.size()), graph.edges);
  CountStore counts(graph.n);
  // All roots add into the same store. The counters can be compared with the oracle only after the
  // last root, because the oracle gives totals for the whole graph.
  for (NodeId a = 0; a < graph.n; ++a) walk_root(g, tables, a, counts);
  return counts;
}

// ---- Comparison

std::string gtype_label(int g) {
  return "gtype " + std::to_string(g) + " (" + kShapes[g].name + ")";
}

std::string ntype_label(int t) { return "ntype " + std::to_string(t) + " (" + cnames[t] + ")"; }

std::string etype_label(int y) {
  return "etype " + std::to_string(y) + " (" + kShapes[etype2gtype[y]].name + ": ntypes " +
         std::to_string(etype_ntypes[y].first) + ", " + std::to_string(etype_ntypes[y].second) +
         ")";
}

std::string netype_label(int y) {
  return "netype " + std::to_string(y) + " (" + kShapes[netype2gtype[y]].name + ": ntypes " +
         std::to_string(netype_ntypes[y].first) + ", " + std::to_string(netype_ntypes[y].second) +
         ")";
}

std::string pair_label(NodeId u, NodeId x) {
  return "pair {" + std::to_string(u) + "," + std::to_string(x) + "}";
}

// Collects mismatches, keeping the first few in full.
class Diff {
 public:
  explicit Diff(std::string graph) : graph_(std::move(graph)) {}

  void add(const std::string& what) {
    // The old value of total_ is tested, so mismatches 0 to 24 are stored and later ones are only
    // counted. This keeps the report readable when a fault touches thousands of counters.
    if (total_++ < kShown) shown_.push_back(graph_ + ": " + what);
  }

  // Compares one engine counter (raw, overcounted) with the oracle's true count.
  void value(const std::string& where, Count raw, int gtype, Count want) {
    // The remainder is tested before the quotient because integer division would hide a stray
    // count: with overcount 2 and a true count of 3, a raw 7 would also divide to 3 and pass.
    const Count oc = overcount[gtype];
    if (raw % oc != 0) {
      add(where + ": raw count " + std::to_string(raw) + " is not a multiple of overcount " +
          std::to_string(oc));
    } else if (raw / oc != want) {
      add(where + ": engine " + std::to_string(raw / oc) + ", oracle " + std::to_string(want));
    }
  }

  bool empty() const { return total_ == 0; }

  std::string report() const {
    std::ostringstream os;
    os << total_ << " mismatches";
    // Appears only when more mismatches were found than stored.
    if (total_ > shown_.size()) os << " (first " << shown_.size() << " shown)";
    for (const auto& s : shown_) os << "\n  " << s;
    return os.str();
  }

 private:
  static constexpr std::size_t kShown = 25;
  std::string graph_;
  std::size_t total_ = 0;
  std::vector<std::string> shown_;
};

using PairMaps = std::vector<std::map<NodeId, EOrbList>>;

// Both directions of every pair hold the same record.
void compare_directions(Diff& diff, const char* map_name, const PairMaps& maps) {
  for (NodeId u = 0; u < static_cast<NodeId>(maps.size()); ++u) {
    for (const auto& [x, rec] : maps[u]) {
      // The neighbour number x is used directly as an index, so compare checks the length of the
      // maps before calling this.
      const auto back = maps[x].find(u);
      // Tested before the u > x skip below, because a one-way record may sit at either end;
      // looking from the smaller node alone would miss an entry held only by the larger one.
      if (back == maps[x].end()) {
        diff.add(std::string(map_name) + "[" + std::to_string(u) + "][" + std::to_string(x) +
                 "] exists but " + map_name + "[" + std::to_string(x) + "][" + std::to_string(u) +
                 "] does not");
        continue;
      }
      // Values need comparing once per pair, so the larger end stops here.
      if (u > x) continue;
      for (int i = 0; i < kNumEdgeOrbits; ++i)
        if (rec[i] != back->second[i])
          diff.add(std::string(map_name) + " " + pair_label(u, x) + " counter " +
                   std::to_string(i) + ": raw " + std::to_string(rec[i]) + " one way, " +
                   std::to_string(back->second[i]) + " the other");
    }
  }
}

// The pairs {u < x} of the engine's maps against the oracle's, counter by counter.
template <std::size_t W, typename Label, typename Owner>
void compare_pairs(Diff& diff, const char* map_name, const PairMaps& got,
                   const std::map<Edge, std::array<Count, W>>& want, Label label, Owner owner) {
  for (NodeId u = 0; u < static_cast<NodeId>(got.size()); ++u) {
    for (const auto& [x, rec] : got[u]) {
      // Only the entry at the smaller node is held against the oracle, whose keys are (smaller,
      // larger). The entry at the larger node is covered by compare_directions, so the two checks
      // belong together.
      if (u > x) continue;
      const std::string where = pair_label(u, x);
      const auto it = want.find(Edge{u, x});
      if (it == want.end()) {
        diff.add(where + " is in " + map_name + " but the oracle has no such pair there");
        // With no oracle record there is nothing to compare counter by counter, so the pair yields
        // a single mismatch.
        continue;
      }
      for (int y = 0; y < static_cast<int>(W); ++y)
        diff.value(where + " " + label(y), rec[y], owner[y], it->second[y]);
      // Both engine maps use the same record type with room for kNumEdgeOrbits counters, while the
      // oracle has W for this kind of pair. Any counters past W have no orbit and must stay zero.
      // For joined pairs W equals kNumEdgeOrbits and the loop does nothing.
      for (int y = static_cast<int>(W); y < kNumEdgeOrbits; ++y)
        if (rec[y] != 0) diff.add(where + " unused counter " + std::to_string(y) + " is set");
    }
  }
  // The first loop sees only pairs the engine holds; this one finds pairs the engine never
  // recorded.
  for (const auto& [pair, counters] : want) {
    const auto [u, x] = pair;
    if (got[u].find(x) == got[u].end()) diff.add(pair_label(u, x) + " is missing from " + map_name);
  }
}

void compare(Diff& diff, const CountStore& got, const BruteForceResult& want) {
  const NodeId n = want.n;
  for (int g = 0; g < kNumGraphlets; ++g)
    diff.value(gtype_label(g), got.gcount[g], g, want.gcount[g]);
  for (int t = 0; t < kNumNodeOrbits; ++t) {
    // The two results are laid out the other way round: the engine indexes by orbit and then node,
    // the oracle by node and then orbit. The length is checked first because the loop below
    // indexes up to n - 1.
    if (got.ncount[t].size() != static_cast<std::size_t>(n)) {
      diff.add("ncount[" + std::to_string(t) + "] has the wrong length");
      continue;
    }
    for (NodeId v = 0; v < n; ++v)
      diff.value("node " + std::to_string(v) + " " + ntype_label(t), got.ncount[t][v],
                 ntype2gtype[t], want.ncount[v][t]);
  }
  if (got.ecount.size() != static_cast<std::size_t>(n) ||
      got.necount.size() != static_cast<std::size_t>(n)) {
    diff.add("pair maps have the wrong length");
    // The pair comparisons index these vectors by node number, so they cannot run on a wrong
    // length.
    return;
  }
  compare_directions(diff, "ecount", got.ecount);
  compare_directions(diff, "necount", got.necount);
  compare_pairs(diff, "ecount", got.ecount, want.ecount, etype_label, etype2gtype);
  compare_pairs(diff, "necount", got.necount, want.necount, netype_label, netype2gtype);
}

void expect_walk_matches_oracle(const std::string& name, const Graph& graph) {
  const BruteForceResult want = brute_force(graph);
  const CountStore got = run_walk(graph);
  Diff diff(name);
  compare(diff, got, want);
  // A non-fatal expectation, so a test that calls this for several graphs still reports on the
  // later ones.
  EXPECT_TRUE(diff.empty()) << diff.report();
}

// ---- Catalogue shapes, each as its own graph

class ShapeTest : public testing::TestWithParam<int> {};

std::string shape_name(const testing::TestParamInfo<int>& info) { return kShapes[info.param].name; }

// Also relabelled, so the walk meets the shape with other neighbour orders and roots.
TEST_P(ShapeTest, WalkMatchesOracle) {
  const int g = GetParam();
  expect_walk_matches_oracle(kShapes[g].name, shape_graph(g));
  for (std::uint32_t seed = 1; seed <= 3; ++seed)
    expect_walk_matches_oracle(
        std::string(kShapes[g].name) + " relabelled, seed " + std::to_string(seed),
        shuffled(shape_graph(g), seed));
}

// Within each shape: two nodes share an ntype exactly when a symmetry of the shape carries one
// onto the other, and two pairs share an orbit exactly when a symmetry carries one pair onto
// the other. Every orbit the graphlet owns occurs in it.
TEST_P(ShapeTest, OrbitsAreSymmetryClasses) {
  const int g = GetParam();
  const Shape& s = kShapes[g];
  const int k = s.nodes;
  std::vector<std::vector<bool>> adj(k, std::vector<bool>(k, false));
  for (int e = 0; e < s.num_edges; ++e) {
    // Catalogue shapes number their nodes from 1, the matrix from 0. Both directions are set so
    // that the symmetry test can read any ordered pair.
    adj[s.edges[e].first - 1][s.edges[e].second - 1] = true;
    adj[s.edges[e].second - 1][s.edges[e].first - 1] = true;
  }
  std::vector<std::vector<int>> symmetries;
  std::vector<int> pi(k);
  // std::next_permutation visits all k! orders only when it starts from the sorted one. With at
  // most five nodes that is 120 orders.
  std::iota(pi.begin(), pi.end(), 0);
  do {
    bool keeps = true;
    for (int i = 0; i < k && keeps; ++i)
      for (int j = 0; j < k && keeps; ++j) keeps = adj[i][j] == adj[pi[i]][pi[j]];
    // A permutation is a symmetry when it maps joined pairs to joined pairs and unjoined to
    // unjoined. For a path of three nodes these are the identity and the reversal.
    if (keeps) symmetries.push_back(pi);
  } while (std::next_permutation(pi.begin(), pi.end()));
  const std::size_t symmetric_count = symmetries.size();
  // The identity always qualifies, so an empty list would mean the search itself is broken.
  ASSERT_GE(symmetric_count, 1u);

  std::vector<int> ntype(k);
  for (int i = 0; i < k; ++i) {
    ntype[i] = shape_node_ntype(g, i + 1);
    // Fatal, because the checks below compare orbits within this graphlet and mean nothing if a
    // node's orbit belongs to another one.
    ASSERT_EQ(ntype2gtype[ntype[i]], g) << s.name << " node " << i + 1;
  }
  for (int i = 0; i < k; ++i) {
    for (int j = i + 1; j < k; ++j) {
      // One direction is enough: the inverse of a symmetry is also a symmetry, so if some p takes
      // i to j, another takes j to i.
      const bool related = std::any_of(symmetries.begin(), symmetries.end(),
                                       [&](const std::vector<int>& p) { return p[i] == j; });
      EXPECT_EQ(related, ntype[i] == ntype[j])
          << s.name << ": nodes " << i + 1 << " and " << j + 1 << " have " << ntype_label(ntype[i])
          << " and " << ntype_label(ntype[j])
          << (related ? " but a symmetry maps one onto the other"
                      : " but no symmetry maps one onto the other");
    }
  }
  // Catches an orbit that the tables assign to this graphlet but that none of its nodes takes.
  std::set<int> node_orbits(ntype.begin(), ntype.end());
  for (int t = 0; t < kNumNodeOrbits; ++t)
    if (ntype2gtype[t] == g) {
      EXPECT_TRUE(node_orbits.count(t)) << s.name << " lacks " << ntype_label(t);
    }

  struct Pair {
    int i, j, orbit;
  };
  std::vector<Pair> pairs;
  for (int i = 0; i < k; ++i) {
    for (int j = i + 1; j < k; ++j) {
      // Stays -1 when the lookup throws. The failure is recorded and the pair is still listed, so
      // the remaining pairs get checked in the same run.
      int orbit = -1;
      try {
        orbit = pair_orbit(adj[i][j], ntype[i], ntype[j]);
      } catch (const std::logic_error& e) {
        ADD_FAILURE() << s.name << ": nodes " << i + 1 << ", " << j + 1 << ": " << e.what();
      }
      pairs.push_back({i, j, orbit});
    }
  }
  // Etypes and netypes are numbered separately, both from 0, so their orbits are kept in separate
  // sets.
  std::set<int> edge_orbits, gap_orbits;
  for (std::size_t a = 0; a < pairs.size(); ++a) {
    const Pair& p = pairs[a];
    (adj[p.i][p.j] ? edge_orbits : gap_orbits).insert(p.orbit);
    for (std::size_t b = a + 1; b < pairs.size(); ++b) {
      const Pair& q = pairs[b];
      // Orbit 0 of a joined pair and orbit 0 of an unjoined pair are different things, so
      // comparing their numbers would be meaningless. No symmetry carries one kind onto the other
      // either.
      if (adj[p.i][p.j] != adj[q.i][q.j]) continue;
      const bool related =
          std::any_of(symmetries.begin(), symmetries.end(), [&](const std::vector<int>& m) {
            // Pairs are unordered, so a symmetry may take p onto q with the ends kept or swapped.
            return (m[p.i] == q.i && m[p.j] == q.j) || (m[p.i] == q.j && m[p.j] == q.i);
          });
      EXPECT_EQ(related, p.orbit == q.orbit)
          << s.name << ": " << (adj[p.i][p.j] ? "joined" : "unjoined") << " pairs {" << p.i + 1
          << "," << p.j + 1 << "} and {" << q.i + 1 << "," << q.j + 1 << "} get orbits " << p.orbit
          << " and " << q.orbit
          << (related ? " but a symmetry maps one onto the other"
                      : " but no symmetry maps one onto the other");
    }
  }
  for (int y = 0; y < kNumEdgeOrbits; ++y)
    if (etype2gtype[y] == g) {
      EXPECT_TRUE(edge_orbits.count(y)) << s.name << " lacks " << etype_label(y);
    }
  for (int y = 0; y < kNumNonEdgeOrbits; ++y)
    if (netype2gtype[y] == g) {
      EXPECT_TRUE(gap_orbits.count(y)) << s.name << " lacks " << netype_label(y);
    }

  // The graphlets without a spanning path are met once per symmetry.
  bool has_spanning_path = false;
  std::iota(pi.begin(), pi.end(), 0);
  do {
    bool path = true;
    // The order pi is a spanning path when each node is joined to the next one; the outer loop
    // stops at the first such order.
    for (int i = 0; i + 1 < k && path; ++i) path = adj[pi[i]][pi[i + 1]];
    has_spanning_path = has_spanning_path || path;
  } while (!has_spanning_path && std::next_permutation(pi.begin(), pi.end()));
  if (!has_spanning_path) {
    // For the claw, the three leaves can be permuted freely around the centre, giving 3! = 6
    // symmetries, so its overcount must be 6. Shapes that do have a spanning path are not held to
    // this rule.
    EXPECT_EQ(static_cast<std::size_t>(overcount[g]), symmetric_count) << s.name;
  }
}

// The upper end of testing::Range is exclusive, so this covers gtypes 0 to kNumGraphlets - 1.
INSTANTIATE_TEST_SUITE_P(Catalogue, ShapeTest, testing::Range(0, kNumGraphlets), shape_name);

// ---- Hand-made cases

Graph star(NodeId leaves) {
  // One node more than the number of leaves, with node 0 as the centre. star(7) holds 21
  // three-node paths, 35 claws and 35 five-stars, one for each choice of 2, 3 or 4 leaves.
  Graph g{leaves + 1, {}};
  for (NodeId v = 1; v <= leaves; ++v) g.edges.emplace_back(0, v);
  return g;
}

Graph clique(NodeId n) {
  Graph g{n, {}};
  for (NodeId u = 0; u < n; ++u)
    for (NodeId x = u + 1; x < n; ++x) g.edges.emplace_back(u, x);
  return g;
}

// A triangle 0-1-2 with `pendants` further nodes hanging from node 0.
Graph triangle_with_pendants(NodeId pendants) {
  // The triangle uses nodes 0 to 2, so pendants start at 3 and g.n is 3 plus their number.
  Graph g{3 + pendants, {{0, 1}, {0, 2}, {1, 2}}};
  for (NodeId v = 3; v < g.n; ++v) g.edges.emplace_back(0, v);
  return g;
}

std::vector<Case> named_cases() {
  // The union keeps the first shape's nodes at 0 to 4 and moves the second's to 5 to 9, which is
  // why the bridge below runs from 0 to 5.
  Graph x23_x25 = disjoint_union(shape_graph(22), shape_graph(24));
  x23_x25.edges.emplace_back(0, 5);  // pendant of the X23 to the degree-2 node of the X25
  // Ten nodes in all: the path on three, three isolated nodes, and two separate edges with two
  // nodes each. Only the path holds a graphlet. The last two cases in the list hold none, so there
  // the walk must leave every counter at zero and both pair maps empty.
  Graph isolated_parts = with_isolated(Graph{3, {{0, 1}, {1, 2}}}, 3, 2);
  return {
      {"Claw", star(3)},
      {"FiveStar", star(4)},
      {"StarWithSevenLeaves", star(7)},
      {"Chair", Graph{5, {{0, 1}, {1, 2}, {2, 3}, {2, 4}}}},
      {"ChairWithLongLeg", Graph{7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {2, 5}, {2, 6}}}},
      {"TriangleWithTwoPendantsOnOneNode", triangle_with_pendants(2)},
      {"TriangleWithFourPendantsOnOneNode", triangle_with_pendants(4)},
      {"X23AndX25Bridged", x23_x25},
      {"FiveClique", clique(5)},
      {"SevenClique", clique(7)},
      {"PathWithIsolatedNodesAndEdges", isolated_parts},
      {"OnlyIsolatedEdges", with_isolated(Graph{}, 1, 3)},
      {"NoEdges", Graph{4, {}}},
  };
}

class NamedTest : public testing::TestWithParam<Case> {};

TEST_P(NamedTest, WalkMatchesOracle) {
  expect_walk_matches_oracle(GetParam().name, GetParam().graph);
}

// The generator runs while GoogleTest registers its tests, so all these graphs are built before
// the first test starts, whatever filter is set.
INSTANTIATE_TEST_SUITE_P(Named, NamedTest, testing::ValuesIn(named_cases()), case_name);

// ---- Seeded random graphs

struct RandomSpec {
  NodeId n;
  // Applies to every pair of the first n nodes, before any hub or core is added.
  double p;
  NodeId hub;   // degree of a planted hub at node 0, or 0
  NodeId core;  // size of a planted dense core, or 0
  // Read only when core is above 0. Core pairs get this chance on top of the background edges
  // already drawn with p.
  double core_p;
  NodeId iso_nodes;  // appended isolated nodes
  NodeId iso_edges;  // appended isolated edges
  // Drives the background graph directly; the hub, core and shuffle steps use it with fixed
  // offsets.
  std::uint32_t seed;
};

Case random_case(const RandomSpec& s) {
  // The order of steps matters. The hub and core are planted on the low node numbers of the
  // background graph, and isolated parts are appended after that so no planted edge can reach
  // them. When both are present, the hub node also belongs to the core.
  Graph g = gnp(s.n, s.p, s.seed);
  std::string name =
      "n" + std::to_string(s.n) + "_p" + std::to_string(static_cast<int>(s.p * 100 + 0.5));
  if (s.hub > 0) {
    // Each step gets its own offset because the same seed would replay the random numbers already
    // used for the background edges.
    g = with_hub(std::move(g), s.hub, s.seed + 1000);
    name += "_hub" + std::to_string(s.hub);
  }
  if (s.core > 0) {
    g = with_dense_core(std::move(g), s.core, s.core_p, s.seed + 2000);
    name += "_core" + std::to_string(s.core) + "p" +
            std::to_string(static_cast<int>(s.core_p * 100 + 0.5));
  }
  if (s.iso_nodes > 0 || s.iso_edges > 0) {
    // The n in the name does not include these: 30 nodes with 6 isolated nodes and 4 isolated
    // edges give a graph of 30 + 6 + 8 = 44 nodes.
    g = with_isolated(std::move(g), s.iso_nodes, s.iso_edges);
    name += "_iso" + std::to_string(s.iso_nodes) + "x" + std::to_string(s.iso_edges);
  }
  name += "_s" + std::to_string(s.seed);
  // Shuffled last, so the hub and core do not stay on the lowest node numbers and the isolated
  // parts do not stay at the end.
  return {name, shuffled(std::move(g), s.seed + 3000)};
}

std::vector<Case> random_cases() {
  // The specs are filled by position, in the field order of RandomSpec. Two specs with equal
  // values would produce the same test name, which GoogleTest rejects. In the sparsest group, 40
  // nodes have 780 pairs, so p 0.04 gives about 31 edges, fewer than the 39 needed to connect them
  // all.
  std::vector<RandomSpec> specs;
  // Sparse, up to 40 nodes: trees, isolated nodes and isolated edges appear on their own.
  for (double p : {0.04, 0.07, 0.10, 0.14})
    for (std::uint32_t seed : {1u, 2u, 3u}) specs.push_back({40, p, 0, 0, 0, 0, 0, seed});
  // Medium and dense.
  for (std::uint32_t seed : {4u, 5u}) {
    specs.push_back({30, 0.2, 0, 0, 0, 0, 0, seed});
    specs.push_back({30, 0.3, 0, 0, 0, 0, 0, seed});
    specs.push_back({24, 0.4, 0, 0, 0, 0, 0, seed});
    specs.push_back({20, 0.5, 0, 0, 0, 0, 0, seed});
    specs.push_back({16, 0.7, 0, 0, 0, 0, 0, seed});
    specs.push_back({12, 0.85, 0, 0, 0, 0, 0, seed});
  }
  // With p 1.0 every pair is joined, so this is a ten-clique with 252 five-cliques in it.
  specs.push_back({10, 1.0, 0, 0, 0, 0, 0, 6});
  // Dense at the full size: the costly ones for the walk.
  specs.push_back({40, 0.25, 0, 0, 0, 0, 0, 17});
  specs.push_back({40, 0.4, 0, 0, 0, 0, 0, 18});
  specs.push_back({40, 0.6, 0, 0, 0, 0, 0, 19});
  // A hub among sparse nodes, and a dense core among sparse nodes.
  specs.push_back({40, 0.05, 30, 0, 0, 0, 0, 7});
  // Degree 39 among 40 nodes joins the hub to every other node, so the whole graph is connected.
  specs.push_back({40, 0.05, 39, 0, 0, 0, 0, 8});
  specs.push_back({40, 0.10, 20, 0, 0, 0, 0, 9});
  specs.push_back({40, 0.05, 0, 10, 0.9, 0, 0, 10});
  specs.push_back({40, 0.05, 0, 12, 1.0, 0, 0, 11});
  specs.push_back({36, 0.08, 0, 15, 0.6, 0, 0, 12});
  specs.push_back({36, 0.05, 25, 10, 0.8, 0, 0, 13});
  // Explicit isolated nodes and isolated edges mixed in.
  specs.push_back({30, 0.08, 0, 0, 0, 6, 4, 14});
  specs.push_back({20, 0.3, 0, 0, 0, 3, 2, 15});
  specs.push_back({30, 0.05, 20, 0, 0, 2, 3, 16});
  std::vector<Case> cases;
  for (const RandomSpec& s : specs) cases.push_back(random_case(s));
  return cases;
}

class RandomTest : public testing::TestWithParam<Case> {};

TEST_P(RandomTest, WalkMatchesOracle) {
  expect_walk_matches_oracle(GetParam().name, GetParam().graph);
}

INSTANTIATE_TEST_SUITE_P(Random, RandomTest, testing::ValuesIn(random_cases()), case_name);

// ---- The oracle itself

// Counts worked out by hand.
TEST(BruteForce, HandCountedSmallGraphs) {
  {  // path 0-1-2
    const auto r = brute_force(3, {{0, 1}, {1, 2}});
    EXPECT_EQ(r.gcount[0], 1);
    EXPECT_EQ(r.ncount[0][0], 1);
    EXPECT_EQ(r.ncount[1][1], 1);
    EXPECT_EQ(r.ncount[2][0], 1);
    EXPECT_EQ(r.ecount.at({0, 1})[0], 1);
    EXPECT_EQ(r.necount.at({0, 2})[0], 1);
    // Both edges of the path have a record, but only the pair of ends is unjoined.
    EXPECT_EQ(r.ecount.size(), 2u);
    EXPECT_EQ(r.necount.size(), 1u);
  }
  {  // claw, centre 0
    const auto r = brute_force(4, {{0, 1}, {0, 2}, {0, 3}});
    // Any two of the three leaves form a path through the centre, so there are three paths. The
    // centre is the middle of all three, and a given leaf is an end of two.
    EXPECT_EQ(r.gcount[0], 3);
    EXPECT_EQ(r.gcount[3], 1);
    EXPECT_EQ(r.ncount[0][1], 3);
    EXPECT_EQ(r.ncount[0][6], 1);
    EXPECT_EQ(r.ncount[2][0], 2);
    EXPECT_EQ(r.ncount[2][5], 1);
    EXPECT_EQ(r.ecount.at({0, 1})[0], 2);
    EXPECT_EQ(r.ecount.at({0, 1})[4], 1);
    EXPECT_EQ(r.necount.at({1, 2})[0], 1);
    EXPECT_EQ(r.necount.at({1, 2})[3], 1);
  }
  {  // cycle 0-1-2-3-4
    const auto r = brute_force(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}});
    // Each run of three or four consecutive nodes induces a path, five of each. The other five
    // sets of three nodes leave one node unconnected and are not counted.
    EXPECT_EQ(r.gcount[0], 5);
    EXPECT_EQ(r.gcount[2], 5);
    EXPECT_EQ(r.gcount[14], 1);
    // The sum 5 + 5 + 1 proves that no other graphlet was counted.
    EXPECT_EQ(std::accumulate(r.gcount.begin(), r.gcount.end(), Count{0}), 11);
    EXPECT_EQ(r.ncount[3][0], 2);  // end of P3
    EXPECT_EQ(r.ncount[3][1], 1);  // middle of P3
    EXPECT_EQ(r.ncount[3][3], 2);  // end of P4
    EXPECT_EQ(r.ncount[3][4], 2);  // middle of P4
    EXPECT_EQ(r.ncount[3][33], 1);
    // Edge 0-1 is an end edge of the paths 3-4-0-1 and 0-1-2-3 and the middle edge of 4-0-1-2.
    const auto& e = r.ecount.at({0, 1});
    EXPECT_EQ(e[0], 2);
    EXPECT_EQ(e[2], 2);  // end edge of P4
    EXPECT_EQ(e[3], 1);  // middle edge of P4
    EXPECT_EQ(e[28], 1);
    const auto& ne = r.necount.at({0, 2});
    EXPECT_EQ(ne[0], 1);
    EXPECT_EQ(ne[1], 1);  // ends of P4 2-3-4-0
    EXPECT_EQ(ne[2], 2);  // end and middle of 4-0-1-2 and 0-1-2-3
    EXPECT_EQ(ne[24], 1);
  }
  {  // five-clique
    const auto r = brute_force(clique(5));
    // In a clique every set of nodes is an instance: 10 sets of three, 5 of four and 1 of five, 16
    // in all. A node lies in 6, 4 and 1 of them, a pair in 3, 3 and 1.
    EXPECT_EQ(r.gcount[1], 10);
    EXPECT_EQ(r.gcount[7], 5);
    EXPECT_EQ(r.gcount[28], 1);
    EXPECT_EQ(std::accumulate(r.gcount.begin(), r.gcount.end(), Count{0}), 16);
    for (NodeId v = 0; v < 5; ++v) {
      EXPECT_EQ(r.ncount[v][2], 6);
      EXPECT_EQ(r.ncount[v][13], 4);
      EXPECT_EQ(r.ncount[v][71], 1);
    }
    EXPECT_EQ(r.ecount.size(), 10u);
    EXPECT_TRUE(r.necount.empty());
    EXPECT_EQ(r.ecount.at({2, 4})[1], 3);
    EXPECT_EQ(r.ecount.at({2, 4})[11], 3);
    EXPECT_EQ(r.ecount.at({2, 4})[67], 1);
  }
}

// Distances by breadth-first search from every node; -1 when unreachable.
std::vector<std::vector<int>> distances(const Graph& g) {
  // Both directions are stored because the edges are undirected. A repeated edge only adds a
  // repeated neighbour, which the search ignores.
  std::vector<std::vector<NodeId>> nbr(static_cast<std::size_t>(g.n));
  for (const auto& [u, x] : g.edges) {
    nbr[u].push_back(x);
    nbr[x].push_back(u);
  }
  std::vector<std::vector<int>> dist(static_cast<std::size_t>(g.n),
                                     std::vector<int>(static_cast<std::size_t>(g.n), -1));
  for (NodeId s = 0; s < g.n; ++s) {
    std::queue<NodeId> q;
    dist[s][s] = 0;
    q.push(s);
    while (!q.empty()) {
      const NodeId u = q.front();
      q.pop();
      for (NodeId x : nbr[u])
        if (dist[s][x] < 0) {
          // The distance doubles as the visited mark. It is set before the push, so a node enters
          // the queue once and with its shortest distance.
          dist[s][x] = dist[s][u] + 1;
          q.push(x);
        }
    }
  }
  return dist;
}

// Totals that follow from the shapes alone, and which pairs appear at all: a joined pair
// exactly when its edge lies in a component of at least three nodes, an unjoined pair exactly
// when its nodes are at distance 2 to 4.
TEST(BruteForce, TotalsAndPairSetsOnRandomGraphs) {
  for (const Case& c :
       {random_case({25, 0.1, 0, 0, 0, 2, 2, 21}), random_case({18, 0.4, 0, 0, 0, 0, 0, 22}),
        random_case({30, 0.06, 12, 0, 0, 1, 1, 23})}) {
    // random_case shuffles the ends of edges, but the oracle's pair keys are (smaller, larger).
    // Without this step the edge set built below would not match them.
    const Graph g = normalized(c.graph);
    const auto r = brute_force(g);
    for (int t = 0; t < kNumNodeOrbits; ++t) {
      Count sum = 0;
      for (NodeId v = 0; v < g.n; ++v) sum += r.ncount[v][t];
      // Every instance gives orbit t to exactly klcount[t] of its nodes, so summing over nodes
      // counts each instance that many times. In a three-node path, the end orbit is taken twice.
      EXPECT_EQ(sum, klcount[t] * r.gcount[ntype2gtype[t]]) << c.name << " " << ntype_label(t);
    }
    std::array<Count, kNumGraphlets> edge_sum{}, gap_sum{};
    for (const auto& [pair, counts] : r.ecount)
      for (int y = 0; y < kNumEdgeOrbits; ++y) edge_sum[etype2gtype[y]] += counts[y];
    for (const auto& [pair, counts] : r.necount)
      for (int y = 0; y < kNumNonEdgeOrbits; ++y) gap_sum[netype2gtype[y]] += counts[y];
    for (int gt = 0; gt < kNumGraphlets; ++gt) {
      const int k = kShapes[gt].nodes;
      // Each instance adds one to a pair counter for every pair of its nodes. A claw has 6 pairs,
      // 3 joined and 3 unjoined, so it adds 3 to each sum.
      EXPECT_EQ(edge_sum[gt], kShapes[gt].num_edges * r.gcount[gt]) << c.name << " " << gt;
      EXPECT_EQ(gap_sum[gt], (k * (k - 1) / 2 - kShapes[gt].num_edges) * r.gcount[gt])
          << c.name << " " << gt;
    }

    const auto dist = distances(g);
    // Counts the nodes reachable from u, including u itself at distance 0, so an isolated node
    // gets 1 and an end of an isolated edge gets 2.
    std::vector<int> component_size(static_cast<std::size_t>(g.n), 0);
    for (NodeId u = 0; u < g.n; ++u)
      for (NodeId x = 0; x < g.n; ++x) component_size[u] += dist[u][x] >= 0;
    // A shortest path of length d is itself an induced path on d + 1 nodes, so distances 2 to 4
    // fit in a graphlet. A pair at distance 5 would need six nodes.
    std::set<Edge> joined, unjoined;
    for (const auto& [u, x] : g.edges)
      if (component_size[u] >= 3) joined.insert({u, x});
    for (NodeId u = 0; u < g.n; ++u)
      for (NodeId x = u + 1; x < g.n; ++x)
        if (dist[u][x] >= 2 && dist[u][x] <= 4) unjoined.insert({u, x});
    std::set<Edge> got_joined, got_unjoined;
    for (const auto& [pair, counts] : r.ecount) got_joined.insert(pair);
    for (const auto& [pair, counts] : r.necount) got_unjoined.insert(pair);
    EXPECT_EQ(got_joined, joined) << c.name;
    EXPECT_EQ(got_unjoined, unjoined) << c.name;
  }
}

TEST(BruteForce, RejectsBadEdges) {
  // The three cases are an end equal to n, a self-loop and a negative end.
  EXPECT_THROW(brute_force(3, {{0, 3}}), std::invalid_argument);
  EXPECT_THROW(brute_force(3, {{1, 1}}), std::invalid_argument);
  EXPECT_THROW(brute_force(3, {{-1, 2}}), std::invalid_argument);
}

// A relabelled copy of a graph has the same totals and the same multisets of node and pair
// vectors.
TEST(BruteForce, IndependentOfNodeNumbering) {
  const Graph g = gnp(14, 0.45, 31);
  const auto r = brute_force(g);
  const auto rh = brute_force(shuffled(g, 32));
  EXPECT_EQ(r.gcount, rh.gcount);
  using NodeRows = std::multiset<std::array<Count, kNumNodeOrbits>>;
  // Relabelling moves each node's row to another index, so rows are compared without their
  // positions. A multiset keeps repeated rows, so a change in how many nodes share a vector is
  // still noticed.
  EXPECT_EQ(NodeRows(r.ncount.begin(), r.ncount.end()),
            NodeRows(rh.ncount.begin(), rh.ncount.end()));
  // Drops the pair keys, which change with the numbering, and keeps the counter vectors. It is
  // generic because the two maps hold arrays of different types.
  const auto values = [](const auto& map) {
    std::multiset<typename std::decay_t<decltype(map)>::mapped_type> out;
    for (const auto& [pair, counts] : map) out.insert(counts);
    return out;
  };
  EXPECT_EQ(values(r.ecount), values(rh.ecount));
  EXPECT_EQ(values(r.necount), values(rh.necount));
}

}  // namespace
}  // namespace orbtally::oracle
