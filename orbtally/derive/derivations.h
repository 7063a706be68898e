// The table of derivation steps: which orbits the node-and-edge engine leaves to be derived,
// in what order, and from which sums (derived_orbits.h solves them).
#pragma once

#include <utility>
#include <vector>

#include "catalogue/fast_tables.h"

namespace orbtally {

// What a derived orbit is solved from. Each source is a sum, per node or per edge, that counts
// a known multiple of the sets of every graphlet orbit:
//   kNeighbours:     over neighbours a of v, the count of a in orbit `from`
//   kOwnNeighbours:  v's count in orbit `from` times v's neighbours outside such a set
//   kEnds:           both ends' counts in orbit `from`
//   kEdgeNeighbours: the edge's count in orbit `from` times the ends' neighbours outside
//   kCopies:         the copies (not necessarily induced) of a small shape of three to five
//                    nodes rooted at v or at the edge, such as stars, paths, cycles and shapes
//                    with a triangle; `from` names the shape (`kNodeShapes`, `kEdgeShapes` in
//                    the source)
enum class Source { kNeighbours, kOwnNeighbours, kEnds, kEdgeNeighbours, kCopies };

struct Derivation {
  bool edge;  // target and `coef` are edge orbits (etype), else node orbits (ntype)
  int target;
  Source source;
  // The four-node orbit the sum runs over (kNeighbours .. kEdgeNeighbours), or the shape
  // (kCopies).
  int from;
  // Neighbours inside its graphlet of a node of orbit `from` (kOwnNeighbours), or of both ends
  // of an edge of orbit `from` together (kEdgeNeighbours).
  int internal;
  // coef[j]: the multiple of orbit j's count in the sum.
  std::vector<int> coef;
  // The orbits other than the target with a multiple in the sum, and those multiples.
  std::vector<std::pair<int, int>> others;
};

// The derivations in the order they must be solved; each uses only counts known before it.
// Throws std::logic_error when the catalogue does not allow them.
std::vector<Derivation> build_derivations(const PatternTables& tables);

}  // namespace orbtally
