#include <array>
#include <stdexcept>
#include <string>

#include "catalogue/catalogue.h"
#include "derive/derivation_coefficients.h"
#include "derive/derivations.h"
#include "derive/rooted_shapes.h"

namespace orbtally {

std::vector<Derivation> build_derivations(const PatternTables& tables) {
  struct Step {
    bool edge;
    int target;
    Source source;
    int from;
  };
  using enum Source;
  // Each step's sum sees its target and, beyond it, only orbits solved before it or counted.
  constexpr std::array<Step, 69> kSteps = {{
      {false, node_orbit::kC3_A, kCopies, kTriangleAt},               // C3
      {false, node_orbit::kP3_B, kCopies, kWedgeCentre},              // P3 middle
      {false, node_orbit::kP3_A, kCopies, kPathOfTwo},                // P3 ends
      {false, node_orbit::kFLOW_C, kCopies, kPawCentreCopy},          // paw centre
      {false, node_orbit::kFLOW_B, kCopies, kPawPetalCopy},           // paw petals
      {false, node_orbit::kFLOW_A, kCopies, kPawStemCopy},            // paw stem
      {false, node_orbit::kP4_B, kCopies, kPathSecond},               // P4 middle
      {false, node_orbit::kP4_A, kCopies, kPathEnd},                  // P4 ends
      {false, node_orbit::kCLAW_B, kCopies, kStarCentreThree},        // CLAW centre
      {false, node_orbit::kCLAW_A, kCopies, kStarLeafThree},          // CLAW leaves
      {false, node_orbit::kX12_A, kNeighbours, node_orbit::kFLOW_B},  // X12 pendants
      {false, node_orbit::kX19_A, kNeighbours, node_orbit::kDIAM_A},  // X19 pendant
      {false, node_orbit::kX17_A, kNeighbours, node_orbit::kDIAM_B},  // X17 pendant
      {false, node_orbit::kX23_A, kNeighbours, node_orbit::kK4_A},    // X23 pendant
      {false, node_orbit::kX12_C, kOwnNeighbours,
       node_orbit::kFLOW_B},                                 // X12 triangle nodes with a pendant
      {false, node_orbit::kX18_B, kCopies, kBowtieCentre},   // X18 centre
      {false, node_orbit::kX18_A, kCopies, kBowtieLeaf},     // X18 others
      {false, node_orbit::kX21_B, kCopies, kHouseApex},      // X21 roof apex
      {false, node_orbit::kX12_B, kCopies, kBullApex},       // X12 triangle node without a pendant
      {false, node_orbit::kX14_B, kCopies, kBesideCherry},   // X14 triangle nodes without pendants
      {false, node_orbit::kX13_C, kCopies, kBesideTail},     // X13 triangle nodes without the tail
      {false, node_orbit::kX13_D, kCopies, kWithTail},       // X13 triangle node with the tail
      {false, node_orbit::kC5_A, kCopies, kFiveCycleAt},     // C5
      {false, node_orbit::kP5_C, kCopies, kFivePathMiddle},  // P5 middle
      {false, node_orbit::kP5_A, kNeighbours, node_orbit::kP4_A},        // P5 end
      {false, node_orbit::kX10_B, kNeighbours, node_orbit::kP4_B},       // X10 short legs
      {false, node_orbit::kX10_A, kNeighbours, node_orbit::kCLAW_A},     // X10 long leg, end
      {false, node_orbit::kX11_A, kNeighbours, node_orbit::kCLAW_B},     // X11 leaves
      {false, node_orbit::kX16_A, kNeighbours, node_orbit::kC4_A},       // X16 pendant
      {false, node_orbit::kX13_A, kNeighbours, node_orbit::kFLOW_A},     // X13 tail end
      {false, node_orbit::kX14_A, kNeighbours, node_orbit::kFLOW_C},     // X14 pendants
      {false, node_orbit::kP5_B, kOwnNeighbours, node_orbit::kP4_A},     // P5 second
      {false, node_orbit::kX10_D, kOwnNeighbours, node_orbit::kP4_B},    // X10 centre
      {false, node_orbit::kX10_C, kOwnNeighbours, node_orbit::kCLAW_A},  // X10 long leg, middle
      {false, node_orbit::kX13_B, kOwnNeighbours, node_orbit::kFLOW_A},  // X13 tail middle
      {false, node_orbit::kX14_C, kOwnNeighbours, node_orbit::kFLOW_C},  // X14 centre
      {false, node_orbit::kX11_B, kCopies, kStarCentreFour},             // X11 centre
      {true, edge_orbit::kC3_AA, kCopies, kTriangleOn},                  // C3 edges
      {true, edge_orbit::kP3_AB, kCopies, kPathOfTwoEdge},               // P3 edges
      {true, edge_orbit::kFLOW_BC, kCopies,
       kPawPetalEdgeCopy},  // paw edges from the centre to the petals
      {true, edge_orbit::kFLOW_BB, kCopies, kPawRimCopy},       // paw edge between the petals
      {true, edge_orbit::kFLOW_AC, kCopies, kPawStemEdgeCopy},  // paw stem edge
      {true, edge_orbit::kP4_BB, kCopies, kPathMiddleEdge},     // P4 middle edge
      {true, edge_orbit::kP4_AB, kCopies, kPathEndEdge},        // P4 end edges
      {true, edge_orbit::kCLAW_AB, kCopies, kStarEdgeThree},    // CLAW edges
      {true, edge_orbit::kX12_AC, kEnds, node_orbit::kFLOW_B},  // X12 pendant edges
      {true, edge_orbit::kX19_AC, kEnds, node_orbit::kDIAM_A},  // X19 pendant edge
      {true, edge_orbit::kX17_AD, kEnds, node_orbit::kDIAM_B},  // X17 pendant edge
      {true, edge_orbit::kX23_AC, kEnds, node_orbit::kK4_A},    // X23 pendant edge
      {true, edge_orbit::kX18_AB, kCopies, kBowtieSpoke},       // X18 edges at the centre
      {true, edge_orbit::kX18_AA, kCopies, kBowtieRim},         // X18 edges away from the centre
      {true, edge_orbit::kX21_BC, kCopies, kHouseRoof},         // X21 roof edges
      {true, edge_orbit::kX14_BB, kCopies, kCherryBase},  // X14 triangle edge away from the centre
      {true, edge_orbit::kX12_CC, kCopies,
       kBullBase},  // X12 triangle edge between the pendants' nodes
      {true, edge_orbit::kX13_DC, kCopies, kTailSide},       // X13 triangle edges at the tail
      {true, edge_orbit::kX13_CC, kCopies, kTailOpposite},   // X13 triangle edge away from the tail
      {true, edge_orbit::kC5_AA, kCopies, kFiveCycleOn},     // C5
      {true, edge_orbit::kP5_AB, kEnds, node_orbit::kP4_A},  // P5 end edges
      {true, edge_orbit::kX10_AC, kEnds, node_orbit::kCLAW_A},  // X10 long leg, end edge
      {true, edge_orbit::kX16_AD, kEnds, node_orbit::kC4_A},    // X16 pendant edge
      {true, edge_orbit::kX13_AB, kEnds, node_orbit::kFLOW_A},  // X13 tail end edge
      {true, edge_orbit::kX14_AC, kEnds, node_orbit::kFLOW_C},  // X14 pendant edges
      {true, edge_orbit::kX13_BD, kEdgeNeighbours,
       edge_orbit::kFLOW_AC},  // X13 tail edge at the triangle
      {true, edge_orbit::kX12_BC, kEdgeNeighbours,
       edge_orbit::kFLOW_BB},  // X12 triangle edges at the bare node
      {true, edge_orbit::kX14_BC, kEdgeNeighbours,
       edge_orbit::kFLOW_BC},                                    // X14 triangle edges at the centre
      {true, edge_orbit::kX11_AB, kCopies, kStarEdgeFour},       // X11 edges
      {true, edge_orbit::kP5_BC, kCopies, kFivePathMiddleEdge},  // P5 middle edges
      {true, edge_orbit::kX10_BD, kEnds, node_orbit::kP4_B},     // X10 short legs
      {true, edge_orbit::kX10_CD, kEdgeNeighbours,
       edge_orbit::kP4_BB},  // X10 long leg, centre edge
  }};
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
