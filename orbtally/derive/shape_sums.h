// The copies of the rooted shapes (rooted_shapes.h) at every node and on every edge of a graph,
// from degrees, triangle counts and two passes over the graph: one over the walks of length two
// around each node (the five-node cycles and paths, and the four-cycles on each edge), one over
// the triangles at each node (the rest).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "counts/count_range.h"
#include "derive/rooted_shapes.h"
#include "engine/fast_graph.h"

namespace orbtally {

// The sums below are formed in U, uint64_t or UWide, modulo its range: every sum is the count
// of a set of copies, so it ends up exact whenever that count is below 2^(bits - 1).
// `derive_orbits` takes uint64_t only where no such count can reach 2^63.

// The sums of `Source::kCopies`, by shape and by node or edge.
template <typename U>
struct CopySums {
  std::array<std::vector<U>, kNumNodeShapes> node;
  std::array<std::vector<U>, kNumEdgeShapes> edge;  // empty without edges
};

// The sums of every node shape at every node, and with `edges` of every edge shape on every
// edge, on `threads` workers. `g` needs its triangle counts. U is std::uint64_t or UWide.
inline constexpr int kFarDegree = 256;

// A neighbour of at least `far_degree` and more than sixteen times a node's degree may be looked
// up from that node rather than have its list walked (the sums are the same for every value).
// With a part [first, last) of the nodes (`last` < 0: every node), only the sums of its nodes
// and of the edges whose smaller end they are are formed by the triangle pass; the others stay
// partial.
// The walk pass shared among several parts of one count (each in a process of its own): part
// `share` of `shares` walks a run of the roots of about equal cost, and `combine` then makes
// every part's walk arrays whole. Each entry of those arrays is written from one root only and
// is zero in every other part, so `combine` may join them by a bitwise or of their words.
struct WalkShare {
  int share = 0, shares = 1;
  std::function<void(std::span<std::uint64_t>)> combine;
};

template <typename U>
CopySums<U> shape_sums(const FastGraph& g, bool edges, int threads, int far_degree = kFarDegree,
                       NodeId first = 0, NodeId last = -1, const WalkShare* walks = nullptr);

}  // namespace orbtally
