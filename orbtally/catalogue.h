// The graphlet and orbit catalogue: the fixed numbering of the 29 graphlets (gtype), their 72
// node orbits (ntype), 68 edge orbits (etype) and 49 non-edge orbits (netype), and the constant
// tables that tie them together. Every number appears in output file names and columns, so no
// entry may be reordered or renumbered.
#pragma once

#include <array>
#include <utility>

#include "types.h"

namespace orbtally {

// How often the enumeration meets one instance of each graphlet: the number of directed
// spanning paths, or the number of symmetries for the four graphlets without a spanning path
// (CLAW, X10, X11, X14).
// clang-format off
inline constexpr std::array<int, kNumGraphlets> overcount = {
//  P3  C3  P4 CLAW C4 FLOW DIAM K4
     2,  6,  2,  6,  8,  4, 12, 24,
//  P5 X10 X11 X12 X13 X14  C5 X16 X17 X18 X19 X20 X21 X22 X23 X24 X25 X26 X27 X28   K5
     2,  2, 24,  2,  4,  4, 10,  4,  4,  8,  8, 12, 14, 12, 12, 20, 28, 36, 48, 72, 120};
// clang-format on

// One row per node orbit: its display name, the graphlet that owns it and how many nodes of
// one instance lie in it. Within a graphlet the orbits follow the shape's node numbering below.
struct NodeOrbit {
  const char* name;
  int gtype;
  int klcount;
};

// clang-format off
inline constexpr std::array<NodeOrbit, kNumNodeOrbits> kNodeOrbits = {{
    {"P3_A [end]", 0, 2},       {"P3_B [mid]", 0, 1},                                  //  0- 1
    {"C3_A", 1, 3},                                                                    //  2
    {"P4_A [end]", 2, 2},       {"P4_B [mid]", 2, 2},                                  //  3- 4
    {"CLAW_A [outer]", 3, 3},   {"CLAW_B [center]", 3, 1},                             //  5- 6
    {"C4_A", 4, 4},                                                                    //  7
    {"FLOW_A [stem]", 5, 1},    {"FLOW_B [petals]", 5, 2},  {"FLOW_C [center]", 5, 1}, //  8-10
    {"DIAM_A [deg2]", 6, 2},    {"DIAM_B [deg3]", 6, 2},                               // 11-12
    {"K4_A", 7, 4},                                                                    // 13
    {"P5_A", 8, 2},  {"P5_B", 8, 2},  {"P5_C", 8, 1},                                  // 14-16
    {"X10_A", 9, 1}, {"X10_B", 9, 2}, {"X10_C", 9, 1}, {"X10_D", 9, 1},                // 17-20
    {"X11_A", 10, 4}, {"X11_B", 10, 1},                                                // 21-22
    {"X12_A", 11, 2}, {"X12_B", 11, 1}, {"X12_C", 11, 2},                              // 23-25
    {"X13_A", 12, 1}, {"X13_B", 12, 1}, {"X13_C", 12, 2}, {"X13_D", 12, 1},            // 26-29
    {"X14_A", 13, 2}, {"X14_B", 13, 2}, {"X14_C", 13, 1},                              // 30-32
    {"C5_A", 14, 5},                                                                   // 33
    {"X16_A", 15, 1}, {"X16_B", 15, 1}, {"X16_C", 15, 2}, {"X16_D", 15, 1},            // 34-37
    {"X17_A", 16, 1}, {"X17_B", 16, 2}, {"X17_C", 16, 1}, {"X17_D", 16, 1},            // 38-41
    {"X18_A", 17, 4}, {"X18_B", 17, 1},                                                // 42-43
    {"X19_A", 18, 1}, {"X19_B", 18, 1}, {"X19_C", 18, 1}, {"X19_D", 18, 2},            // 44-47
    {"X20_A", 19, 3}, {"X20_B", 19, 2},                                                // 48-49
    {"X21_A", 20, 2}, {"X21_B", 20, 1}, {"X21_C", 20, 2},                              // 50-52
    {"X22_A", 21, 3}, {"X22_B", 21, 2},                                                // 53-54
    {"X23_A", 22, 1}, {"X23_B", 22, 3}, {"X23_C", 22, 1},                              // 55-57
    {"X24_A", 23, 2}, {"X24_B", 23, 2}, {"X24_C", 23, 1},                              // 58-60
    {"X25_A", 24, 1}, {"X25_B", 24, 2}, {"X25_C", 24, 2},                              // 61-63
    {"X26_A", 25, 1}, {"X26_B", 25, 2}, {"X26_C", 25, 2},                              // 64-66
    {"X27_A", 26, 4}, {"X27_B", 26, 1},                                                // 67-68
    {"X28_A", 27, 2}, {"X28_B", 27, 3},                                                // 69-70
    {"K5_A", 28, 5},                                                                   // 71
}};
// clang-format on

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
// clang-format off
inline constexpr std::array<int, kNumEdgeOrbits> etype2gtype = {
     0,  1,  2,  2,  3,  4,  5,  5,  5,  6,   //  0- 9
     6,  7,  8,  8,  9,  9,  9, 10, 11, 11,   // 10-19
    11, 12, 12, 12, 12, 13, 13, 13, 14, 15,   // 20-29
    15, 15, 16, 16, 16, 16, 17, 17, 18, 18,   // 30-39
    18, 18, 19, 20, 20, 20, 20, 21, 21, 22,   // 40-49
    22, 22, 23, 23, 23, 23, 24, 24, 24, 25,   // 50-59
    25, 25, 25, 26, 26, 27, 27, 28};          // 60-67

inline constexpr std::array<int, kNumNonEdgeOrbits> netype2gtype = {
     0,  2,  2,  3,  4,  5,  6,  8,  8,  8,   //  0- 9
     8,  9,  9,  9,  9, 10, 11, 11, 11, 12,   // 10-19
    12, 12, 13, 13, 14, 15, 15, 15, 15, 16,   // 20-29
    16, 16, 17, 18, 18, 18, 19, 19, 20, 20,   // 30-39
    21, 22, 23, 23, 24, 24, 25, 26, 27};      // 40-48
// clang-format on

// The pair of node orbits that forms each edge orbit and each non-edge orbit. For the
// five-node graphlets the pair is given in the order the pair tables are built from (row,
// column); for the smaller ones it is the pair the recording patterns use.
using NtypePair = std::pair<int, int>;
// clang-format off
inline constexpr std::array<NtypePair, kNumEdgeOrbits> etype_ntypes = {{
    {0, 1},   {2, 2},   {3, 4},   {4, 4},   {5, 6},   {7, 7},   {8, 10},  {9, 9},    //  0- 7
    {9, 10},  {11, 12}, {12, 12}, {13, 13}, {14, 15}, {15, 16}, {17, 19}, {18, 20},  //  8-15
    {19, 20}, {21, 22}, {23, 25}, {24, 25}, {25, 25}, {26, 27}, {27, 29}, {29, 28},  // 16-23
    {28, 28}, {30, 32}, {31, 32}, {31, 31}, {33, 33}, {34, 37}, {35, 36}, {36, 37},  // 24-31
    {38, 41}, {39, 40}, {40, 41}, {39, 41}, {42, 42}, {42, 43}, {44, 46}, {45, 47},  // 32-39
    {47, 47}, {46, 47}, {48, 49}, {50, 50}, {50, 52}, {51, 52}, {52, 52}, {53, 54},  // 40-47
    {54, 54}, {55, 57}, {56, 57}, {56, 56}, {58, 59}, {58, 60}, {59, 60}, {59, 59},  // 48-55
    {61, 62}, {62, 63}, {63, 63}, {64, 66}, {65, 66}, {65, 65}, {66, 66}, {67, 67},  // 56-63
    {67, 68}, {69, 70}, {70, 70}, {71, 71},                                          // 64-67
}};

inline constexpr std::array<NtypePair, kNumNonEdgeOrbits> netype_ntypes = {{
    {0, 0},   {3, 3},   {3, 4},   {5, 5},   {7, 7},   {8, 9},   {11, 11}, {14, 14},  //  0- 7
    {14, 15}, {14, 16}, {15, 15}, {17, 18}, {17, 20}, {18, 18}, {18, 19}, {21, 21},  //  8-15
    {23, 23}, {23, 24}, {23, 25}, {26, 28}, {26, 29}, {27, 28}, {30, 30}, {30, 31},  // 16-23
    {33, 33}, {34, 35}, {34, 36}, {35, 37}, {36, 36}, {38, 39}, {38, 40}, {39, 39},  // 24-31
    {42, 42}, {44, 45}, {44, 47}, {45, 46}, {48, 48}, {49, 49}, {50, 51}, {50, 52},  // 32-39
    {53, 53}, {55, 56}, {58, 58}, {58, 59}, {61, 63}, {62, 62}, {64, 65}, {67, 67},  // 40-47
    {69, 69},                                                                        // 48
}};
// clang-format on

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
static_assert(overcount[28] == 120);

}  // namespace orbtally
