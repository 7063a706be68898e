// The orbits that the node-and-edge engine does not meet: those of the three-node graphlets, of
// the four-node graphlets it does not record (P4, CLAW, the paw), of the five-node sets with no
// four-node subset in which every node has two neighbours (the trees P5, X10, X11, the cycle C5,
// and X12, X13, X14 and X18, whose only four-node subsets with a cycle are paws), and of the
// nodes and edges that lie in no such subset (the pendants of X16, X17, X19 and X23, the roof
// apex of X21). They follow from counts already known, from degrees and triangle counts, from
// one pass that counts walks of length two around each node, and from one pass over the
// triangles at each node.
#pragma once

#include "derive/derivations.h"
#include "engine/fast_graph.h"
#include "engine/fast_store.h"
#include "catalogue/fast_tables.h"

namespace orbtally {

// Turns the credits of a node-and-edge store into true counts and fills in the orbits that such
// a store does not meet, on `threads` workers (no effect when the store keeps every pair). Call
// once, after merging.
void settle(const FastGraph& g, const PatternTables& tables, FastStore& store, int threads = 1);

// Fills in the derived orbits, and the totals of the graphlets all of whose orbits are derived,
// in a node-and-edge store whose credits have been divided out.
void derive_orbits(const FastGraph& g, const PatternTables& tables, FastStore& store, int threads);

}  // namespace orbtally
