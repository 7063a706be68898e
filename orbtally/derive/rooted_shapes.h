// Small rooted shapes whose copies in the graph the derived orbits are solved from.
#pragma once

#include <array>
#include <utility>

namespace orbtally {

// The shapes of three to five nodes whose copies are summed by `Source::kCopies`, rooted at
// node 0 (node sums) or at the edge 0-1 (edge sums). Each copy is a set of edges of the graph,
// not necessarily an induced subgraph. Their counts in a graph are formed in shape_sums.h.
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

}  // namespace orbtally
