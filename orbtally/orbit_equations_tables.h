// The linear systems behind the equation counter (orbit_equations.h), built from the catalogue
// shapes when first asked for. Nothing here is typed by hand: every coefficient comes from
// decomposing the 5-node shapes.
//
// A term is an attachment class. Take a connected induced 4-node subgraph T that contains the
// anchor (one node x, or the two ends x, z of an edge) and a non-empty set S of T's nodes; the
// term's value is the sum, over all such (T, S) in the class, of the number of nodes y outside
// T adjacent to every node of S. Two (T, S) are in the same class when an isomorphism of the
// 4-node graphs maps anchor to anchor (the edge's two ends as a set) and S to S. Every
// (T, y, S) so counted makes a connected induced 5-node subgraph H = T + y containing the
// anchor, so each term is a fixed combination of the anchor's true 5-node orbit counts:
//     Q[term] = sum over orbits o of C[term][o] * I(anchor; o),
// where C[term][o] counts, for one instance with the anchor in orbit o, the decompositions
// H = T + y with T containing the anchor and S a subset of N(y) within T in the class.
//
// T is written with its nodes at positions 0..3: the node x at 0 for the node system, the edge
// x, z at 0 and 1 for the edge system. A 6-bit adjacency code holds the pairs in the order of
// kPairs; a 4-bit mask holds S.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orbtally::equations {

inline constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

constexpr int pair_bit(int i, int j) {
  if (i > j) {
    const int t = i;
    i = j;
    j = t;
  }
  for (int k = 0; k < 6; ++k)
    if (kPairs[k][0] == i && kPairs[k][1] == j) return k;
  return -1;
}

constexpr bool code_adjacent(int code, int i, int j) { return (code >> pair_bit(i, j)) & 1; }

// The code and mask after moving the node at position i to position perm[i].
int permute_code(int code, const std::array<int, 4>& perm);
int permute_mask(int mask, const std::array<int, 4>& perm);

// True when the 4-node graph with this code is connected.
bool code_connected(int code);

enum class Anchor { kNode, kEdge };

struct EquationSystem {
  Anchor anchor = Anchor::kNode;
  // term[code][mask]: the class of (T, S), or -1 when T is not a connected 4-node graph holding
  // the anchor, S is empty, or the class is not one of the terms used.
  std::array<std::array<std::int16_t, 16>, 64> term{};
  int num_terms = 0;
  // Per term, the size of S and whether S is a pair of unjoined nodes other than the anchor
  // (such terms need a list intersection per subgraph).
  std::vector<int> term_size;
  // The unknowns: ntype 14..71 (node) or etype 12..67 (edge).
  std::vector<int> unknowns;
  // coefficient[term][k]: C of the term on unknowns[k].
  std::vector<std::vector<std::int64_t>> coefficient;
  // Rank of `coefficient` over all terms.
  int rank = 0;
  // One independent term per unknown, chosen cheapest first, and the exact inverse of that
  // square block: I(unknowns[k]) = (sum_j numerator[k][j] * Q[rows[j]]) / denominator[k].
  std::vector<int> rows;
  std::vector<std::vector<std::int64_t>> numerator;
  std::vector<std::int64_t> denominator;
  // needed[code]: the masks whose terms appear in `rows`, as a 16-bit set.
  std::array<std::uint16_t, 64> needed{};
  // The 4-node orbit of the anchor in T: the ntype of position 0 (node system) or the etype of
  // the pair at positions 0, 1 (edge system); -1 when the code holds no anchor.
  std::array<std::int8_t, 64> small_orbit{};
};

const EquationSystem& node_system();
const EquationSystem& edge_system();

// The graphlet of a labelled graph on k <= 5 nodes (adjacency as a k x k bit matrix in rows),
// with the ntype of every node; gtype -1 when the graph is disconnected or has under 3 nodes.
struct Classified {
  int gtype = -1;
  std::array<int, 5> ntype{};
};
Classified classify(int k, const std::array<std::uint8_t, 5>& rows);

// The etype of a joined pair of nodes with node orbits t and u inside graphlet g, or -1.
int edge_orbit(int gtype, int t, int u);

}  // namespace orbtally::equations
