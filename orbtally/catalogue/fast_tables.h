// Classification of a connected induced subgraph of 3, 4 or 5 nodes by the adjacency pattern of
// its nodes taken in a fixed order (positions 0..k-1), for the fast engine.
//
// Pattern bits follow the lower triangle, position by position: bit 0 is pair (1,0); bits 1-2
// are (2,0), (2,1); bits 3-5 are (3,0), (3,1), (3,2); bits 6-9 are (4,0) .. (4,3). So the bits
// that a node at position p adds are its adjacency to positions 0..p-1, shifted by p(p-1)/2.
//
// The tables are derived from the catalogue shapes at start-up: every ordering of every shape's
// nodes gives one pattern together with its graphlet, the node orbit of each position and the
// pair orbit of each position pair.
#pragma once

#include <array>
#include <cstdint>

#include "base/types.h"

namespace orbtally {

// Bit offset of the pairs of position p with the positions before it.
constexpr int pattern_shift(int p) { return p * (p - 1) / 2; }
// Index of pair (p, q), q < p, in a pattern and in `PatternClass::orbit`.
constexpr int pattern_pair(int p, int q) { return pattern_shift(p) + q; }

struct PatternClass {
  std::int8_t gtype = -1;              // -1: the pattern is not connected
  std::array<std::int8_t, 5> ntype{};  // node orbit of each position
  // Orbit of each position pair by `pattern_pair`: an etype when the pattern bit is set, a
  // netype when it is not.
  std::array<std::int8_t, 10> orbit{};
};

struct PatternTables {
  std::array<PatternClass, 8> three;
  std::array<PatternClass, 64> four;
  std::array<PatternClass, 1024> five;
  // attached[g]: g is a four-node graphlet whose sets the node-and-edge engine records and
  // attaches further nodes to (C4, DIAM, K4); the orbits of the others are derived.
  std::array<bool, kNumGraphlets> attached{};
  // A connected five-node set T is the union of a connected four-node set S and one further
  // node in as many ways as T has non-cut nodes. The node-and-edge engine attaches further nodes
  // only to the sets S of an `attached` graphlet, and does not even record the others (P4, CLAW,
  // paw). Counting T once per such S meets it `attached_subsets` times, credits a node of T once
  // per such S containing it, and an edge once per such S containing both its ends; these are
  // those numbers, by graphlet, node orbit and edge orbit (five-node ones only). They are zero
  // for the graphlets with no such S (the trees, C5, and those whose only four-node sets with a
  // cycle are paws: X12, X13, X14, X18) and for the nodes and edges that lie in no such S (the
  // pendants of X16, X17, X19 and X23, the roof apex of X21): those are counted from degrees,
  // triangles and other counts in `settle` (derived_orbits.h).
  std::array<int, kNumGraphlets> attached_subsets{};
  std::array<int, kNumNodeOrbits> node_credit{};
  std::array<int, kNumEdgeOrbits> edge_credit{};
  const PatternClass& of(int k, int pattern) const {
    return k == 3 ? three[pattern] : k == 4 ? four[pattern] : five[pattern];
  }
};

// Builds the tables from the catalogue. Throws std::logic_error when two orderings give one
// pattern different classes or a pair of node orbits names no orbit of its graphlet.
PatternTables build_pattern_tables();

}  // namespace orbtally
