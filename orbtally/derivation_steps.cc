#include <array>
#include <stdexcept>
#include <string>

#include "catalogue.h"
#include "derivation_coefficients.h"
#include "derivations.h"
#include "rooted_shapes.h"

namespace orbtally {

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

}  // namespace orbtally
