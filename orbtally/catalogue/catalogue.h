// The graphlet and orbit catalogue: the fixed numbering of the 29 graphlets (gtype), their 72
// node orbits (ntype), 68 edge orbits (etype) and 49 non-edge orbits (netype), and the constant
// tables that tie them together. Every number appears in output file names and columns, so no
// entry may be reordered or renumbered.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "base/types.h"

namespace orbtally {

// X(id, how often the enumeration meets one instance): the graphlets by gtype. The count is
// the number of directed spanning paths, or the number of symmetries for the four graphlets
// without a spanning path (CLAW, X10, X11, X14).
// clang-format off
#define ORBTALLY_GRAPHLETS(X) \
  X(P3, 2) /*  0 */ \
  X(C3, 6) /*  1 */ \
  X(P4, 2) /*  2 */ \
  X(CLAW, 6) /*  3 */ \
  X(C4, 8) /*  4 */ \
  X(FLOW, 4) /*  5 */ \
  X(DIAM, 12) /*  6 */ \
  X(K4, 24) /*  7 */ \
  X(P5, 2) /*  8 */ \
  X(X10, 2) /*  9 */ \
  X(X11, 24) /* 10 */ \
  X(X12, 2) /* 11 */ \
  X(X13, 4) /* 12 */ \
  X(X14, 4) /* 13 */ \
  X(C5, 10) /* 14 */ \
  X(X16, 4) /* 15 */ \
  X(X17, 4) /* 16 */ \
  X(X18, 8) /* 17 */ \
  X(X19, 8) /* 18 */ \
  X(X20, 12) /* 19 */ \
  X(X21, 14) /* 20 */ \
  X(X22, 12) /* 21 */ \
  X(X23, 12) /* 22 */ \
  X(X24, 20) /* 23 */ \
  X(X25, 28) /* 24 */ \
  X(X26, 36) /* 25 */ \
  X(X27, 48) /* 26 */ \
  X(X28, 72) /* 27 */ \
  X(K5, 120) /* 28 */

// X(id, display name, graphlet, nodes of one instance in the orbit): the node orbits by ntype.
// Within a graphlet the orbits follow the shape's node numbering below.
#define ORBTALLY_NODE_ORBITS(X) \
  X(P3_A, "P3_A [end]", P3, 2) /*  0 */ \
  X(P3_B, "P3_B [mid]", P3, 1) /*  1 */ \
  X(C3_A, "C3_A", C3, 3) /*  2 */ \
  X(P4_A, "P4_A [end]", P4, 2) /*  3 */ \
  X(P4_B, "P4_B [mid]", P4, 2) /*  4 */ \
  X(CLAW_A, "CLAW_A [outer]", CLAW, 3) /*  5 */ \
  X(CLAW_B, "CLAW_B [center]", CLAW, 1) /*  6 */ \
  X(C4_A, "C4_A", C4, 4) /*  7 */ \
  X(FLOW_A, "FLOW_A [stem]", FLOW, 1) /*  8 */ \
  X(FLOW_B, "FLOW_B [petals]", FLOW, 2) /*  9 */ \
  X(FLOW_C, "FLOW_C [center]", FLOW, 1) /* 10 */ \
  X(DIAM_A, "DIAM_A [deg2]", DIAM, 2) /* 11 */ \
  X(DIAM_B, "DIAM_B [deg3]", DIAM, 2) /* 12 */ \
  X(K4_A, "K4_A", K4, 4) /* 13 */ \
  X(P5_A, "P5_A", P5, 2) /* 14 */ \
  X(P5_B, "P5_B", P5, 2) /* 15 */ \
  X(P5_C, "P5_C", P5, 1) /* 16 */ \
  X(X10_A, "X10_A", X10, 1) /* 17 */ \
  X(X10_B, "X10_B", X10, 2) /* 18 */ \
  X(X10_C, "X10_C", X10, 1) /* 19 */ \
  X(X10_D, "X10_D", X10, 1) /* 20 */ \
  X(X11_A, "X11_A", X11, 4) /* 21 */ \
  X(X11_B, "X11_B", X11, 1) /* 22 */ \
  X(X12_A, "X12_A", X12, 2) /* 23 */ \
  X(X12_B, "X12_B", X12, 1) /* 24 */ \
  X(X12_C, "X12_C", X12, 2) /* 25 */ \
  X(X13_A, "X13_A", X13, 1) /* 26 */ \
  X(X13_B, "X13_B", X13, 1) /* 27 */ \
  X(X13_C, "X13_C", X13, 2) /* 28 */ \
  X(X13_D, "X13_D", X13, 1) /* 29 */ \
  X(X14_A, "X14_A", X14, 2) /* 30 */ \
  X(X14_B, "X14_B", X14, 2) /* 31 */ \
  X(X14_C, "X14_C", X14, 1) /* 32 */ \
  X(C5_A, "C5_A", C5, 5) /* 33 */ \
  X(X16_A, "X16_A", X16, 1) /* 34 */ \
  X(X16_B, "X16_B", X16, 1) /* 35 */ \
  X(X16_C, "X16_C", X16, 2) /* 36 */ \
  X(X16_D, "X16_D", X16, 1) /* 37 */ \
  X(X17_A, "X17_A", X17, 1) /* 38 */ \
  X(X17_B, "X17_B", X17, 2) /* 39 */ \
  X(X17_C, "X17_C", X17, 1) /* 40 */ \
  X(X17_D, "X17_D", X17, 1) /* 41 */ \
  X(X18_A, "X18_A", X18, 4) /* 42 */ \
  X(X18_B, "X18_B", X18, 1) /* 43 */ \
  X(X19_A, "X19_A", X19, 1) /* 44 */ \
  X(X19_B, "X19_B", X19, 1) /* 45 */ \
  X(X19_C, "X19_C", X19, 1) /* 46 */ \
  X(X19_D, "X19_D", X19, 2) /* 47 */ \
  X(X20_A, "X20_A", X20, 3) /* 48 */ \
  X(X20_B, "X20_B", X20, 2) /* 49 */ \
  X(X21_A, "X21_A", X21, 2) /* 50 */ \
  X(X21_B, "X21_B", X21, 1) /* 51 */ \
  X(X21_C, "X21_C", X21, 2) /* 52 */ \
  X(X22_A, "X22_A", X22, 3) /* 53 */ \
  X(X22_B, "X22_B", X22, 2) /* 54 */ \
  X(X23_A, "X23_A", X23, 1) /* 55 */ \
  X(X23_B, "X23_B", X23, 3) /* 56 */ \
  X(X23_C, "X23_C", X23, 1) /* 57 */ \
  X(X24_A, "X24_A", X24, 2) /* 58 */ \
  X(X24_B, "X24_B", X24, 2) /* 59 */ \
  X(X24_C, "X24_C", X24, 1) /* 60 */ \
  X(X25_A, "X25_A", X25, 1) /* 61 */ \
  X(X25_B, "X25_B", X25, 2) /* 62 */ \
  X(X25_C, "X25_C", X25, 2) /* 63 */ \
  X(X26_A, "X26_A", X26, 1) /* 64 */ \
  X(X26_B, "X26_B", X26, 2) /* 65 */ \
  X(X26_C, "X26_C", X26, 2) /* 66 */ \
  X(X27_A, "X27_A", X27, 4) /* 67 */ \
  X(X27_B, "X27_B", X27, 1) /* 68 */ \
  X(X28_A, "X28_A", X28, 2) /* 69 */ \
  X(X28_B, "X28_B", X28, 3) /* 70 */ \
  X(K5_A, "K5_A", K5, 5) /* 71 */

// X(id, graphlet, node orbit, node orbit): the edge orbits by etype, named by their graphlet
// and the letters of the node orbits of their two ends.
#define ORBTALLY_EDGE_ORBITS(X) \
  X(P3_AB, P3, P3_A, P3_B) /*  0 */ \
  X(C3_AA, C3, C3_A, C3_A) /*  1 */ \
  X(P4_AB, P4, P4_A, P4_B) /*  2 */ \
  X(P4_BB, P4, P4_B, P4_B) /*  3 */ \
  X(CLAW_AB, CLAW, CLAW_A, CLAW_B) /*  4 */ \
  X(C4_AA, C4, C4_A, C4_A) /*  5 */ \
  X(FLOW_AC, FLOW, FLOW_A, FLOW_C) /*  6 */ \
  X(FLOW_BB, FLOW, FLOW_B, FLOW_B) /*  7 */ \
  X(FLOW_BC, FLOW, FLOW_B, FLOW_C) /*  8 */ \
  X(DIAM_AB, DIAM, DIAM_A, DIAM_B) /*  9 */ \
  X(DIAM_BB, DIAM, DIAM_B, DIAM_B) /* 10 */ \
  X(K4_AA, K4, K4_A, K4_A) /* 11 */ \
  X(P5_AB, P5, P5_A, P5_B) /* 12 */ \
  X(P5_BC, P5, P5_B, P5_C) /* 13 */ \
  X(X10_AC, X10, X10_A, X10_C) /* 14 */ \
  X(X10_BD, X10, X10_B, X10_D) /* 15 */ \
  X(X10_CD, X10, X10_C, X10_D) /* 16 */ \
  X(X11_AB, X11, X11_A, X11_B) /* 17 */ \
  X(X12_AC, X12, X12_A, X12_C) /* 18 */ \
  X(X12_BC, X12, X12_B, X12_C) /* 19 */ \
  X(X12_CC, X12, X12_C, X12_C) /* 20 */ \
  X(X13_AB, X13, X13_A, X13_B) /* 21 */ \
  X(X13_BD, X13, X13_B, X13_D) /* 22 */ \
  X(X13_DC, X13, X13_D, X13_C) /* 23 */ \
  X(X13_CC, X13, X13_C, X13_C) /* 24 */ \
  X(X14_AC, X14, X14_A, X14_C) /* 25 */ \
  X(X14_BC, X14, X14_B, X14_C) /* 26 */ \
  X(X14_BB, X14, X14_B, X14_B) /* 27 */ \
  X(C5_AA, C5, C5_A, C5_A) /* 28 */ \
  X(X16_AD, X16, X16_A, X16_D) /* 29 */ \
  X(X16_BC, X16, X16_B, X16_C) /* 30 */ \
  X(X16_CD, X16, X16_C, X16_D) /* 31 */ \
  X(X17_AD, X17, X17_A, X17_D) /* 32 */ \
  X(X17_BC, X17, X17_B, X17_C) /* 33 */ \
  X(X17_CD, X17, X17_C, X17_D) /* 34 */ \
  X(X17_BD, X17, X17_B, X17_D) /* 35 */ \
  X(X18_AA, X18, X18_A, X18_A) /* 36 */ \
  X(X18_AB, X18, X18_A, X18_B) /* 37 */ \
  X(X19_AC, X19, X19_A, X19_C) /* 38 */ \
  X(X19_BD, X19, X19_B, X19_D) /* 39 */ \
  X(X19_DD, X19, X19_D, X19_D) /* 40 */ \
  X(X19_CD, X19, X19_C, X19_D) /* 41 */ \
  X(X20_AB, X20, X20_A, X20_B) /* 42 */ \
  X(X21_AA, X21, X21_A, X21_A) /* 43 */ \
  X(X21_AC, X21, X21_A, X21_C) /* 44 */ \
  X(X21_BC, X21, X21_B, X21_C) /* 45 */ \
  X(X21_CC, X21, X21_C, X21_C) /* 46 */ \
  X(X22_AB, X22, X22_A, X22_B) /* 47 */ \
  X(X22_BB, X22, X22_B, X22_B) /* 48 */ \
  X(X23_AC, X23, X23_A, X23_C) /* 49 */ \
  X(X23_BC, X23, X23_B, X23_C) /* 50 */ \
  X(X23_BB, X23, X23_B, X23_B) /* 51 */ \
  X(X24_AB, X24, X24_A, X24_B) /* 52 */ \
  X(X24_AC, X24, X24_A, X24_C) /* 53 */ \
  X(X24_BC, X24, X24_B, X24_C) /* 54 */ \
  X(X24_BB, X24, X24_B, X24_B) /* 55 */ \
  X(X25_AB, X25, X25_A, X25_B) /* 56 */ \
  X(X25_BC, X25, X25_B, X25_C) /* 57 */ \
  X(X25_CC, X25, X25_C, X25_C) /* 58 */ \
  X(X26_AC, X26, X26_A, X26_C) /* 59 */ \
  X(X26_BC, X26, X26_B, X26_C) /* 60 */ \
  X(X26_BB, X26, X26_B, X26_B) /* 61 */ \
  X(X26_CC, X26, X26_C, X26_C) /* 62 */ \
  X(X27_AA, X27, X27_A, X27_A) /* 63 */ \
  X(X27_AB, X27, X27_A, X27_B) /* 64 */ \
  X(X28_AB, X28, X28_A, X28_B) /* 65 */ \
  X(X28_BB, X28, X28_B, X28_B) /* 66 */ \
  X(K5_AA, K5, K5_A, K5_A) /* 67 */

// X(id, graphlet, node orbit, node orbit): the non-edge orbits by netype, named likewise.
#define ORBTALLY_NON_EDGE_ORBITS(X) \
  X(P3_AA, P3, P3_A, P3_A) /*  0 */ \
  X(P4_AA, P4, P4_A, P4_A) /*  1 */ \
  X(P4_AB, P4, P4_A, P4_B) /*  2 */ \
  X(CLAW_AA, CLAW, CLAW_A, CLAW_A) /*  3 */ \
  X(C4_AA, C4, C4_A, C4_A) /*  4 */ \
  X(FLOW_AB, FLOW, FLOW_A, FLOW_B) /*  5 */ \
  X(DIAM_AA, DIAM, DIAM_A, DIAM_A) /*  6 */ \
  X(P5_AA, P5, P5_A, P5_A) /*  7 */ \
  X(P5_AB, P5, P5_A, P5_B) /*  8 */ \
  X(P5_AC, P5, P5_A, P5_C) /*  9 */ \
  X(P5_BB, P5, P5_B, P5_B) /* 10 */ \
  X(X10_AB, X10, X10_A, X10_B) /* 11 */ \
  X(X10_AD, X10, X10_A, X10_D) /* 12 */ \
  X(X10_BB, X10, X10_B, X10_B) /* 13 */ \
  X(X10_BC, X10, X10_B, X10_C) /* 14 */ \
  X(X11_AA, X11, X11_A, X11_A) /* 15 */ \
  X(X12_AA, X12, X12_A, X12_A) /* 16 */ \
  X(X12_AB, X12, X12_A, X12_B) /* 17 */ \
  X(X12_AC, X12, X12_A, X12_C) /* 18 */ \
  X(X13_AC, X13, X13_A, X13_C) /* 19 */ \
  X(X13_AD, X13, X13_A, X13_D) /* 20 */ \
  X(X13_BC, X13, X13_B, X13_C) /* 21 */ \
  X(X14_AA, X14, X14_A, X14_A) /* 22 */ \
  X(X14_AB, X14, X14_A, X14_B) /* 23 */ \
  X(C5_AA, C5, C5_A, C5_A) /* 24 */ \
  X(X16_AB, X16, X16_A, X16_B) /* 25 */ \
  X(X16_AC, X16, X16_A, X16_C) /* 26 */ \
  X(X16_BD, X16, X16_B, X16_D) /* 27 */ \
  X(X16_CC, X16, X16_C, X16_C) /* 28 */ \
  X(X17_AB, X17, X17_A, X17_B) /* 29 */ \
  X(X17_AC, X17, X17_A, X17_C) /* 30 */ \
  X(X17_BB, X17, X17_B, X17_B) /* 31 */ \
  X(X18_AA, X18, X18_A, X18_A) /* 32 */ \
  X(X19_AB, X19, X19_A, X19_B) /* 33 */ \
  X(X19_AD, X19, X19_A, X19_D) /* 34 */ \
  X(X19_BC, X19, X19_B, X19_C) /* 35 */ \
  X(X20_AA, X20, X20_A, X20_A) /* 36 */ \
  X(X20_BB, X20, X20_B, X20_B) /* 37 */ \
  X(X21_AB, X21, X21_A, X21_B) /* 38 */ \
  X(X21_AC, X21, X21_A, X21_C) /* 39 */ \
  X(X22_AA, X22, X22_A, X22_A) /* 40 */ \
  X(X23_AB, X23, X23_A, X23_B) /* 41 */ \
  X(X24_AA, X24, X24_A, X24_A) /* 42 */ \
  X(X24_AB, X24, X24_A, X24_B) /* 43 */ \
  X(X25_AC, X25, X25_A, X25_C) /* 44 */ \
  X(X25_BB, X25, X25_B, X25_B) /* 45 */ \
  X(X26_AB, X26, X26_A, X26_B) /* 46 */ \
  X(X27_AA, X27, X27_A, X27_A) /* 47 */ \
  X(X28_AA, X28, X28_A, X28_A) /* 48 */

// clang-format on

// One named constant per graphlet, node orbit, edge orbit and non-edge orbit, by the tables
// above: graphlet::kX11, node_orbit::kX11_B (the centre of X11), edge_orbit::kX11_AB (its
// edges), non_edge_orbit::kX11_AA (two of its leaves).
#define ORBTALLY_CATALOGUE_ID(id, ...) k##id,
namespace graphlet {
enum : int { ORBTALLY_GRAPHLETS(ORBTALLY_CATALOGUE_ID) };
}  // namespace graphlet
namespace node_orbit {
enum : int { ORBTALLY_NODE_ORBITS(ORBTALLY_CATALOGUE_ID) };
}  // namespace node_orbit
namespace edge_orbit {
enum : int { ORBTALLY_EDGE_ORBITS(ORBTALLY_CATALOGUE_ID) };
}  // namespace edge_orbit
namespace non_edge_orbit {
enum : int { ORBTALLY_NON_EDGE_ORBITS(ORBTALLY_CATALOGUE_ID) };
}  // namespace non_edge_orbit
#undef ORBTALLY_CATALOGUE_ID

// How often the enumeration meets one instance of each graphlet.
#define ORBTALLY_OVERCOUNT(id, count) count,
inline constexpr std::array<int, kNumGraphlets> overcount = {
    ORBTALLY_GRAPHLETS(ORBTALLY_OVERCOUNT)};
#undef ORBTALLY_OVERCOUNT

// One row per node orbit: its display name, the graphlet that owns it and how many nodes of
// one instance lie in it. Within a graphlet the orbits follow the shape's node numbering below.
struct NodeOrbit {
  const char* name;
  int gtype;
  int klcount;
};

#define ORBTALLY_NODE_ORBIT_ROW(id, name, graphlet_id, count) \
  NodeOrbit{name, graphlet::k##graphlet_id, count},
inline constexpr std::array<NodeOrbit, kNumNodeOrbits> kNodeOrbits = {
    {ORBTALLY_NODE_ORBITS(ORBTALLY_NODE_ORBIT_ROW)}};
#undef ORBTALLY_NODE_ORBIT_ROW

namespace detail {
template <typename F>
constexpr std::array<int, kNumNodeOrbits> node_orbit_column(F f) {
  std::array<int, kNumNodeOrbits> out{};
  for (int j = 0; j < kNumNodeOrbits; ++j) out[j] = f(kNodeOrbits[j]);
  return out;
}
constexpr std::array<const char*, kNumNodeOrbits> node_orbit_names() {
  std::array<const char*, kNumNodeOrbits> out{};
  for (int j = 0; j < kNumNodeOrbits; ++j) out[j] = kNodeOrbits[j].name;
  return out;
}
}  // namespace detail

inline constexpr std::array<int, kNumNodeOrbits> ntype2gtype =
    detail::node_orbit_column([](const NodeOrbit& o) { return o.gtype; });
inline constexpr std::array<int, kNumNodeOrbits> klcount =
    detail::node_orbit_column([](const NodeOrbit& o) { return o.klcount; });
inline constexpr std::array<const char*, kNumNodeOrbits> cnames = detail::node_orbit_names();

// The graphlet that owns each edge orbit and each non-edge orbit.
#define ORBTALLY_PAIR_GRAPHLET(id, graphlet_id, first, second) graphlet::k##graphlet_id,
inline constexpr std::array<int, kNumEdgeOrbits> etype2gtype = {
    ORBTALLY_EDGE_ORBITS(ORBTALLY_PAIR_GRAPHLET)};
inline constexpr std::array<int, kNumNonEdgeOrbits> netype2gtype = {
    ORBTALLY_NON_EDGE_ORBITS(ORBTALLY_PAIR_GRAPHLET)};
#undef ORBTALLY_PAIR_GRAPHLET

// The pair of node orbits that forms each edge orbit and each non-edge orbit. For the
// five-node graphlets the pair is given in the order the pair tables are built from (row,
// column); for the smaller ones it is the pair the recording patterns use.
using NtypePair = std::pair<int, int>;
#define ORBTALLY_PAIR_NODES(id, graphlet_id, first, second) \
  NtypePair{node_orbit::k##first, node_orbit::k##second},
inline constexpr std::array<NtypePair, kNumEdgeOrbits> etype_ntypes = {
    {ORBTALLY_EDGE_ORBITS(ORBTALLY_PAIR_NODES)}};
inline constexpr std::array<NtypePair, kNumNonEdgeOrbits> netype_ntypes = {
    {ORBTALLY_NON_EDGE_ORBITS(ORBTALLY_PAIR_NODES)}};
#undef ORBTALLY_PAIR_NODES

// The shape of every graphlet, as an edge list over its nodes numbered 1..k. The numbering
// groups the nodes of each node orbit together, orbits in ntype order, so node i of the shape
// lies in the orbit whose klcount run covers i.
struct Shape {
  const char* name;
  int nodes;
  int num_edges;
  std::array<std::pair<int, int>, 10> edges;
};

// clang-format off
inline constexpr std::array<Shape, kNumGraphlets> kShapes = {{
    {"P3",   3, 2,  {{{1,3}, {2,3}}}},                                                   //  0
    {"C3",   3, 3,  {{{1,2}, {1,3}, {2,3}}}},                                            //  1
    {"P4",   4, 3,  {{{1,3}, {2,4}, {3,4}}}},                                            //  2
    {"CLAW", 4, 3,  {{{1,4}, {2,4}, {3,4}}}},                                            //  3
    {"C4",   4, 4,  {{{1,2}, {1,3}, {2,4}, {3,4}}}},                                     //  4
    {"FLOW", 4, 4,  {{{1,4}, {2,3}, {2,4}, {3,4}}}},                                     //  5
    {"DIAM", 4, 5,  {{{1,3}, {1,4}, {2,3}, {2,4}, {3,4}}}},                              //  6
    {"K4",   4, 6,  {{{1,2}, {1,3}, {1,4}, {2,3}, {2,4}, {3,4}}}},                       //  7
    {"P5",   5, 4,  {{{1,3}, {2,4}, {3,5}, {4,5}}}},                                     //  8
    {"X10",  5, 4,  {{{1,4}, {2,5}, {3,5}, {4,5}}}},                                     //  9
    {"X11",  5, 4,  {{{1,5}, {2,5}, {3,5}, {4,5}}}},                                     // 10
    {"X12",  5, 5,  {{{1,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},                              // 11
    {"X13",  5, 5,  {{{1,2}, {2,5}, {3,4}, {3,5}, {4,5}}}},                              // 12
    {"X14",  5, 5,  {{{1,5}, {2,5}, {3,4}, {3,5}, {4,5}}}},                              // 13
    {"C5",   5, 5,  {{{1,2}, {1,3}, {2,4}, {3,5}, {4,5}}}},                              // 14
    {"X16",  5, 5,  {{{1,5}, {2,3}, {2,4}, {3,5}, {4,5}}}},                              // 15
    {"X17",  5, 6,  {{{1,5}, {2,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},                       // 16
    {"X18",  5, 6,  {{{1,2}, {1,5}, {2,5}, {3,4}, {3,5}, {4,5}}}},                       // 17
    {"X19",  5, 6,  {{{1,3}, {2,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},                       // 18
    {"X20",  5, 6,  {{{1,4}, {1,5}, {2,4}, {2,5}, {3,4}, {3,5}}}},                       // 19
    {"X21",  5, 6,  {{{1,2}, {1,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},                       // 20
    {"X22",  5, 7,  {{{1,4}, {1,5}, {2,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},                // 21
    {"X23",  5, 7,  {{{1,5}, {2,3}, {2,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},                // 22
    {"X24",  5, 7,  {{{1,3}, {1,5}, {2,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},                // 23
    {"X25",  5, 7,  {{{1,2}, {1,3}, {2,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},                // 24
    {"X26",  5, 8,  {{{1,4}, {1,5}, {2,3}, {2,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},         // 25
    {"X27",  5, 8,  {{{1,2}, {1,3}, {1,5}, {2,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},         // 26
    {"X28",  5, 9,  {{{1,3}, {1,4}, {1,5}, {2,3}, {2,4}, {2,5}, {3,4}, {3,5}, {4,5}}}},  // 27
    {"K5",   5, 10, {{{1,2}, {1,3}, {1,4}, {1,5}, {2,3}, {2,4}, {2,5}, {3,4}, {3,5}, {4,5}}}}, // 28
}};
// clang-format on

// The first ntype of a graphlet's run of node orbits.
constexpr int first_ntype(int gtype) {
  for (int j = 0; j < kNumNodeOrbits; ++j)
    if (ntype2gtype[j] == gtype) return j;
  return -1;
}

// The ntype of node i (1-based) of a graphlet's shape.
constexpr int shape_node_ntype(int gtype, int i) {
  int j = first_ntype(gtype);
  int covered = klcount[j];
  while (covered < i) covered += klcount[++j];
  return j;
}

namespace detail {
template <std::size_t N>
constexpr bool non_decreasing(const std::array<int, N>& a) {
  for (std::size_t i = 1; i < N; ++i)
    if (a[i] < a[i - 1]) return false;
  return true;
}
}  // namespace detail

static_assert(detail::non_decreasing(ntype2gtype));
static_assert(detail::non_decreasing(etype2gtype));
static_assert(detail::non_decreasing(netype2gtype));
static_assert(ntype2gtype[kNumNodeOrbits - 1] == kNumGraphlets - 1);
static_assert(etype2gtype[kNumEdgeOrbits - 1] == kNumGraphlets - 1);
static_assert(overcount[graphlet::kK5] == 120);

// Every table row is one orbit: the tables above have as many rows as there are orbits, and the
// shapes below are those of the graphlets of the same name.
#define ORBTALLY_COUNT_ROW(...) +1
static_assert(0 ORBTALLY_GRAPHLETS(ORBTALLY_COUNT_ROW) == kNumGraphlets);
static_assert(0 ORBTALLY_NODE_ORBITS(ORBTALLY_COUNT_ROW) == kNumNodeOrbits);
static_assert(0 ORBTALLY_EDGE_ORBITS(ORBTALLY_COUNT_ROW) == kNumEdgeOrbits);
static_assert(0 ORBTALLY_NON_EDGE_ORBITS(ORBTALLY_COUNT_ROW) == kNumNonEdgeOrbits);
#undef ORBTALLY_COUNT_ROW
namespace detail {
#define ORBTALLY_GRAPHLET_NAME(id, count) #id,
inline constexpr std::array<std::string_view, kNumGraphlets> kGraphletIds = {
    ORBTALLY_GRAPHLETS(ORBTALLY_GRAPHLET_NAME)};
#undef ORBTALLY_GRAPHLET_NAME
constexpr bool shapes_named_as_graphlets() {
  for (int g = 0; g < kNumGraphlets; ++g)
    if (kShapes[g].name != kGraphletIds[g]) return false;
  return true;
}
// The pair of node orbits of an edge or non-edge orbit lies in the orbit's own graphlet.
template <std::size_t N>
constexpr bool pairs_within_graphlets(const std::array<NtypePair, N>& pairs,
                                      const std::array<int, N>& owner) {
  for (std::size_t i = 0; i < N; ++i)
    if (ntype2gtype[pairs[i].first] != owner[i] || ntype2gtype[pairs[i].second] != owner[i])
      return false;
  return true;
}
}  // namespace detail
static_assert(detail::shapes_named_as_graphlets());
static_assert(detail::pairs_within_graphlets(etype_ntypes, etype2gtype));
static_assert(detail::pairs_within_graphlets(netype_ntypes, netype2gtype));

}  // namespace orbtally
