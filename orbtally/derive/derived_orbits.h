// The orbits that the node-and-edge engine does not meet: those of the three-node graphlets, of
// the four-node graphlets it does not record (P4, CLAW, the paw), of the five-node sets with no
// four-node subset in which every node has two neighbours (the trees P5, X10, X11, the cycle C5,
// and X12, X13, X14 and X18, whose only four-node subsets with a cycle are paws), and of the
// nodes and edges that lie in no such subset (the pendants of X16, X17, X19 and X23, the roof
// apex of X21). They follow from counts already known, from degrees and triangle counts, from
// one pass that counts walks of length two around each node, and from one pass over the
// triangles at each node.
#pragma once

#include <array>
#include <functional>

#include "base/types.h"
#include "catalogue/fast_tables.h"
#include "counts/count_range.h"
#include "derive/derivations.h"
#include "derive/shape_sums.h"
#include "engine/fast_graph.h"
#include "engine/fast_store.h"

namespace orbtally {

// What `settle` needs to settle one part of a graph split by node range (FastStore::range):
// the part's nodes, and how the parts share what every part must see. Each is called by every
// part alike, in the same order.
struct SettleRange {
  NodeId first = 0, last = 0;  // the part's nodes; its edges are those whose smaller end they are
  // The largest of `mine` over every part.
  std::function<Wide(Wide mine)> largest;
  // Fills the store's ghost rows with the other parts' counts of the orbits the neighbour sums
  // read, as they stand (called before settling and after each round of derivations).
  std::function<void()> share;
  // Adds up each graphlet's partial sum over every part.
  std::function<void(std::array<Wide, kNumGraphlets>&)> add_up;
  // The walk pass of the shape sums shared among the parts (each walks its share of the roots);
  // left at one share, every part walks every root.
  WalkShare walks;
};

// Turns the credits of a node-and-edge store into true counts and fills in the orbits that such
// a store does not meet, on `threads` workers (no effect when the store keeps every pair). Call
// once, after merging. With `part`, only the part's nodes and edges are settled; its graphlet
// totals must be those of the whole graph already.
void settle(const FastGraph& g, const PatternTables& tables, FastStore& store, int threads = 1,
            const SettleRange* part = nullptr);

// Fills in the derived orbits, and the totals of the graphlets all of whose orbits are derived,
// in a node-and-edge store whose credits have been divided out.
// With `part`, in that part's nodes and edges only (see SettleRange).
void derive_orbits(const FastGraph& g, const PatternTables& tables, FastStore& store, int threads,
                   const SettleRange* part = nullptr);

}  // namespace orbtally
