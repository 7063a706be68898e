#include "engine/fast_graph.h"

#include <algorithm>
#include <utility>

#include "parallel/parallel_ranges.h"

namespace orbtally {

void FastGraph::number_edges_in_parallel(std::int64_t block, int threads) {
  std::vector<std::uint32_t> first_edge(static_cast<std::size_t>(n) + 1, 0);
  auto upper = [this](NodeId u) { return std::upper_bound(begin(u), end(u), u); };
  for_each_block(n, block, threads, [&](std::int64_t lo, std::int64_t hi) {
    for (auto u = static_cast<NodeId>(lo); u < hi; ++u)
      first_edge[u + 1] = static_cast<std::uint32_t>(end(u) - upper(u));
  });
  for (NodeId u = 0; u < n; ++u) first_edge[u + 1] += first_edge[u];
  for_each_block(n, block, threads, [&](std::int64_t lo, std::int64_t hi) {
    for (auto u = static_cast<NodeId>(lo); u < hi; ++u) {
      std::uint32_t next = first_edge[u];
      for (const NodeId* y = upper(u); y != end(u); ++y, ++next) {
        const NodeId x = *y;
        edge_of[y - neighbors.data()] = next;
        edge_of[std::lower_bound(begin(x), end(x), u) - neighbors.data()] = next;
      }
    }
  });
}

void FastGraph::rank_by_degree(std::int64_t block, int threads) {
  node_of_rank.resize(static_cast<std::size_t>(n));
  for (NodeId v = 0; v < n; ++v) node_of_rank[v] = v;
  std::stable_sort(node_of_rank.begin(), node_of_rank.end(),
                   [this](NodeId u, NodeId v) { return degree(u) > degree(v); });
  rank_of_node.resize(static_cast<std::size_t>(n));
  for (NodeId r = 0; r < n; ++r) rank_of_node[node_of_rank[r]] = r;
  auto ranked = std::unique_ptr<FastGraph>(new FastGraph());
  ranked->n = n;
  ranked->m = m;
  ranked->offsets.resize(static_cast<std::size_t>(n) + 1);
  ranked->neighbors.resize(neighbors.size());
  ranked->edge_of.resize(edge_of.size());
  for (NodeId r = 0; r < n; ++r)
    ranked->offsets[r + 1] = ranked->offsets[r] + degree(node_of_rank[r]);
  for_each_block(n, block, threads, [&](std::int64_t lo, std::int64_t hi) {
    std::vector<std::pair<NodeId, std::uint32_t>> list;
    for (auto r = static_cast<NodeId>(lo); r < hi; ++r) {
      const NodeId v = node_of_rank[r];
      list.clear();
      for (std::int64_t i = offsets[v]; i < offsets[v + 1]; ++i)
        list.emplace_back(rank_of_node[neighbors[i]], edge_of[i]);
      std::sort(list.begin(), list.end());
      std::int64_t at = ranked->offsets[r];
      for (const auto& [u, e] : list) {
        ranked->neighbors[at] = u;
        ranked->edge_of[at] = e;
        ++at;
      }
    }
  });
  by_degree = std::move(ranked);
}

FastGraph::FastGraph(const GraphStore& g, bool with_triangles, int threads)
    : n(g.num_nodes()), m(g.num_edges()) {
  offsets.resize(static_cast<std::size_t>(n) + 1);
  neighbors.resize(static_cast<std::size_t>(2 * m));
  edge_of.resize(static_cast<std::size_t>(2 * m));
  // Every step below writes only the entries of its own nodes, so blocks of nodes can go to
  // any thread in any order; blocks are small enough that a hub does not hold one thread long.
  const std::int64_t block = std::max<std::int64_t>(256, n / (64 * std::max(threads, 1)));
  for_each_block(n, block, threads, [&](std::int64_t first, std::int64_t last) {
    for (auto v = static_cast<NodeId>(first); v < last; ++v) {
      offsets[v] = g.offset(v);
      const auto span = g.neighbors(v);
      std::copy(span.begin(), span.end(), neighbors.begin() + g.offset(v));
      std::sort(neighbors.begin() + g.offset(v), neighbors.begin() + g.offset(v) + span.size());
    }
  });
  offsets[n] = 2 * m;
  // Number the edges by smaller end, then larger end: u's edges to larger nodes are the tail of
  // its ascending list and take the numbers after those of every smaller u. The entry of the
  // same edge in x's list is where u stands in it.
  if (threads <= 1) {
    // One thread: the entries u < x of x's list come first and ascending, so they are met in
    // the same order as the loop over u reaches them.
    std::vector<std::int64_t> cursor(offsets.begin(), offsets.end() - 1);
    std::uint32_t next = 0;
    for (NodeId u = 0; u < n; ++u) {
      for (std::int64_t i = offsets[u]; i < offsets[u + 1]; ++i) {
        const NodeId x = neighbors[i];
        if (x < u) continue;
        edge_of[i] = next;
        edge_of[cursor[x]++] = next;
        ++next;
      }
    }
  } else {
    number_edges_in_parallel(block, threads);
  }
  if (!with_triangles) return;
  has_triangles = true;
  // Common neighbours of u and x: from the end with the longer list (ties by number), whose
  // neighbours are marked, walk the shorter list.
  triangles.assign(static_cast<std::size_t>(m), 0);
  auto longer = [this](NodeId u, NodeId x) {
    return degree(u) > degree(x) || (degree(u) == degree(x) && u > x);
  };
  // One row of marks per worker, the node whose neighbours are marked; no more rows than the
  // mean degree, so that they take no more memory than the neighbour lists.
  const int markers =
      static_cast<int>(std::clamp<std::int64_t>(n > 0 ? 2 * m / n : 1, 1, std::max(threads, 1)));
  std::vector<std::vector<NodeId>> marks(static_cast<std::size_t>(markers));
  for_each_block_of_worker(n, block, markers, [&](int worker, std::int64_t lo, std::int64_t hi) {
    std::vector<NodeId>& mark = marks[static_cast<std::size_t>(worker)];
    if (mark.empty()) mark.assign(static_cast<std::size_t>(n), -1);
    for (auto u = static_cast<NodeId>(lo); u < hi; ++u) {
      for (const NodeId* y = begin(u); y != end(u); ++y) mark[*y] = u;
      for (std::int64_t i = offsets[u]; i < offsets[u + 1]; ++i) {
        const NodeId x = neighbors[i];
        if (!longer(u, x)) continue;
        std::int32_t common = 0;
        for (const NodeId* y = begin(x); y != end(x); ++y) common += mark[*y] == u;
        triangles[edge_of[i]] = common;
      }
    }
  });
  rank_by_degree(block, threads);
}

}  // namespace orbtally
