// The linear equations that give the five-node non-edge orbit counts of a pair (u, x) from sums
// over the connected four-node sets holding both, built at start-up from the catalogue shapes.
//
// A connected five-node set T holding u and x is the union of a connected four-node set S
// holding u and x and one more node y, in as many ways as T has such nodes y (not u, not x)
// whose removal leaves T connected. For every S, the sums add, per node s of S, the neighbours
// of s outside S; per node t of S other than u, the common neighbours of u and t outside S; per
// two nodes s, t of S other than u, the common neighbours of s and t outside S. Each such neighbour
// y makes one five-node set S + y, so every sum is a fixed combination of the five-node orbit
// counts of the pair, with coefficients that depend only on the orbits (computed here by trying
// every node y of every shape). One more sum, the simple paths of four edges from u to x, reaches
// the two ends of the five-node path, which no four-node set of it holds.
//
// The unknowns are the five-node non-edge orbits with the side of u told apart (for a pair of two
// node orbits, which of them u takes), because the sums treat u and x differently. They are solved
// a few at a time (one, two or three), each time from as many sums in which every other orbit with
// a coefficient is already known (the orbits that no sum separates are counted directly and given
// as known at the start).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/types.h"
#include "catalogue/fast_tables.h"

namespace orbtally {

// What a sum adds for each connected four-node set S = {u, x, p, q} (positions 0..3 in that
// order, u at 0 and x at 1).
enum class PairSum : std::uint8_t {
  kOutside,     // neighbours of one node of S outside S
  kRootCommon,  // common neighbours of u and one other node of S, outside S
  kPairCommon,  // common neighbours of two nodes of S other than u, outside S
};

struct PairEquations {
  // The unknowns: (netype, ntype of u's node) of every five-node non-edge orbit side.
  struct Side {
    int netype;
    int ntype_u;
  };
  std::vector<Side> sides;
  // The sums that the steps read, by number: `paths` (or -1) is the paths of four edges; the
  // others are picked per four-node set through `slot` and per neighbour of an end through
  // `around` (-1: a sum no step reads).
  int num_sums = 0;
  int paths = -1;
  // slot[pattern][kind][i]: the sum that a four-node set of this pattern (positions u, x, p, q)
  // adds its quantity of kind `kind` at index i into, or -1. For kOutside and kRootCommon i is
  // the position of the node; for kPairCommon it is pattern_pair of the two
  // positions (1..3).
  std::array<std::array<std::array<std::int16_t, 6>, 3>, 64> slot{};
  // around[far][both][edges]: the sum, over the neighbours a of u (of x when `far`; only those
  // joined to both u and x when `both`), of the pairs (the edges when `edges`) among the common
  // neighbours of a and the other end of the pair.
  std::array<std::array<std::array<int, 2>, 2>, 2> around{};
  // The non-edge orbit of the pair (u, x) in each four-node pattern, -1 when not connected or
  // when u and x are joined.
  std::array<std::int8_t, 64> four_orbit{};

  // One step of the solution: k sides from k sums in which no other side is unknown. With
  // v[c] = sum sums[c] less the known sides times their coefficients (known[c]), side
  // targets[r] = (adjugate[r][0] v[0] + ... + adjugate[r][k-1] v[k-1]) / det, exactly.
  struct Step {
    std::vector<int> targets;
    std::vector<int> sums;
    std::vector<std::vector<std::pair<int, Count>>> known;
    std::vector<Count> adjugate;  // k x k, by row
    Count det = 1;
  };
  std::vector<Step> steps;
  // The sides counted directly, not by a step.
  std::vector<int> direct;
  // The smallest multiple of every side's count that is a combination of the sums and the direct
  // tallies with integer coefficients: solving from parts of the sums (and scaling the direct
  // counts by it) gives that multiple of each part's share exactly.
  Count scale = 1;
  // The same solution folded, orbit by orbit: scale times the count of non-edge orbit `netype`
  // is the sum of coef times input over its terms (input < num_sums: that sum; num_sums + i: the
  // tally of side direct[i]), in order of orbit.
  struct Term {
    int netype;
    int input;
    Count coef;
  };
  std::vector<Term> combination;
  // walk[pattern]: the positions (bit p for position p) of a four-node set of this pattern whose
  // neighbours outside the set count the direct sides: each such neighbour makes a five-node set
  // with the set, met once per walked position it is joined to.
  std::array<std::uint8_t, 64> walk{};
  // five_side[pattern]: the side of the pair of positions 0 and 1 in a five-node pattern, -1
  // when they are joined or the pattern is not connected.
  std::array<std::int16_t, 1024> five_side{};
  // multiplicity[side]: how many times the walks meet one five-node set of a direct side (0 for
  // the others).
  std::vector<Count> multiplicity;
};

// Builds the equations. `direct_netypes` are counted another way (every side of them); the
// others must all be solved by steps, or std::logic_error is thrown naming the first that is not.
PairEquations build_pair_equations(const PatternTables& tables,
                                   const std::vector<int>& direct_netypes);

// The sides that no combination of the sums solves one at a time, given none counted directly.
std::vector<int> unsolved_pair_sides(const PatternTables& tables);

}  // namespace orbtally
