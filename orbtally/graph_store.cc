#include "graph_store.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "errors.h"

namespace orbtally {

GraphStore GraphStore::build(std::vector<std::string> names, std::int64_t declared_edges,
                             const std::vector<std::pair<NodeId, NodeId>>& edge_lines,
                             BuildStats* stats) {
  GraphStore g;
  g.names_ = std::move(names);
  g.declared_edges_ = declared_edges;
  const NodeId n = g.num_nodes();
  try {
    // An edge line is kept when it is the first to join its two nodes. Sorting line numbers by
    // unordered pair finds the first line of every pair without walking neighbour lists.
    std::vector<std::uint32_t> order;
    order.reserve(edge_lines.size());
    for (std::uint32_t k = 0; k < edge_lines.size(); ++k)
      if (edge_lines[k].first != edge_lines[k].second) order.push_back(k);
    auto key_of = [&](std::uint32_t k) { return edge_key(edge_lines[k].first, edge_lines[k].second); };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return key_of(x) < key_of(y); });
    std::vector<bool> kept(edge_lines.size(), false);
    std::int64_t pairs = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i == 0 || key_of(order[i]) != key_of(order[i - 1])) {
        kept[order[i]] = true;
        ++pairs;
      }
    }
    if (stats) {
      const auto loop_free = static_cast<std::int64_t>(order.size());
      stats->self_loops = static_cast<std::int64_t>(edge_lines.size()) - loop_free;
      stats->repeated_edges = loop_free - pairs;
    }
    order.clear();
    order.shrink_to_fit();

    g.offsets_.assign(static_cast<std::size_t>(n) + 1, 0);
    for (std::size_t k = 0; k < edge_lines.size(); ++k) {
      if (!kept[k]) continue;
      ++g.offsets_[edge_lines[k].first + 1];
      ++g.offsets_[edge_lines[k].second + 1];
    }
    for (NodeId v = 0; v < n; ++v) g.offsets_[v + 1] += g.offsets_[v];
    g.neighbors_.resize(static_cast<std::size_t>(g.offsets_[n]));
    // Newest first: fill every span from its end, walking the lines in file order.
    std::vector<std::int64_t> fill(g.offsets_.begin() + 1, g.offsets_.end());
    for (std::size_t k = 0; k < edge_lines.size(); ++k) {
      if (!kept[k]) continue;
      const auto [s, t] = edge_lines[k];
      g.neighbors_[--fill[s]] = t;
      g.neighbors_[--fill[t]] = s;
    }
    g.build_adjacency();
  } catch (const std::bad_alloc&) {
    fail_system("calloc", ENOMEM);
  }
  return g;
}

void GraphStore::build_adjacency() {
  const std::uint64_t n = static_cast<std::uint64_t>(num_nodes());
  const std::uint64_t words = n / 64 + 1;
  if (n * words * 8 <= kDenseLimitBytes) {
    row_words_ = words;
    bits_.assign(n * words, 0);
    for (NodeId u = 0; u < num_nodes(); ++u) {
      bits_[u * words + (u >> 6)] |= std::uint64_t{1} << (u & 63);
      for (NodeId x : neighbors(u)) bits_[u * words + (x >> 6)] |= std::uint64_t{1} << (x & 63);
    }
    return;
  }
  std::uint64_t capacity = 16;
  while (capacity < 2 * static_cast<std::uint64_t>(num_edges()) + 16) capacity *= 2;
  slots_.assign(capacity, kEmptySlot);
  mask_ = capacity - 1;
  for (NodeId u = 0; u < num_nodes(); ++u) {
    for (NodeId x : neighbors(u)) {
      if (x < u) continue;
      const std::uint64_t key = edge_key(u, x);
      std::uint64_t i = hash(key) & mask_;
      while (slots_[i] != kEmptySlot) i = (i + 1) & mask_;
      slots_[i] = key;
    }
  }
}

int GraphStore::max_degree() const {
  int best = 0;
  for (NodeId v = 0; v < num_nodes(); ++v) best = std::max(best, degree(v));
  return best;
}

}  // namespace orbtally
