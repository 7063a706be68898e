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

// The sums of `Source::kCopies`, by shape and by node or edge: the node sums in U, the edge sums
// in UE (std::uint64_t is enough for them where the largest degree D is below 2^20: an edge
// shape has at most three nodes besides the edge's ends, each a neighbour of one before it, so
// fewer than 2 D^3 copies of it lie on one edge).
template <typename U, typename UE = U>
// The sums of a shape with a triangle are not held (their vectors are empty) when the graph has
// no triangle: every one is zero. Formed for a part of the nodes (shape_sums), they are held for
// its nodes and edges only, from node `node_first` and edge `edge_first` on.
struct CopySums {
  std::array<std::vector<U>, kNumNodeShapes> node;
  std::array<std::vector<UE>, kNumEdgeShapes> edge;  // empty without edges
  NodeId node_first = 0;
  std::uint32_t edge_first = 0;

  U node_sum(int shape, NodeId v) const {
    const std::vector<U>& sums = node[static_cast<std::size_t>(shape)];
    return sums.empty() ? U{0} : sums[static_cast<std::size_t>(v - node_first)];
  }
  U edge_sum(int shape, std::uint32_t e) const {
    const std::vector<UE>& sums = edge[static_cast<std::size_t>(shape)];
    return sums.empty() ? U{0} : static_cast<U>(sums[e - edge_first]);
  }
};

// Whether a rooted shape holds a triangle.
constexpr bool has_triangle(const RootedShape& shape) {
  auto joined = [&](int a, int b) {
    for (int k = 0; k < shape.num_edges; ++k) {
      const auto [x, y] = shape.edges[static_cast<std::size_t>(k)];
      if ((x == a && y == b) || (x == b && y == a)) return true;
    }
    return false;
  };
  for (int a = 0; a < shape.nodes; ++a)
    for (int b = a + 1; b < shape.nodes; ++b)
      for (int c = b + 1; c < shape.nodes; ++c)
        if (joined(a, b) && joined(b, c) && joined(a, c)) return true;
  return false;
}
static_assert(has_triangle(kNodeShapes[kTriangleAt]) && !has_triangle(kNodeShapes[kFiveCycleAt]));

// The sums of every node shape at every node, and with `edges` of every edge shape on every
// edge, on `threads` workers. `g` needs its triangle counts. U is std::uint64_t or UWide, and so
// is UE, no wider than U; the edge sums are formed in U and kept in UE.
inline constexpr int kFarDegree = 256;

// A neighbour of at least `far_degree` and more than sixteen times a node's degree may be looked
// up from that node rather than have its list walked (the sums are the same for every value).
// With a part [first, last) of the nodes (`last` < 0: every node), only the sums of its nodes
// and of the edges whose smaller end they are are formed and held.
// The walk pass shared among several parts of one count (each in a process of its own): part
// `share` of `shares` walks runs of the roots of about equal cost in all, and `combine` then makes
// every part's walk arrays whole. Each entry of those arrays is written from one root only and
// is zero in every other part, so `combine` may join them by a bitwise or of their words. A part
// with more threads than others may take `count` consecutive shares, share .. share + count - 1.
// Where the parts can share a counter (processes of one machine), the runs are not dealt out but
// taken by every worker of every part as it needs one: `take` returns the number of the next run
// that no worker has taken yet (0, 1, ... across all parts, for one walk pass), from any thread.
struct WalkShare {
  int share = 0, shares = 1;
  int count = 1;
  std::function<std::int64_t()> take;
  std::function<void(std::span<std::uint64_t>)> combine;
};

template <typename U, typename UE = U>
CopySums<U, UE> shape_sums(const FastGraph& g, bool edges, int threads, int far_degree = kFarDegree,
                           NodeId first = 0, NodeId last = -1, const WalkShare* walks = nullptr);

}  // namespace orbtally
