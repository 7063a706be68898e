// Checks of the catalogue's own invariants and of the five-node classification, computed from
// the shapes' edge lists.
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <set>
#include <string>

#include "catalogue/five_node_tables.h"

namespace orbtally {
namespace {

using Adj = std::array<std::array<int, 5>, 5>;

// The edge lists number nodes from 1 and the matrix from 0. Each edge is entered both ways, so a
// row's sum is that node's degree; rows past the shape's last node stay zero.
Adj shape_adjacency(int g) {
  Adj adj{};
  const Shape& s = kShapes[g];
  for (int i = 0; i < s.num_edges; ++i) {
    const auto [x, y] = s.edges[i];
    adj[x - 1][y - 1] = adj[y - 1][x - 1] = 1;
  }
  return adj;
}

TEST(Catalogue, OrbitRunsCoverEachGraphletsNodes) {
  for (int g = 0; g < kNumGraphlets; ++g) {
    int nodes = 0;
    for (int j = 0; j < kNumNodeOrbits; ++j)
      if (ntype2gtype[j] == g) nodes += klcount[j];
    EXPECT_EQ(nodes, kShapes[g].nodes) << kShapes[g].name;
    // Graphlets stand in order of size: 0 and 1 have three nodes, 2 to 7 have four, the rest five.
    EXPECT_EQ(nodes, g < 2 ? 3 : g < 8 ? 4 : 5);
    EXPECT_NE(std::find(etype2gtype.begin(), etype2gtype.end(), g), etype2gtype.end());
    // Every orbit name starts with the graphlet's name.
    const std::string prefix = std::string(kShapes[g].name) + "_";
    // The underscore in the prefix keeps a name that merely begins another, as X1 begins X10, from
    // matching.
    for (int j = 0; j < kNumNodeOrbits; ++j) {
      if (ntype2gtype[j] != g) continue;
      EXPECT_EQ(std::string(cnames[j]).substr(0, prefix.size()), prefix);
    }
  }
}

TEST(Catalogue, OrbitPairsBelongToTheirGraphlet) {
  for (int y = 0; y < kNumEdgeOrbits; ++y) {
    EXPECT_EQ(ntype2gtype[etype_ntypes[y].first], etype2gtype[y]) << "etype " << y;
    EXPECT_EQ(ntype2gtype[etype_ntypes[y].second], etype2gtype[y]) << "etype " << y;
  }
  for (int z = 0; z < kNumNonEdgeOrbits; ++z) {
    EXPECT_EQ(ntype2gtype[netype_ntypes[z].first], netype2gtype[z]) << "netype " << z;
    EXPECT_EQ(ntype2gtype[netype_ntypes[z].second], netype2gtype[z]) << "netype " << z;
  }
}

TEST(Catalogue, NamesAsWritten) {
  EXPECT_STREQ(cnames[0], "P3_A [end]");
  EXPECT_STREQ(cnames[6], "CLAW_B [center]");
  EXPECT_STREQ(cnames[11], "DIAM_A [deg2]");
  EXPECT_STREQ(kShapes[14].name, "C5");
  // Names of the X kind count from 1 (index 10 is X11), so index 14 would be X15, but it goes by
  // C5 and X15 must not appear.
  for (const Shape& s : kShapes) EXPECT_STRNE(s.name, "X15");
}

TEST(Catalogue, ShapeDegreesMatchTheOrbitOrder) {
  // Node degree inside the shape is constant on an orbit (a necessary symmetry condition).
  for (int g = 0; g < kNumGraphlets; ++g) {
    const Adj adj = shape_adjacency(g);
    std::array<int, kNumNodeOrbits> degree_of;
    // -1 marks an orbit with no node seen yet. Its first node sets the degree through the
    // reference below, and later nodes of the orbit must match it.
    degree_of.fill(-1);
    for (int i = 1; i <= kShapes[g].nodes; ++i) {
      const int deg = std::accumulate(adj[i - 1].begin(), adj[i - 1].end(), 0);
      int& seen = degree_of[shape_node_ntype(g, i)];
      if (seen == -1) seen = deg;
      EXPECT_EQ(seen, deg) << kShapes[g].name << " node " << i;
    }
  }
}

// Node keys of the nodes of a shape: local degree plus the neighbours' local degrees.
std::array<int, 5> node_keys(const Adj& adj, int k) {
  // In a path of three nodes the degrees are 1, 2, 1, so an end gets 1 + 2 = 3 and the middle 2 +
  // 1 + 1 = 4. Entries from k on stay 0.
  std::array<int, 5> deg{}, key{};
  for (int i = 0; i < k; ++i) deg[i] = std::accumulate(adj[i].begin(), adj[i].end(), 0);
  for (int i = 0; i < k; ++i) {
    key[i] = deg[i];
    for (int j = 0; j < k; ++j)
      if (adj[i][j]) key[i] += deg[j];
  }
  return key;
}

// The table has one entry per graphlet and key, so this can pass only if nodes of different orbits
// in one shape have different keys.
TEST(FiveNodeTables, NtableGivesEveryShapeNodeItsOrbit) {
  for (int g = 0; g < kNumGraphlets; ++g) {
    const int k = kShapes[g].nodes;
    const std::array<int, 5> key = node_keys(shape_adjacency(g), k);
    for (int i = 0; i < k; ++i)
      EXPECT_EQ(ntable[g][key[i]], shape_node_ntype(g, i + 1)) << kShapes[g].name << " " << i;
  }
}

// Every spanning path of every five-node shape, walked as positions a..e, is classified as the
// shape itself, and its pairs get the orbits of their node orbits.
TEST(FiveNodeTables, EverySpanningPathClassifiesItsShape) {
  const PairTables tables = build_pair_tables();
  std::set<int> seen_gtypes;
  for (int g = kFirstFiveNodeGtype; g < kNumGraphlets; ++g) {
    const Adj adj = shape_adjacency(g);
    const std::array<int, 5> key = node_keys(adj, 5);
    int degree_sum = 0;
    int key_bits = 0;
    // Both sums run over all five nodes and so do not depend on the order of a walk. A five-node
    // cycle has degree sum 10 and five keys of 6, each giving 6 & 3 = 2, so key_bits is 10.
    for (int i = 0; i < 5; ++i) {
      degree_sum += std::accumulate(adj[i].begin(), adj[i].end(), 0);
      key_bits += key[i] & 3;
    }
    // next_permutation must start from the sorted order to reach all 120 orders.
    std::array<int, 5> perm = {0, 1, 2, 3, 4};
    int paths = 0;
    do {
      bool path = true;
      for (int i = 0; i + 1 < 5; ++i) path = path && adj[perm[i]][perm[i + 1]];
      // In a do-while, continue jumps to the condition, so the next permutation is still taken.
      if (!path) continue;
      ++paths;
      // Between the paths of one shape only the last argument changes, the key of the node the
      // walk starts from.
      EXPECT_EQ(five_node_gtype(key_bits, degree_sum, key[perm[0]]), g) << kShapes[g].name;
    } while (std::next_permutation(perm.begin(), perm.end()));
    if (paths > 0) {
      seen_gtypes.insert(g);
      // A path and its reverse are separate permutations, so overcount has to include both
      // directions: 2 for a plain five-node path, 10 for a five-node cycle.
      EXPECT_EQ(paths, overcount[g]) << kShapes[g].name;
      for (int i = 0; i < 5; ++i) {
        // Both orders of each pair are looked up, so the tables must answer whichever node orbit
        // comes first.
        for (int j = 0; j < 5; ++j) {
          if (i == j) continue;
          const int ti = shape_node_ntype(g, i + 1), tj = shape_node_ntype(g, j + 1);
          const int orbit = adj[i][j] ? tables.ntypes2etype[ti][tj] : tables.ntypes2netype[ti][tj];
          // ASSERT rather than EXPECT: it leaves the test before -1 could be used as an index
          // below.
          ASSERT_NE(orbit, -1) << kShapes[g].name << " pair " << i << "," << j;
          EXPECT_EQ(adj[i][j] ? etype2gtype[orbit] : netype2gtype[orbit], g);
        }
      }
    }
  }
  // X10, X11 and X14 have no spanning path; the other 18 do.
  EXPECT_EQ(seen_gtypes.size(), 18u);
  // The set holds indices from 0, one less than the number in the name.
  EXPECT_FALSE(seen_gtypes.count(9) || seen_gtypes.count(10) || seen_gtypes.count(13));
}

TEST(FiveNodeTables, PairTablesAfterTheBuild) {
  const PairTables t = build_pair_tables();
  EXPECT_EQ(t.ntypes2etype[29][28], 23);
  EXPECT_EQ(t.ntypes2etype[28][29], 23);
  EXPECT_EQ(t.ntypes2netype[14][14], 7);
  EXPECT_EQ(t.ntypes2netype[14][15], 8);
  EXPECT_EQ(t.ntypes2netype[15][14], 8);
  EXPECT_EQ(t.ntypes2etype[42][42], 36);
  EXPECT_EQ(t.ntypes2netype[42][42], 32);
  std::set<int> etypes, netypes;
  for (int i = 0; i < kNumNodeOrbits; ++i) {
    for (int j = 0; j < kNumNodeOrbits; ++j) {
      EXPECT_EQ(t.ntypes2etype[i][j], t.ntypes2etype[j][i]);
      EXPECT_EQ(t.ntypes2netype[i][j], t.ntypes2netype[j][i]);
      // Node orbits 0 to 13 belong to the three- and four-node graphlets, which these tables leave
      // at -1.
      if (i < 14 || j < 14) {
        EXPECT_EQ(t.ntypes2etype[i][j], -1);
        EXPECT_EQ(t.ntypes2netype[i][j], -1);
      }
      if (t.ntypes2etype[i][j] != -1) etypes.insert(t.ntypes2etype[i][j]);
      if (t.ntypes2netype[i][j] != -1) netypes.insert(t.ntypes2netype[i][j]);
    }
  }
  // Exactly the five-node orbits, each once.
  EXPECT_EQ(etypes.size(), static_cast<std::size_t>(kNumEdgeOrbits - kFirstFiveNodeEtype));
  // A std::set is sorted, so begin() is the smallest id. With the size checked above, the ids run
  // without a gap from the first five-node orbit, provided none lies past the last one.
  EXPECT_EQ(*etypes.begin(), kFirstFiveNodeEtype);
  EXPECT_EQ(netypes.size(), static_cast<std::size_t>(kNumNonEdgeOrbits - kFirstFiveNodeNetype));
  EXPECT_EQ(*netypes.begin(), kFirstFiveNodeNetype);
}

}  // namespace
}  // namespace orbtally
