// The orbits that the node-and-edge engine does not meet: those of the three-node graphlets, of
// the four-node graphlets it does not record (P4, CLAW, the paw), of the five-node sets with no
// four-node subset in which every node has two neighbours (the trees P5, X10, X11, the cycle C5,
// and X12, X13, X14 and X18, whose only four-node subsets with a cycle are paws), and of the
// nodes and edges that lie in no such subset (the pendants of X16, X17, X19 and X23, the roof
// apex of X21). They follow from counts already known, from degrees and triangle counts, from
// one pass that counts walks of length two around each node, and from one pass over the
// triangles at each node.
#pragma once

#include <utility>
#include <vector>

#include "fast_engine.h"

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

// Fills in the derived orbits, and the totals of the graphlets all of whose orbits are derived,
// in a node-and-edge store whose credits have been divided out; with `part`, in that part's
// nodes and edges only (see SettleRange).
void derive_orbits(const FastGraph& g, const PatternTables& tables, FastStore& store, int threads,
                   const SettleRange* part = nullptr);

}  // namespace orbtally
