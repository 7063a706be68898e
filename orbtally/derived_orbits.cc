#include "derived_orbits.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "catalogue.h"
#include "count_range.h"
#include "errors.h"
#include "parallel.h"

namespace orbtally {
namespace {

// One graphlet's shape as an adjacency matrix, nodes 0..k-1.
struct Small {
  int k = 0;
  bool adj[5][5] = {};
};

Small shape_of(int g) {
  Small s;
  s.k = kShapes[g].nodes;
  for (int i = 0; i < kShapes[g].num_edges; ++i) {
    const int x = kShapes[g].edges[i].first - 1, y = kShapes[g].edges[i].second - 1;
    s.adj[x][y] = s.adj[y][x] = true;
  }
  return s;
}

// The class of the subgraph of `s` on `nodes` (in that order; gtype -1 when not connected).
const PatternClass& classify(const PatternTables& t, const Small& s,
                             const std::vector<int>& nodes) {
  int pattern = 0;
  for (int p = 1; p < static_cast<int>(nodes.size()); ++p)
    for (int q = 0; q < p; ++q)
      if (s.adj[nodes[p]][nodes[q]]) pattern |= 1 << pattern_pair(p, q);
  return t.of(static_cast<int>(nodes.size()), pattern);
}

std::vector<int> all_but(const Small& s, int gone) {
  std::vector<int> out;
  for (int i = 0; i < s.k; ++i)
    if (i != gone) out.push_back(i);
  return out;
}

// Position of node x in `nodes`.
int at(const std::vector<int>& nodes, int x) {
  return static_cast<int>(std::find(nodes.begin(), nodes.end(), x) - nodes.begin());
}

// The node orbit of x within the shape without `gone`, or -1 when that is not connected.
int ntype_without(const PatternTables& t, const Small& s, int gone, int x) {
  const std::vector<int> rest = all_but(s, gone);
  const PatternClass& c = classify(t, s, rest);
  return c.gtype < 0 ? -1 : c.ntype[at(rest, x)];
}

// The shapes of three to five nodes whose copies are summed by `Source::kCopies`, rooted at
// node 0 (node sums) or at the edge 0-1 (edge sums). Each copy is a set of edges of the graph,
// not necessarily an induced subgraph. The pass over the walks of length two around each node
// (`WalkCounter`) counts the five-node cycles and paths; the pass over the triangles at each node
// (`CopyCounter`) counts the rest from degrees, triangle counts and four-cycle counts.
struct RootedShape {
  int nodes;
  int num_edges;
  std::array<std::pair<int, int>, 6> edges;
};

enum NodeShape {
  kStarCentreThree,  // three neighbours of the root
  kStarLeafThree,    // a neighbour of the root with two further neighbours
  kStarCentreFour,   // four neighbours of the root
  kFiveCycleAt,      // a five-node cycle through the root
  kFivePathMiddle,   // a path of four edges with the root in the middle
  kTriangleAt,       // a triangle at the root
  kWedgeCentre,      // two neighbours of the root
  kPathOfTwo,        // a path of two edges from the root
  kPawCentreCopy,    // a triangle at the root and a further neighbour of the root
  kPawPetalCopy,     // a triangle at the root and a further neighbour of another of its nodes
  kPawStemCopy,      // a neighbour of the root in a triangle without the root
  kPathSecond,       // a path of three edges with the root second
  kPathEnd,          // a path of three edges from the root
  kBowtieCentre,     // two triangles that share only the root
  kBowtieLeaf,       // a triangle at the root and another at one of its other nodes
  kHouseApex,        // a triangle at the root whose opposite edge lies on a four-cycle
  kBullApex,         // a triangle at the root with a pendant at each other node
  kBesideCherry,     // a triangle at the root with two pendants at one other node
  kBesideTail,       // a triangle at the root with a path of two at one other node
  kWithTail,         // a triangle at the root with a path of two at the root
  kNumNodeShapes
};

enum EdgeShape {
  kStarEdgeThree,       // an end of the root edge with two further neighbours
  kStarEdgeFour,        // an end of the root edge with three further neighbours
  kFiveCycleOn,         // a five-node cycle along the root edge
  kFivePathMiddleEdge,  // a path of four edges with the root edge one of its two middle edges
  kTriangleOn,          // a triangle on the root edge
  kPathOfTwoEdge,       // a path of two edges through the root edge
  kPawPetalEdgeCopy,    // a triangle on the root edge and a further neighbour of one end
  kPawRimCopy,          // a triangle on the root edge and a further neighbour of its third node
  kPawStemEdgeCopy,     // a triangle at one end of the root edge without the other end
  kPathMiddleEdge,      // a path of three edges with the root edge in the middle
  kPathEndEdge,         // a path of three edges with the root edge at one end
  kBowtieSpoke,         // two triangles that share one end of the root edge only
  kBowtieRim,           // a triangle on the root edge and another at its third node
  kHouseRoof,           // a triangle on the root edge whose edge from one end to the third node
                        // lies on a four-cycle
  kCherryBase,          // a triangle on the root edge with two pendants at the third node
  kBullBase,            // a triangle on the root edge with a pendant at each end
  kTailSide,            // a triangle on the root edge with a path of two at one end
  kTailOpposite,        // a triangle on the root edge with a path of two at the third node
  kNumEdgeShapes
};

// clang-format off
constexpr std::array<RootedShape, kNumNodeShapes> kNodeShapes = {{
    {4, 3, {{{0, 1}, {0, 2}, {0, 3}}}},
    {4, 3, {{{0, 1}, {1, 2}, {1, 3}}}},
    {5, 4, {{{0, 1}, {0, 2}, {0, 3}, {0, 4}}}},
    {5, 5, {{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}}},
    {5, 4, {{{0, 1}, {1, 2}, {0, 3}, {3, 4}}}},
    {3, 3, {{{0, 1}, {0, 2}, {1, 2}}}},
    {3, 2, {{{0, 1}, {0, 2}}}},
    {3, 2, {{{0, 1}, {1, 2}}}},
    {4, 4, {{{0, 1}, {0, 2}, {1, 2}, {0, 3}}}},
    {4, 4, {{{0, 1}, {0, 2}, {1, 2}, {1, 3}}}},
    {4, 4, {{{0, 1}, {1, 2}, {1, 3}, {2, 3}}}},
    {4, 3, {{{0, 1}, {0, 2}, {1, 3}}}},
    {4, 3, {{{0, 1}, {1, 2}, {2, 3}}}},
    {5, 6, {{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {0, 4}, {3, 4}}}},
    {5, 6, {{{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {3, 4}}}},
    {5, 6, {{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {3, 4}, {4, 2}}}},
    {5, 5, {{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 4}}}},
    {5, 5, {{{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}}}},
    {5, 5, {{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {3, 4}}}},
    {5, 5, {{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {3, 4}}}},
}};
constexpr std::array<RootedShape, kNumEdgeShapes> kEdgeShapes = {{
    {4, 3, {{{0, 1}, {0, 2}, {0, 3}}}},
    {5, 4, {{{0, 1}, {0, 2}, {0, 3}, {0, 4}}}},
    {5, 5, {{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}}},
    {5, 4, {{{0, 1}, {0, 2}, {1, 3}, {3, 4}}}},
    {3, 3, {{{0, 1}, {0, 2}, {1, 2}}}},
    {3, 2, {{{0, 1}, {1, 2}}}},
    {4, 4, {{{0, 1}, {0, 2}, {1, 2}, {1, 3}}}},
    {4, 4, {{{0, 1}, {0, 2}, {1, 2}, {2, 3}}}},
    {4, 4, {{{0, 1}, {1, 2}, {1, 3}, {2, 3}}}},
    {4, 3, {{{0, 1}, {0, 2}, {1, 3}}}},
    {4, 3, {{{0, 1}, {1, 2}, {2, 3}}}},
    {5, 6, {{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {1, 4}, {3, 4}}}},
    {5, 6, {{{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {3, 4}}}},
    {5, 6, {{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {3, 4}, {4, 2}}}},
    {5, 5, {{{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}}}},
    {5, 5, {{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 4}}}},
    {5, 5, {{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {3, 4}}}},
    {5, 5, {{{0, 1}, {0, 2}, {1, 2}, {2, 3}, {3, 4}}}},
}};
// clang-format on

// Maps of the shape's nodes onto those of `host` (of as many nodes) that carry every shape edge
// onto a host edge and the shape's root (node 0, or the edge 0-1 either way round when j >= 0)
// onto i (or i-j).
int embeddings(const RootedShape& shape, const Small& host, int i, int j) {
  // p[x]: the host node of shape node x; the root's images are fixed, the rest run through
  // every order.
  const int fixed = j < 0 ? 1 : 2;
  int count = 0;
  for (int turn = 0; turn < fixed; ++turn) {
    std::array<int, 5> p{};
    p[0] = turn == 0 ? i : j;
    if (j >= 0) p[1] = turn == 0 ? j : i;
    int next = fixed;
    for (int x = 0; x < host.k; ++x)
      if (x != i && x != j) p[next++] = x;
    do {
      bool all = true;
      for (int k = 0; k < shape.num_edges && all; ++k)
        all = host.adj[p[shape.edges[k].first]][p[shape.edges[k].second]];
      count += all;
    } while (std::next_permutation(p.begin() + fixed, p.begin() + host.k));
  }
  return count;
}

// Copies of the shape in `s` rooted at node i (j < 0) or at the edge i-j: embeddings up to the
// shape's own symmetries that keep its root. None in a graphlet of another size.
int rooted_copies(const RootedShape& shape, const Small& s, int i, int j) {
  if (s.k != shape.nodes) return 0;
  Small own;
  own.k = shape.nodes;
  for (int k = 0; k < shape.num_edges; ++k) {
    const auto [x, y] = shape.edges[k];
    own.adj[x][y] = own.adj[y][x] = true;
  }
  const int symmetries = embeddings(shape, own, 0, j < 0 ? -1 : 1);
  const int maps = embeddings(shape, s, i, j);
  if (maps % symmetries != 0) throw std::logic_error("derived orbits: shape symmetries");
  return maps / symmetries;
}

// The multiple of each orbit's count in one source's sum, by orbit; -1 where no graphlet has
// been seen yet.
std::vector<int> coefficients(const PatternTables& t, bool edge, Source source, int from) {
  std::vector<int> coef(edge ? kNumEdgeOrbits : kNumNodeOrbits, -1);
  auto put = [&](int orbit, int value) {
    if (coef[orbit] >= 0 && coef[orbit] != value)
      throw std::logic_error("derived orbit " + std::to_string(orbit) + ": two coefficients");
    coef[orbit] = value;
  };
  for (int g = 0; g < kNumGraphlets; ++g) {
    const Small s = shape_of(g);
    if (s.k < 4 && source != Source::kCopies) continue;  // no other sum counts three-node sets
    const PatternClass& whole = classify(t, s, all_but(s, -1));
    for (int i = 0; i < s.k; ++i) {
      if (!edge) {
        int c = 0;
        if (source == Source::kNeighbours) {
          for (int a = 0; a < s.k; ++a) {
            if (!s.adj[i][a]) continue;
            c += s.k == 4 ? whole.ntype[a] == from : ntype_without(t, s, i, a) == from;
          }
        } else if (s.k == 5 && source == Source::kOwnNeighbours) {
          for (int a = 0; a < s.k; ++a) c += s.adj[i][a] && ntype_without(t, s, a, i) == from;
        } else if (source == Source::kCopies) {
          c = rooted_copies(kNodeShapes[from], s, i, -1);
        }
        put(whole.ntype[i], c);
        continue;
      }
      for (int j = i + 1; j < s.k; ++j) {
        if (!s.adj[i][j]) continue;
        int c = 0;
        if (source == Source::kEnds) {
          if (s.k == 4) {
            c = (whole.ntype[i] == from) + (whole.ntype[j] == from);
          } else {
            c = (ntype_without(t, s, j, i) == from) + (ntype_without(t, s, i, j) == from);
          }
        } else if (s.k == 5 && source == Source::kEdgeNeighbours) {
          for (int a = 0; a < s.k; ++a) {
            if (a == i || a == j) continue;
            const std::vector<int> rest = all_but(s, a);
            const PatternClass& c4 = classify(t, s, rest);
            if (c4.gtype < 0) continue;
            const int pi = at(rest, i), pj = at(rest, j);
            const int orbit = c4.orbit[pattern_pair(std::max(pi, pj), std::min(pi, pj))];
            if (orbit == from) c += s.adj[a][i] + s.adj[a][j];
          }
        } else if (source == Source::kCopies) {
          c = rooted_copies(kEdgeShapes[from], s, i, j);
        }
        put(whole.orbit[pattern_pair(j, i)], c);
      }
    }
  }
  for (int& c : coef) c = std::max(c, 0);  // orbits of three-node graphlets
  return coef;
}

// Neighbours inside its graphlet of a node of ntype j.
int inside_degree(int j) {
  const int g = ntype2gtype[j];
  const Small s = shape_of(g);
  for (int i = 0; i < s.k; ++i) {
    if (shape_node_ntype(g, i + 1) != j) continue;
    return static_cast<int>(std::count(s.adj[i], s.adj[i] + s.k, true));
  }
  return 0;
}

}  // namespace

std::vector<Derivation> build_derivations(const PatternTables& tables) {
  // Orbit numbers, checked against the catalogue below.
  constexpr int kP4End = 3, kP4Mid = 4, kClawLeaf = 5, kClawCentre = 6, kC4 = 7, kPawStem = 8,
                kPawPetal = 9, kPawCentre = 10, kDiamSide = 11, kDiamMiddle = 12, kK4 = 13;
  constexpr int kP4MiddleEdge = 3, kPawStemEdge = 6, kPawRimEdge = 7, kPawPetalEdge = 8;
  struct Step {
    bool edge;
    int target;
    Source source;
    int from;
  };
  using enum Source;
  // Each step's sum sees its target and, beyond it, only orbits solved before it or counted.
  constexpr std::array<Step, 69> kSteps = {{
      {false, 2, kCopies, kTriangleAt},            // C3
      {false, 1, kCopies, kWedgeCentre},           // P3 middle
      {false, 0, kCopies, kPathOfTwo},             // P3 ends
      {false, 10, kCopies, kPawCentreCopy},        // paw centre
      {false, 9, kCopies, kPawPetalCopy},          // paw petals
      {false, 8, kCopies, kPawStemCopy},           // paw stem
      {false, 4, kCopies, kPathSecond},            // P4 middle
      {false, 3, kCopies, kPathEnd},               // P4 ends
      {false, 6, kCopies, kStarCentreThree},       // CLAW centre
      {false, 5, kCopies, kStarLeafThree},         // CLAW leaves
      {false, 23, kNeighbours, kPawPetal},         // X12 pendants
      {false, 44, kNeighbours, kDiamSide},         // X19 pendant
      {false, 38, kNeighbours, kDiamMiddle},       // X17 pendant
      {false, 55, kNeighbours, kK4},               // X23 pendant
      {false, 25, kOwnNeighbours, kPawPetal},      // X12 triangle nodes with a pendant
      {false, 43, kCopies, kBowtieCentre},         // X18 centre
      {false, 42, kCopies, kBowtieLeaf},           // X18 others
      {false, 51, kCopies, kHouseApex},            // X21 roof apex
      {false, 24, kCopies, kBullApex},             // X12 triangle node without a pendant
      {false, 31, kCopies, kBesideCherry},         // X14 triangle nodes without pendants
      {false, 28, kCopies, kBesideTail},           // X13 triangle nodes without the tail
      {false, 29, kCopies, kWithTail},             // X13 triangle node with the tail
      {false, 33, kCopies, kFiveCycleAt},          // C5
      {false, 16, kCopies, kFivePathMiddle},       // P5 middle
      {false, 14, kNeighbours, kP4End},            // P5 end
      {false, 18, kNeighbours, kP4Mid},            // X10 short legs
      {false, 17, kNeighbours, kClawLeaf},         // X10 long leg, end
      {false, 21, kNeighbours, kClawCentre},       // X11 leaves
      {false, 34, kNeighbours, kC4},               // X16 pendant
      {false, 26, kNeighbours, kPawStem},          // X13 tail end
      {false, 30, kNeighbours, kPawCentre},        // X14 pendants
      {false, 15, kOwnNeighbours, kP4End},         // P5 second
      {false, 20, kOwnNeighbours, kP4Mid},         // X10 centre
      {false, 19, kOwnNeighbours, kClawLeaf},      // X10 long leg, middle
      {false, 27, kOwnNeighbours, kPawStem},       // X13 tail middle
      {false, 32, kOwnNeighbours, kPawCentre},     // X14 centre
      {false, 22, kCopies, kStarCentreFour},       // X11 centre
      {true, 1, kCopies, kTriangleOn},             // C3 edges
      {true, 0, kCopies, kPathOfTwoEdge},          // P3 edges
      {true, 8, kCopies, kPawPetalEdgeCopy},       // paw edges from the centre to the petals
      {true, 7, kCopies, kPawRimCopy},             // paw edge between the petals
      {true, 6, kCopies, kPawStemEdgeCopy},        // paw stem edge
      {true, 3, kCopies, kPathMiddleEdge},         // P4 middle edge
      {true, 2, kCopies, kPathEndEdge},            // P4 end edges
      {true, 4, kCopies, kStarEdgeThree},          // CLAW edges
      {true, 18, kEnds, kPawPetal},                // X12 pendant edges
      {true, 38, kEnds, kDiamSide},                // X19 pendant edge
      {true, 32, kEnds, kDiamMiddle},              // X17 pendant edge
      {true, 49, kEnds, kK4},                      // X23 pendant edge
      {true, 37, kCopies, kBowtieSpoke},           // X18 edges at the centre
      {true, 36, kCopies, kBowtieRim},             // X18 edges away from the centre
      {true, 45, kCopies, kHouseRoof},             // X21 roof edges
      {true, 27, kCopies, kCherryBase},            // X14 triangle edge away from the centre
      {true, 20, kCopies, kBullBase},              // X12 triangle edge between the pendants' nodes
      {true, 23, kCopies, kTailSide},              // X13 triangle edges at the tail
      {true, 24, kCopies, kTailOpposite},          // X13 triangle edge away from the tail
      {true, 28, kCopies, kFiveCycleOn},           // C5
      {true, 12, kEnds, kP4End},                   // P5 end edges
      {true, 14, kEnds, kClawLeaf},                // X10 long leg, end edge
      {true, 29, kEnds, kC4},                      // X16 pendant edge
      {true, 21, kEnds, kPawStem},                 // X13 tail end edge
      {true, 25, kEnds, kPawCentre},               // X14 pendant edges
      {true, 22, kEdgeNeighbours, kPawStemEdge},   // X13 tail edge at the triangle
      {true, 19, kEdgeNeighbours, kPawRimEdge},    // X12 triangle edges at the bare node
      {true, 26, kEdgeNeighbours, kPawPetalEdge},  // X14 triangle edges at the centre
      {true, 17, kCopies, kStarEdgeFour},          // X11 edges
      {true, 13, kCopies, kFivePathMiddleEdge},    // P5 middle edges
      {true, 15, kEnds, kP4Mid},                   // X10 short legs
      {true, 16, kEdgeNeighbours, kP4MiddleEdge},  // X10 long leg, centre edge
  }};
  const std::array<std::pair<int, const char*>, 11> kNames = {{{kP4End, "P4_A [end]"},
                                                               {kP4Mid, "P4_B [mid]"},
                                                               {kClawLeaf, "CLAW_A [outer]"},
                                                               {kClawCentre, "CLAW_B [center]"},
                                                               {kC4, "C4_A"},
                                                               {kPawStem, "FLOW_A [stem]"},
                                                               {kPawPetal, "FLOW_B [petals]"},
                                                               {kPawCentre, "FLOW_C [center]"},
                                                               {kDiamSide, "DIAM_A [deg2]"},
                                                               {kDiamMiddle, "DIAM_B [deg3]"},
                                                               {kK4, "K4_A"}}};
  for (const auto& [j, name] : kNames)
    if (std::string(cnames[j]) != name)
      throw std::logic_error("derived orbits: catalogue numbering changed");
  if (ntype2gtype[6] != kStarFour || ntype2gtype[22] != kStarFive || etype2gtype[4] != kStarFour ||
      etype2gtype[17] != kStarFive || etype_ntypes[kP4MiddleEdge] != NtypePair{kP4Mid, kP4Mid} ||
      etype_ntypes[kPawStemEdge] != NtypePair{kPawStem, kPawCentre} ||
      etype_ntypes[kPawRimEdge] != NtypePair{kPawPetal, kPawPetal} ||
      etype_ntypes[kPawPetalEdge] != NtypePair{kPawPetal, kPawCentre})
    throw std::logic_error("derived orbits: catalogue numbering changed");

  std::vector<Derivation> out;
  std::vector<bool> node_known(kNumNodeOrbits, true), edge_known(kNumEdgeOrbits, true);
  for (const Step& s : kSteps) (s.edge ? edge_known : node_known)[s.target] = false;
  // Derived must be exactly the orbits of the three-node graphlets, those of the four-node
  // graphlets that the engine leaves unrecorded and the five-node orbits without credits.
  auto counted = [&](int g, int credit) {
    const int k = kShapes[g].nodes;
    return k == 4 ? tables.attached[g] : k == 5 && credit != 0;
  };
  for (int j = 0; j < kNumNodeOrbits; ++j)
    if (counted(ntype2gtype[j], tables.node_credit[j]) != node_known[j])
      throw std::logic_error("derived orbits: node orbit " + std::to_string(j));
  for (int y = 0; y < kNumEdgeOrbits; ++y)
    if (counted(etype2gtype[y], tables.edge_credit[y]) != edge_known[y])
      throw std::logic_error("derived orbits: edge orbit " + std::to_string(y));
  for (const Step& s : kSteps) {
    Derivation d;
    d.edge = s.edge;
    d.target = s.target;
    d.source = s.source;
    d.from = s.from;
    d.internal = 0;
    if (s.source == Source::kOwnNeighbours) d.internal = inside_degree(s.from);
    if (s.source == Source::kEdgeNeighbours)
      d.internal =
          inside_degree(etype_ntypes[s.from].first) + inside_degree(etype_ntypes[s.from].second);
    d.coef = coefficients(tables, s.edge, s.source, s.from);
    for (int j = 0; j < static_cast<int>(d.coef.size()); ++j)
      if (j != s.target && d.coef[j] != 0) d.others.emplace_back(j, d.coef[j]);
    std::vector<bool>& known = s.edge ? edge_known : node_known;
    for (int j = 0; j < static_cast<int>(d.coef.size()); ++j)
      if (j != s.target && d.coef[j] != 0 && !known[j])
        throw std::logic_error("derived orbit " + std::to_string(s.target) + " needs " +
                               std::to_string(j));
    if (d.coef[s.target] == 0)
      throw std::logic_error("derived orbit " + std::to_string(s.target) + " not in its sum");
    known[s.target] = true;
    out.push_back(std::move(d));
  }
  return out;
}

namespace {

// The sums below are formed in U, uint64_t or UWide, modulo its range: every sum is the count
// of a set of copies, so it ends up exact whenever that count is below 2^(bits - 1).
// `derive_orbits` takes uint64_t only where no such count can reach 2^63.

// C(d, k) modulo the range of U, for k <= 4 and d below 2^31.
template <typename U>
U choose(U d, int k) {
  if (d < static_cast<U>(k)) return 0;
  UWide product = 1;
  for (int i = 0; i < k; ++i) product *= static_cast<UWide>(d - static_cast<U>(i));
  for (int i = 2; i <= k; ++i) product /= static_cast<UWide>(i);
  return static_cast<U>(product);
}

// The sums of `Source::kCopies`, by shape and by node or edge.
template <typename U>
struct CopySums {
  std::array<std::vector<U>, kNumNodeShapes> node;
  std::array<std::vector<U>, kNumEdgeShapes> edge;  // empty without edges
};

// What the walk pass leaves for the triangle pass, by edge: the non-induced four-cycles through
// it, and the paths of four edges with it in the middle counted from its upper end (those from
// its lower end go straight into the copy sums).
template <typename U>
struct WalkSums {
  std::vector<U> squares;
  std::vector<U> upper_middles;  // empty without edges
};

//   u = the node of the pass; P2[b] = walks u-a-b (b != u), R[c] = sum of P2 over c's neighbours
//
// Cycles through u: ordered (b, c) joined, weighted P2[b] P2[c], counts u-a-b-c-d-u twice, less
// the tuples with a = d (a triangle at a), a = c or b = d (a triangle on an edge at u), plus
// those with both (a triangle at u). Cycles through uv: u-a-b-c-v from R over v's neighbours,
// less a = v, b = v and a = c, plus b = v with a = c. Paths e1-y-u-y'-e2 with u in the middle:
// pairs of u's neighbours times their other neighbours, less those where a pendant is the other
// neighbour (joined neighbours) or the two pendants meet (pairs with a common neighbour). Paths
// e1-v-u-y'-e2 with the middle edge uv oriented u-middle: the same, with y = v fixed.
template <typename U>
class WalkCounter {
 public:
  WalkCounter(const FastGraph& g, const std::vector<U>& tri_node, CopySums<U>& copies,
              WalkSums<U>& out)
      : g_(g),
        tri_(tri_node),
        copies_(copies),
        out_(out),
        p2_(static_cast<std::size_t>(g.n), 0),
        r_(static_cast<std::size_t>(g.n), 0),
        mark_(static_cast<std::size_t>(g.n), -1) {}

  void root(NodeId u) {
    // A node with one neighbour lies on no cycle and in the middle of no path, and its edge on
    // no four-cycle: every sum it would write stays zero.
    if (g_.degree(u) < 2) return;
    touched_.clear();
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a)
      for (const NodeId* b = g_.begin(*a); b != g_.end(*a); ++b)
        if (*b != u && p2_[*b]++ == 0) touched_.push_back(*b);
    for (NodeId b : touched_) fill_r(b);
    const U s = node_sums(u);
    if (!out_.upper_middles.empty()) edge_sums(u, s);
    squares(u);
    for (NodeId b : touched_) p2_[b] = 0;
  }

  // What a part of the nodes first..last-1 reads from a node u outside it: the four-cycles
  // through u's edges to larger nodes, and u's side of the path middles of its edges to smaller
  // nodes inside the part. Only the walks of length two from u are needed.
  void root_near(NodeId u, NodeId first, NodeId last) {
    if (g_.degree(u) < 2) return;
    touched_.clear();
    U s = 0;
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) {
      mark_[*a] = u;
      s += static_cast<U>(g_.degree(*a)) - 1;
      for (const NodeId* b = g_.begin(*a); b != g_.end(*a); ++b)
        if (*b != u && p2_[*b]++ == 0) touched_.push_back(*b);
    }
    if (!out_.upper_middles.empty()) {
      for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
        const NodeId v = g_.neighbors[i];
        if (v > u || v < first || v >= last) continue;
        const std::uint32_t e = g_.edge_of[i];
        const U dv = static_cast<U>(g_.degree(v));
        const U t = static_cast<U>(g_.triangles[e]);
        U tw = 0;
        for (const NodeId* c = g_.begin(v); c != g_.end(v); ++c)
          if (*c != u && mark_[*c] == u) tw += static_cast<U>(g_.degree(*c));
        fill_r(v);
        out_.upper_middles[e] =
            (dv - 1) * (s - (dv - 1)) - (tw + t * dv - 3 * t) - (r_[v] - (dv - 1));
      }
    }
    squares(u);
    for (NodeId b : touched_) p2_[b] = 0;
  }

 private:
  void fill_r(NodeId b) {
    U sum = 0;
    for (const NodeId* c = g_.begin(b); c != g_.end(b); ++c) sum += p2_[*c];
    r_[b] = sum;
  }

  // Fills u's cycles and path middles; returns the sum over u's neighbours a of d_a - 1.
  U node_sums(NodeId u) {
    U w = 0, pairs = 0;
    for (NodeId b : touched_) {
      w += p2_[b] * r_[b];
      pairs += p2_[b] * (p2_[b] - 1) / 2;
    }
    U s = 0, sq = 0, ta = 0, ct = 0, cd = 0;
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId a = g_.neighbors[i];
      const U da = static_cast<U>(g_.degree(a));
      const U t = static_cast<U>(g_.triangles[g_.edge_of[i]]);
      s += da - 1;
      sq += (da - 1) * (da - 1);
      ta += t * da;
      ct += tri_[a] - t;
      cd += (da - 1) * t;
    }
    copies_.node[kFiveCycleAt][u] = (w - 2 * ct - 2 * cd + 2 * tri_[u]) / 2;
    copies_.node[kFivePathMiddle][u] = (s * s - sq) / 2 - (ta - 3 * tri_[u]) - pairs;
    return s;
  }

  // Fills the cycles of u's edges to larger nodes and u's side of the path middles of its edges.
  void edge_sums(NodeId u, U s) {
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) {
      mark_[*a] = u;
      if (p2_[*a] == 0) fill_r(*a);  // not reached by the walks
    }
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId v = g_.neighbors[i];
      const std::uint32_t e = g_.edge_of[i];
      const U dv = static_cast<U>(g_.degree(v));
      const U t = static_cast<U>(g_.triangles[e]);
      U x = 0, tw = 0;
      for (const NodeId* c = g_.begin(v); c != g_.end(v); ++c) {
        if (*c == u) continue;
        x += r_[*c];
        if (mark_[*c] == u) tw += static_cast<U>(g_.degree(*c));
      }
      if (v > u)
        copies_.edge[kFiveCycleOn][e] = x - 2 * (tri_[v] - t) - t * (dv - 1) - (tw - t) + t;
      const U a = (dv - 1) * (s - (dv - 1));
      const U b = tw + t * dv - 3 * t;
      const U c = r_[v] - (dv - 1);
      (u < v ? copies_.edge[kFivePathMiddleEdge] : out_.upper_middles)[e] = a - b - c;
    }
  }

  // The four-cycles u-b-c-x-u through u's edges to larger nodes b: for each c, the common
  // neighbours x of u and c other than b.
  void squares(NodeId u) {
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId b = g_.neighbors[i];
      if (b < u) continue;
      U q = 0;
      for (const NodeId* c = g_.begin(b); c != g_.end(b); ++c)
        if (*c != u) q += p2_[*c] - 1;
      out_.squares[g_.edge_of[i]] = q;
    }
  }

  const FastGraph& g_;
  const std::vector<U>& tri_;
  CopySums<U>& copies_;
  WalkSums<U>& out_;
  std::vector<U> p2_, r_;
  std::vector<NodeId> mark_;
  std::vector<NodeId> touched_;
};

//   v = the node of the pass; {v, a, b} a triangle at v; d degrees, t triangles on an edge or at
//   a node, D the sum of a node's neighbours' degrees, q four-cycles through an edge
//
// Each shape's copies on one triangle are counted by choosing the other nodes and taking out the
// choices that reuse a node of the triangle or each other (all modulo 2^64; every sum is the
// count of a set of copies, so it ends up exact). The node sums of v take each triangle at v
// once; the edge sums of v's edges to larger nodes take each triangle on them once. Stars,
// wedges and short paths follow from degrees and neighbour-degree sums alone; the five-node
// cycles and paths come from the walk pass, which has written them already.
template <typename U>
class CopyCounter {
 public:
  CopyCounter(const FastGraph& g, const std::vector<U>& tri_node,
              const std::vector<U>& neighbour_degrees, const WalkSums<U>& walks, CopySums<U>& out)
      : g_(g),
        tv_(tri_node),
        dd_(neighbour_degrees),
        q_(walks.squares),
        upper_middles_(walks.upper_middles),
        out_(out),
        mark_(static_cast<std::size_t>(g.n), -1),
        edge_to_(static_cast<std::size_t>(g.n), 0) {}

  void root(NodeId v) {
    const bool edges = !out_.edge[0].empty();
    const U dv = d(v);
    U bowtie_pairs = 0;
    for (std::int64_t i = g_.offsets[v]; i < g_.offsets[v + 1]; ++i) {
      mark_[g_.neighbors[i]] = v;
      edge_to_[g_.neighbors[i]] = g_.edge_of[i];
      bowtie_pairs += choose2(t(g_.edge_of[i]));
    }
    std::array<U, kNumNodeShapes> n{};
    n[kStarCentreThree] = choose(dv, 3);
    n[kStarCentreFour] = choose(dv, 4);
    // Filled in by the walk pass.
    n[kFiveCycleAt] = out_.node[kFiveCycleAt][v];
    n[kFivePathMiddle] = out_.node[kFivePathMiddle][v];
    n[kTriangleAt] = tv_[v];
    n[kWedgeCentre] = choose2(dv);
    n[kPathOfTwo] = dd_[v] - dv;
    n[kPawCentreCopy] = tv_[v] * (dv - 2);
    n[kPathEnd] = 0 - 2 * tv_[v];
    n[kBowtieCentre] = choose2(tv_[v]) - bowtie_pairs;
    for (std::int64_t i = g_.offsets[v]; i < g_.offsets[v + 1]; ++i) {
      const NodeId a = g_.neighbors[i];
      const std::uint32_t va = g_.edge_of[i];
      const U da = d(a), tva = t(va);
      n[kStarLeafThree] += choose(da - 1, 2);
      n[kPawPetalCopy] += tva * (da - 2);
      n[kPawStemCopy] += tv_[a] - tva;
      n[kPathSecond] += (dv - 1) * (da - 1) - tva;
      n[kPathEnd] += dd_[a] - dv - da + 1;
      std::array<U, kNumEdgeShapes> e{};
      const bool own_edge = edges && a > v;
      if (own_edge) {
        e[kStarEdgeThree] = choose(dv - 1, 2) + choose(da - 1, 2);
        e[kStarEdgeFour] = choose(dv - 1, 3) + choose(da - 1, 3);
        e[kFiveCycleOn] = out_.edge[kFiveCycleOn][va];
        e[kFivePathMiddleEdge] = out_.edge[kFivePathMiddleEdge][va] + upper_middles_[va];
        e[kTriangleOn] = tva;
        e[kPathOfTwoEdge] = dv + da - 2;
        e[kPawPetalEdgeCopy] = tva * (dv + da - 4);
        e[kPawRimCopy] = 0 - 2 * tva;
        e[kPawStemEdgeCopy] = tv_[v] + tv_[a] - 2 * tva;
        e[kPathMiddleEdge] = (dv - 1) * (da - 1) - tva;
        e[kPathEndEdge] = (dd_[a] - dv - da + 1) + (dd_[v] - da - dv + 1) - 2 * tva;
      }
      // The triangles on v-a: none to look for when it has none.
      for (std::int64_t j = tva == 0 ? g_.offsets[a + 1] : g_.offsets[a]; j < g_.offsets[a + 1];
           ++j) {
        const NodeId b = g_.neighbors[j];
        if (mark_[b] != v) continue;
        const std::uint32_t ab = g_.edge_of[j], vb = edge_to_[b];
        const U db = d(b), tab = t(ab), tvb = t(vb);
        if (b > a) {
          n[kBowtieLeaf] += (tv_[a] - tva - tab + 1) + (tv_[b] - tvb - tab + 1);
          n[kHouseApex] += q_[ab] - tva - tvb + 2;
          n[kBullApex] += (da - 2) * (db - 2) - (tab - 1);
          n[kBesideCherry] += choose2(da - 2) + choose2(db - 2);
          n[kBesideTail] +=
              (dd_[a] - dv - db - da + 4 - tva - tab) + (dd_[b] - dv - da - db + 4 - tvb - tab);
          n[kWithTail] += dd_[v] - da - db - dv + 4 - tva - tvb;
        }
        if (!own_edge) continue;
        // The edge v-a with third node b.
        e[kPawRimCopy] += db;
        e[kBowtieSpoke] += (tv_[a] - tva - tab + 1) + (tv_[v] - tva - tvb + 1);
        e[kBowtieRim] += tv_[b] - tvb - tab + 1;
        e[kHouseRoof] += (q_[ab] - tva - tvb + 2) + (q_[vb] - tva - tab + 2);
        e[kCherryBase] += choose2(db - 2);
        e[kBullBase] += (dv - 2) * (da - 2) - (tva - 1);
        e[kTailSide] +=
            (dd_[v] - da - db - dv + 4 - tva - tvb) + (dd_[a] - dv - db - da + 4 - tva - tab);
        e[kTailOpposite] += dd_[b] - dv - da - db + 4 - tvb - tab;
      }
      if (own_edge)
        for (int k = 0; k < kNumEdgeShapes; ++k) out_.edge[k][va] = e[k];
    }
    for (int k = 0; k < kNumNodeShapes; ++k) out_.node[k][v] = n[k];
  }

 private:
  static U choose2(U x) { return static_cast<U>(static_cast<UWide>(x) * (x - 1) / 2); }
  U d(NodeId x) const { return static_cast<U>(g_.degree(x)); }
  U t(std::uint32_t e) const { return static_cast<U>(g_.triangles[e]); }

  const FastGraph& g_;
  const std::vector<U>& tv_;
  const std::vector<U>& dd_;
  const std::vector<U>& q_;
  const std::vector<U>& upper_middles_;
  CopySums<U>& out_;
  std::vector<NodeId> mark_;
  std::vector<std::uint32_t> edge_to_;
};

// The target's count from its sum: the other orbits' shares are known counts, subtracted
// modulo 2^64 so that large intermediate sums cannot overflow.
// The target's count from its sum: the other orbits' shares are known counts, subtracted
// modulo the range of U so that large intermediate sums cannot overflow. With UWide the count
// is checked against the range of a written count (`where` names it).
template <typename U>
Count solved(U sum, const Derivation& d, const Count* have, const CountOverflow& where) {
  for (const auto& [j, c] : d.others)
    sum -= static_cast<U>(c) * static_cast<U>(have[j]);
  const auto value = static_cast<std::conditional_t<sizeof(U) == sizeof(Count), Count, Wide>>(sum);
  const int own = d.coef[d.target];
  ORBTALLY_CHECK(value >= 0 && value % own == 0);
  if constexpr (sizeof(U) == sizeof(Count)) {
    return value / own;
  } else {
    return checked_count(value / own, where);
  }
}

// Below this degree every sum of `derive_orbits` counts fewer than 2^63 sets (each is at most
// 2^10 d^4 for a largest degree d), so 64 bits hold them all; above it they are formed in 128.
constexpr int kNarrowDegrees = 1 << 13;
// Degrees up to which 128 bits hold every sum.
constexpr int kWideDegrees = 1 << 29;

template <typename U>
void derive_in(const FastGraph& g, const std::vector<Derivation>& steps, FastStore& store,
               int threads, const SettleRange* part) {
  const bool edges = !store.ecount.empty();
  // The nodes solved here, and the edges whose smaller end they are.
  const NodeId first = part ? part->first : 0, last = part ? part->last : g.n;
  std::vector<U> tri_node(static_cast<std::size_t>(g.n), 0);
  for (NodeId v = 0; v < g.n; ++v) {
    U twice = 0;
    for (std::int64_t i = g.offsets[v]; i < g.offsets[v + 1]; ++i)
      twice += static_cast<U>(g.triangles[g.edge_of[i]]);
    tri_node[v] = twice / 2;
  }
  CopySums<U> copy_sums;
  for (auto& sum : copy_sums.node) sum.assign(static_cast<std::size_t>(g.n), 0);
  if (edges)
    for (auto& sum : copy_sums.edge) sum.assign(static_cast<std::size_t>(g.m), 0);
  {
    WalkSums<U> walk_sums;
    walk_sums.squares.assign(static_cast<std::size_t>(g.m), 0);
    if (edges) walk_sums.upper_middles.assign(static_cast<std::size_t>(g.m), 0);
    {
      std::vector<std::unique_ptr<WalkCounter<U>>> counters;
      for (int id = 0; id < threads; ++id)
        counters.push_back(std::make_unique<WalkCounter<U>>(g, tri_node, copy_sums, walk_sums));
      if (part) {
        // A part reads the walks of its own nodes and of their neighbours (the four-cycles of
        // the edges between its nodes' neighbours, the path middles of its edges seen from
        // their larger ends).
        std::vector<char> near(static_cast<std::size_t>(g.n), 0);
        for (NodeId v = first; v < last; ++v)
          for (const NodeId* a = g.begin(v); a != g.end(v); ++a)
            near[static_cast<std::size_t>(*a)] = 1;
        std::vector<NodeId> roots;
        for (NodeId u = 0; u < g.n; ++u)
          if ((u >= first && u < last) || near[static_cast<std::size_t>(u)]) roots.push_back(u);
        for_each_root_chunk(
            static_cast<NodeId>(roots.size()), threads, 16,
            [&](int id, NodeId begin, NodeId end) {
              for (NodeId i = begin; i < end; ++i) {
                const NodeId u = roots[static_cast<std::size_t>(i)];
                if (u >= first && u < last) {
                  counters[id]->root(u);
                } else {
                  counters[id]->root_near(u, first, last);
                }
              }
            },
            [](NodeId) {});
      } else {
        for_each_root_chunk(
            g.n, threads, 16,
            [&](int id, NodeId begin, NodeId end) {
              for (NodeId u = begin; u < end; ++u) counters[id]->root(u);
            },
            [](NodeId) {});
      }
    }
    // The triangle pass reads the four-cycles of every edge, so it starts after the walks.
    std::vector<U> neighbour_degrees(static_cast<std::size_t>(g.n), 0);
    for (NodeId v = 0; v < g.n; ++v)
      for (const NodeId* a = g.begin(v); a != g.end(v); ++a)
        neighbour_degrees[v] += static_cast<U>(g.degree(*a));
    std::vector<std::unique_ptr<CopyCounter<U>>> counters;
    for (int id = 0; id < threads; ++id)
      counters.push_back(
          std::make_unique<CopyCounter<U>>(g, tri_node, neighbour_degrees, walk_sums, copy_sums));
    for_each_root_chunk(
        last - first, threads, 16,
        [&](int id, NodeId begin, NodeId end) {
          for (NodeId v = first + begin; v < first + end; ++v) counters[id]->root(v);
        },
        [](NodeId) {});
  }

  auto solve_edge = [&](const Derivation& d, NodeId u, NodeId v, std::uint32_t e) {
    Count* row = store.edge_row(e);
    U sum = 0;
    switch (d.source) {
      case Source::kEnds:
        sum = static_cast<U>(store.node(u, d.from)) +
              static_cast<U>(store.node(v, d.from));
        break;
      case Source::kEdgeNeighbours:
        sum = static_cast<U>(row[d.from]) *
              static_cast<U>(g.degree(u) + g.degree(v) - d.internal);
        break;
      case Source::kCopies:
        sum = copy_sums.edge[d.from][e];
        break;
      default:
        ORBTALLY_CHECK(false);
    }
    row[d.target] = solved(sum, d, row, {CountOverflow::Kind::kEdge, d.target, u, v});
  };
  auto solve_node = [&](const Derivation& d, NodeId v) {
    Count* row = store.node_row(v);
    U sum = 0;
    switch (d.source) {
      case Source::kNeighbours:
        for (const NodeId* a = g.begin(v); a != g.end(v); ++a)
          sum += static_cast<U>(store.node(*a, d.from));
        break;
      case Source::kOwnNeighbours:
        sum = static_cast<U>(row[d.from]) *
              static_cast<U>(g.degree(v) - d.internal);
        break;
      case Source::kCopies:
        sum = copy_sums.node[d.from][v];
        break;
      default:
        ORBTALLY_CHECK(false);
    }
    row[d.target] = solved(sum, d, row, {CountOverflow::Kind::kNode, d.target, v});
  };

  // Each node's steps run in order on its own row. A step that reads its neighbours' counts
  // (kNeighbours) needs them solved for every node, so it opens a new round when the orbit it
  // reads was solved in the current one; the rounds run one after another, each over all nodes
  // on every thread. The edge steps read their own rows and the ends' node counts, all final by
  // then: one round, each edge on the worker of its smaller end.
  std::vector<std::vector<const Derivation*>> node_rounds(1);
  std::vector<const Derivation*> edge_steps;
  std::vector<bool> in_round(kNumNodeOrbits, false);
  for (const Derivation& d : steps) {
    if (d.edge) {
      if (edges) edge_steps.push_back(&d);
      continue;
    }
    if (d.source == Source::kNeighbours && in_round[d.from]) {
      node_rounds.emplace_back();
      std::fill(in_round.begin(), in_round.end(), false);
    }
    node_rounds.back().push_back(&d);
    in_round[d.target] = true;
  }
  for (const auto& round : node_rounds) {
    for_each_root_chunk(
        last - first, threads, 256,
        [&](int, NodeId begin, NodeId end) {
          for (NodeId v = first + begin; v < first + end; ++v)
            for (const Derivation* d : round) solve_node(*d, v);
        },
        [](NodeId) {});
    // The next round (and the edges) read the neighbours' counts of this one.
    if (part) part->share();
  }
  if (!edge_steps.empty()) {
    for_each_root_chunk(
        last - first, threads, 256,
        [&](int, NodeId begin, NodeId end) {
          for (NodeId u = first + begin; u < first + end; ++u) {
            for (std::int64_t i = g.offsets[u]; i < g.offsets[u + 1]; ++i) {
              const NodeId v = g.neighbors[i];
              if (v < u) continue;
              for (const Derivation* d : edge_steps) solve_edge(*d, u, v, g.edge_of[i]);
            }
          }
        },
        [](NodeId) {});
  }
  // The totals of the graphlets all of whose orbits are derived: over the nodes of one orbit.
  std::vector<bool> derived(kNumNodeOrbits, false);
  for (const Derivation& d : steps)
    if (!d.edge) derived[d.target] = true;
  std::array<bool, kNumGraphlets> summed{};
  std::array<Wide, kNumGraphlets> sums{};  // each below 2^94: every count is below 2^63
  for (int gt = 0; gt < kNumGraphlets; ++gt) {
    bool all = true;
    for (int j = 0; j < kNumNodeOrbits; ++j) all = all && (ntype2gtype[j] != gt || derived[j]);
    summed[gt] = all;
    if (!all) continue;
    const int j = first_ntype(gt);
    for (NodeId v = first; v < last; ++v) sums[gt] += store.node(v, j);
  }
  if (part) part->add_up(sums);
  for (int gt = 0; gt < kNumGraphlets; ++gt) {
    if (!summed[gt]) continue;
    const int j = first_ntype(gt);
    const Wide sum = sums[gt];
    ORBTALLY_CHECK(sum % klcount[j] == 0);
    store.gcount[gt] = checked_count(sum / klcount[j], {CountOverflow::Kind::kGraphlet, gt});
  }
}

}  // namespace

void derive_orbits(const FastGraph& g, const PatternTables& tables, FastStore& store, int threads,
                   const SettleRange* part) {
  static const std::vector<Derivation> steps = build_derivations(tables);
  int largest = 0;
  for (NodeId v = 0; v < g.n; ++v) largest = std::max(largest, g.degree(v));
  if (largest < kNarrowDegrees) {
    derive_in<std::uint64_t>(g, steps, store, threads, part);
    return;
  }
  if (largest >= kWideDegrees)
    throw RunError("Error: a node of degree " + std::to_string(largest) +
                       " is beyond the degrees whose counts can be formed exactly (below " +
                       std::to_string(kWideDegrees) + ")\n",
                   1);
  derive_in<UWide>(g, steps, store, threads, part);
}

}  // namespace orbtally
