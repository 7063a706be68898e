// Classification of a connected five-node subgraph with a spanning path from the local degrees
// of its nodes alone, and the tables that give the orbit of a node pair from the orbits of its
// two nodes.
//
// Node key of a node: its local degree plus the local degrees of its neighbours in the subgraph.
// Key-bit sum: the sum over the five nodes of (node key & 3).
#pragma once

#include <array>
#include <cstdint>

#include "catalogue.h"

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
    {2, {{{3, 0},  {4, 1}}}},                          //  0 P3
    {1, {{{6, 2}}}},                                   //  1 C3
    {2, {{{3, 3},  {5, 4}}}},                          //  2 P4
    {2, {{{4, 5},  {6, 6}}}},                          //  3 CLAW
    {1, {{{6, 7}}}},                                   //  4 C4
    {3, {{{4, 8},  {7, 9},  {8, 10}}}},                //  5 FLOW
    {2, {{{8, 11}, {10, 12}}}},                        //  6 DIAM
    {1, {{{12, 13}}}},                                 //  7 K4
    {3, {{{3, 14}, {5, 15}, {6, 16}}}},                //  8 P5
    {4, {{{3, 17}, {4, 18}, {6, 19}, {7, 20}}}},       //  9 X10
    {2, {{{5, 21}, {8, 22}}}},                         // 10 X11
    {3, {{{4, 23}, {8, 24}, {9, 25}}}},                // 11 X12
    {4, {{{3, 26}, {6, 27}, {7, 28}, {9, 29}}}},       // 12 X13
    {3, {{{5, 30}, {8, 31}, {10, 32}}}},               // 13 X14
    {1, {{{6, 33}}}},                                  // 14 C5
    {4, {{{4, 34}, {6, 35}, {7, 36}, {8, 37}}}},       // 15 X16
    {4, {{{5, 38}, {9, 39}, {11, 40}, {12, 41}}}},     // 16 X17
    {2, {{{8, 42}, {12, 43}}}},                        // 17 X18
    {4, {{{4, 44}, {8, 45}, {10, 46}, {11, 47}}}},     // 18 X19
    {2, {{{8, 48}, {9, 49}}}},                         // 19 X20
    {3, {{{7, 50}, {8, 51}, {10, 52}}}},               // 20 X21
    {2, {{{10, 53}, {14, 54}}}},                       // 21 X22
    {3, {{{5, 55}, {13, 56}, {14, 57}}}},              // 22 X23
    {3, {{{9, 58}, {12, 59}, {14, 60}}}},              // 23 X24
    {3, {{{8, 61}, {11, 62}, {12, 63}}}},              // 24 X25
    {3, {{{10, 64}, {14, 65}, {16, 66}}}},             // 25 X26
    {2, {{{13, 67}, {16, 68}}}},                       // 26 X27
    {2, {{{15, 69}, {18, 70}}}},                       // 27 X28
    {1, {{{20, 71}}}},                                 // 28 K5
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

inline constexpr int kFirstFiveNodeGtype = 8;
inline constexpr int kFirstFiveNodeEtype = 12;
inline constexpr int kFirstFiveNodeNetype = 7;

// gtype of a five-node subgraph with a spanning path, from its key-bit sum, its degree sum and
// the node key of the node at walk position a. X23 and X25 share a gtable cell; the key of any
// one node tells them apart (X23 keys 5, 13, 13, 13, 14; X25 keys 8, 11, 11, 12, 12).
inline int five_node_gtype(int key_bit_sum, int degree_sum, int key_a) {
  if (key_bit_sum == 6 && degree_sum == 14) return (key_a == 5 || key_a > 12) ? 22 : 24;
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
