// Classification of a connected five-node subgraph with a spanning path from the local degrees
// of its nodes alone, and the tables that give the orbit of a node pair from the orbits of its
// two nodes.
//
// Node key of a node: its local degree plus the local degrees of its neighbours in the subgraph.
// Key-bit sum: the sum over the five nodes of (node key & 3).
#pragma once

#include <array>
#include <cstdint>

#include "catalogue/catalogue.h"

namespace orbtally {

// gtype by (number of edges - 4, key-bit sum / 2). -1 and 0 mark cells no graphlet reaches.
// The cell (7 edges, key-bit sum 6) is shared by X23 and X25 and is decided by `five_node_gtype`.
// clang-format off
inline constexpr std::int8_t gtable[7][8] = {
//  col:0   1   2   3   4   5   6   7
    {-1, -1, 10, -1, -1,  8,  0,  0},   // 4 edges
    {-1, 11, -1, -1, 15, 14, 12,  0},   // 5 edges
    {17, 19, -1, 16, 18, 20,  0,  0},   // 6 edges
    {-1, -1, 23, 24, -1, 21,  0,  0},   // 7 edges
    {-1, -1, 26, 25,  0,  0,  0,  0},   // 8 edges
    {-1, -1, -1, -1, -1, -1, 27,  0},   // 9 edges
    {28,  0,  0,  0,  0,  0,  0,  0},   // 10 edges
};
// clang-format on

namespace detail {
struct KeyOrbit {
  int key;
  int ntype;
};
struct NtableRow {
  int count;
  std::array<KeyOrbit, 4> entries;  // increasing key
};

// Node key -> ntype for every graphlet; keys of the smaller graphlets are computed inside them.
// clang-format off
inline constexpr std::array<NtableRow, kNumGraphlets> kNtableRows = {{
    {2, {{{3, node_orbit::kP3_A}, {4, node_orbit::kP3_B}}}},
    {1, {{{6, node_orbit::kC3_A}}}},
    {2, {{{3, node_orbit::kP4_A}, {5, node_orbit::kP4_B}}}},
    {2, {{{4, node_orbit::kCLAW_A}, {6, node_orbit::kCLAW_B}}}},
    {1, {{{6, node_orbit::kC4_A}}}},
    {3, {{{4, node_orbit::kFLOW_A}, {7, node_orbit::kFLOW_B}, {8, node_orbit::kFLOW_C}}}},
    {2, {{{8, node_orbit::kDIAM_A}, {10, node_orbit::kDIAM_B}}}},
    {1, {{{12, node_orbit::kK4_A}}}},
    {3, {{{3, node_orbit::kP5_A}, {5, node_orbit::kP5_B}, {6, node_orbit::kP5_C}}}},
    {4, {{{3, node_orbit::kX10_A}, {4, node_orbit::kX10_B}, {6, node_orbit::kX10_C}, {7, node_orbit::kX10_D}}}},
    {2, {{{5, node_orbit::kX11_A}, {8, node_orbit::kX11_B}}}},
    {3, {{{4, node_orbit::kX12_A}, {8, node_orbit::kX12_B}, {9, node_orbit::kX12_C}}}},
    {4, {{{3, node_orbit::kX13_A}, {6, node_orbit::kX13_B}, {7, node_orbit::kX13_C}, {9, node_orbit::kX13_D}}}},
    {3, {{{5, node_orbit::kX14_A}, {8, node_orbit::kX14_B}, {10, node_orbit::kX14_C}}}},
    {1, {{{6, node_orbit::kC5_A}}}},
    {4, {{{4, node_orbit::kX16_A}, {6, node_orbit::kX16_B}, {7, node_orbit::kX16_C}, {8, node_orbit::kX16_D}}}},
    {4, {{{5, node_orbit::kX17_A}, {9, node_orbit::kX17_B}, {11, node_orbit::kX17_C}, {12, node_orbit::kX17_D}}}},
    {2, {{{8, node_orbit::kX18_A}, {12, node_orbit::kX18_B}}}},
    {4, {{{4, node_orbit::kX19_A}, {8, node_orbit::kX19_B}, {10, node_orbit::kX19_C}, {11, node_orbit::kX19_D}}}},
    {2, {{{8, node_orbit::kX20_A}, {9, node_orbit::kX20_B}}}},
    {3, {{{7, node_orbit::kX21_A}, {8, node_orbit::kX21_B}, {10, node_orbit::kX21_C}}}},
    {2, {{{10, node_orbit::kX22_A}, {14, node_orbit::kX22_B}}}},
    {3, {{{5, node_orbit::kX23_A}, {13, node_orbit::kX23_B}, {14, node_orbit::kX23_C}}}},
    {3, {{{9, node_orbit::kX24_A}, {12, node_orbit::kX24_B}, {14, node_orbit::kX24_C}}}},
    {3, {{{8, node_orbit::kX25_A}, {11, node_orbit::kX25_B}, {12, node_orbit::kX25_C}}}},
    {3, {{{10, node_orbit::kX26_A}, {14, node_orbit::kX26_B}, {16, node_orbit::kX26_C}}}},
    {2, {{{13, node_orbit::kX27_A}, {16, node_orbit::kX27_B}}}},
    {2, {{{15, node_orbit::kX28_A}, {18, node_orbit::kX28_B}}}},
    {1, {{{20, node_orbit::kK5_A}}}},
}};
// clang-format on

constexpr std::array<std::array<std::int8_t, 21>, kNumGraphlets> build_ntable() {
  std::array<std::array<std::int8_t, 21>, kNumGraphlets> t{};
  for (int g = 0; g < kNumGraphlets; ++g) {
    const NtableRow& row = kNtableRows[g];
    const int largest = row.entries[row.count - 1].key;
    for (int key = 0; key < 21; ++key) t[g][key] = key < largest ? -1 : 0;
    for (int i = 0; i < row.count; ++i)
      t[g][row.entries[i].key] = static_cast<std::int8_t>(row.entries[i].ntype);
  }
  return t;
}
}  // namespace detail

// ntable[gtype][node key] -> ntype.
inline constexpr std::array<std::array<std::int8_t, 21>, kNumGraphlets> ntable =
    detail::build_ntable();

inline constexpr int kFirstFiveNodeGtype = graphlet::kP5;
inline constexpr int kFirstFiveNodeEtype = edge_orbit::kP5_AB;
inline constexpr int kFirstFiveNodeNetype = non_edge_orbit::kP5_AA;

// gtype of a five-node subgraph with a spanning path, from its key-bit sum, its degree sum and
// the node key of the node at walk position a. X23 and X25 share a gtable cell; the key of any
// one node tells them apart (X23 keys 5, 13, 13, 13, 14; X25 keys 8, 11, 11, 12, 12).
inline int five_node_gtype(int key_bit_sum, int degree_sum, int key_a) {
  if (key_bit_sum == 6 && degree_sum == 14)
    return (key_a == 5 || key_a > 12) ? graphlet::kX23 : graphlet::kX25;
  return gtable[degree_sum / 2 - 4][key_bit_sum / 2];
}

// ntypes2etype[t][u] / ntypes2netype[t][u]: the edge or non-edge orbit of a joined or unjoined
// pair whose nodes take five-node orbits t and u; -1 where no orbit has that pair.
struct PairTables {
  std::array<std::array<int, kNumNodeOrbits>, kNumNodeOrbits> ntypes2etype;
  std::array<std::array<int, kNumNodeOrbits>, kNumNodeOrbits> ntypes2netype;
};

PairTables build_pair_tables();

}  // namespace orbtally
