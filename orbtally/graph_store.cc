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
    // An edge line is kept when it is the first to join its two nodes: one probe of a hash set
    // of the pairs seen so far, whatever the degrees.
    std::uint64_t capacity = 16;
    while (capacity < 2 * static_cast<std::uint64_t>(edge_lines.size()) + 16) capacity *= 2;
    std::vector<std::uint64_t> seen(capacity, kEmptySlot);
    const std::uint64_t mask = capacity - 1;
    std::vector<bool> kept(edge_lines.size(), false);
    std::int64_t self_loops = 0;
    std::int64_t repeats = 0;
    for (std::size_t k = 0; k < edge_lines.size(); ++k) {
      const auto [s, t] = edge_lines[k];
      if (s == t) {
        ++self_loops;
        continue;
      }
      const std::uint64_t key = edge_key(s, t);
      std::uint64_t i = mix_key(key) & mask;
      while (seen[i] != kEmptySlot && seen[i] != key) i = (i + 1) & mask;
      if (seen[i] == key) {
        ++repeats;
        continue;
      }
      seen[i] = key;
      kept[k] = true;
    }
    if (stats) {
      stats->self_loops = self_loops;
      stats->repeated_edges = repeats;
    }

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
    g.build_adjacency(std::move(seen));
  } catch (const std::bad_alloc&) {
    fail_system("calloc", ENOMEM);
  }
  return g;
}

void GraphStore::build_adjacency(std::vector<std::uint64_t>&& edge_set) {
  const std::uint64_t n = static_cast<std::uint64_t>(num_nodes());
  const std::uint64_t words = n / 64 + 1;
  if (n * words * 8 <= kDenseLimitBytes) {
    std::vector<std::uint64_t>().swap(edge_set);
    row_words_ = words;
    bits_.assign(n * words, 0);
    for (NodeId u = 0; u < num_nodes(); ++u) {
      bits_[u * words + (u >> 6)] |= std::uint64_t{1} << (u & 63);
      for (NodeId x : neighbors(u)) bits_[u * words + (x >> 6)] |= std::uint64_t{1} << (x & 63);
    }
    return;
  }
  // The set of kept edges built while reading is exactly the hashed adjacency.
  mask_ = edge_set.size() - 1;
  slots_ = std::move(edge_set);
}

int GraphStore::max_degree() const {
  int best = 0;
  for (NodeId v = 0; v < num_nodes(); ++v) best = std::max(best, degree(v));
  return best;
}

}  // namespace orbtally
