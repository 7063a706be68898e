#include "graph/graph_store.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "base/errors.h"
#include "parallel/parallel_ranges.h"

namespace orbtally {

namespace {

using EdgeLine = std::pair<NodeId, NodeId>;

// Below this many edge lines the store is built on one thread.
constexpr std::size_t kMinParallelLines = std::size_t{1} << 16;

inline std::uint64_t pair_key(NodeId u, NodeId v) {
  if (u > v) std::swap(u, v);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(u)) << 32) |
         static_cast<std::uint32_t>(v);
}

// Marks the edge lines that are the first to join their two nodes, on several threads: the
// lines are split by the hash of their pair into parts, each part keeps the lines of its pairs
// in file order and tests them against a hash set of its own, so every part decides exactly as
// one pass over all lines would. Returns the number of repeated lines.
std::int64_t mark_first_lines(const std::vector<EdgeLine>& lines, std::vector<std::uint8_t>& kept,
                              int threads) {
  const std::size_t count = lines.size();
  const std::size_t parts = static_cast<std::size_t>(threads);
  const std::size_t ranges = static_cast<std::size_t>(threads);
  auto part_of = [parts](std::uint64_t key) { return (mix_key(key) >> 40) % parts; };
  auto range_begin = [&](std::size_t r) { return count * r / ranges; };
  // Lines of each part, range by range, so that each part sees its lines in file order.
  std::vector<std::size_t> at(ranges * parts + 1, 0);
  for_each_item(static_cast<std::int64_t>(ranges), threads, [&](std::int64_t r) {
    std::size_t* mine = at.data() + 1 + static_cast<std::size_t>(r) * parts;
    for (std::size_t k = range_begin(r); k < range_begin(r + 1); ++k) {
      const auto [s, t] = lines[k];
      if (s != t) ++mine[part_of(pair_key(s, t))];
    }
  });
  // Part-major positions: part p, range r starts after all of parts < p and ranges < r of p.
  std::vector<std::size_t> start(ranges * parts, 0);
  std::size_t total = 0;
  for (std::size_t p = 0; p < parts; ++p) {
    for (std::size_t r = 0; r < ranges; ++r) {
      start[r * parts + p] = total;
      total += at[1 + r * parts + p];
    }
  }
  std::vector<std::uint32_t> order(total);
  for_each_item(static_cast<std::int64_t>(ranges), threads, [&](std::int64_t r) {
    std::size_t* next = start.data() + static_cast<std::size_t>(r) * parts;
    std::vector<std::size_t> pos(next, next + parts);
    for (std::size_t k = range_begin(r); k < range_begin(r + 1); ++k) {
      const auto [s, t] = lines[k];
      if (s != t) order[pos[part_of(pair_key(s, t))]++] = static_cast<std::uint32_t>(k);
    }
  });
  std::vector<std::int64_t> repeats(parts, 0);
  for_each_item(static_cast<std::int64_t>(parts), threads, [&](std::int64_t p) {
    const std::size_t begin = start[static_cast<std::size_t>(p)];
    const std::size_t end =
        static_cast<std::size_t>(p) + 1 < parts ? start[static_cast<std::size_t>(p) + 1] : total;
    std::uint64_t capacity = 16;
    while (capacity < 2 * static_cast<std::uint64_t>(end - begin) + 16) capacity *= 2;
    constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    std::vector<std::uint64_t> seen(capacity, kEmpty);
    const std::uint64_t mask = capacity - 1;
    for (std::size_t j = begin; j < end; ++j) {
      const std::uint32_t k = order[j];
      const std::uint64_t key = pair_key(lines[k].first, lines[k].second);
      std::uint64_t i = mix_key(key) & mask;
      while (seen[i] != kEmpty && seen[i] != key) i = (i + 1) & mask;
      if (seen[i] == key) {
        ++repeats[static_cast<std::size_t>(p)];
        continue;
      }
      seen[i] = key;
      kept[k] = 1;
    }
  });
  std::int64_t sum = 0;
  for (const std::int64_t r : repeats) sum += r;
  return sum;
}

}  // namespace

void GraphStore::build_lists_in_parallel(const std::vector<EdgeLine>& lines, BuildStats* stats,
                                         int threads) {
  const std::size_t count = lines.size();
  const NodeId n = num_nodes();
  std::vector<std::uint8_t> kept(count, 0);
  const std::int64_t repeats = mark_first_lines(lines, kept, threads);
  if (stats) {
    std::int64_t loops = 0;
    for (const auto& [s, t] : lines) loops += s == t;
    stats->self_loops = loops;
    stats->repeated_edges = repeats;
  }
  // Both ends of every kept line go to the block of nodes they belong to, in file order; each
  // block then fills its nodes' spans from the end, as one pass over the lines would.
  const std::size_t ranges = static_cast<std::size_t>(threads);
  const std::size_t blocks = static_cast<std::size_t>(threads) * 4;
  const std::uint64_t span = (static_cast<std::uint64_t>(n) + blocks - 1) / blocks + 1;
  auto block_of = [span](NodeId v) { return static_cast<std::size_t>(v / span); };
  auto range_begin = [&](std::size_t r) { return count * r / ranges; };
  std::vector<std::size_t> counts(ranges * blocks, 0);
  for_each_item(static_cast<std::int64_t>(ranges), threads, [&](std::int64_t r) {
    std::size_t* mine = counts.data() + static_cast<std::size_t>(r) * blocks;
    for (std::size_t k = range_begin(r); k < range_begin(r + 1); ++k) {
      if (!kept[k]) continue;
      ++mine[block_of(lines[k].first)];
      ++mine[block_of(lines[k].second)];
    }
  });
  std::vector<std::size_t> start(ranges * blocks, 0);
  std::vector<std::size_t> block_start(blocks + 1, 0);
  std::size_t total = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    block_start[b] = total;
    for (std::size_t r = 0; r < ranges; ++r) {
      start[r * blocks + b] = total;
      total += counts[r * blocks + b];
    }
  }
  block_start[blocks] = total;
  std::vector<EdgeLine> ends(total);  // (node, neighbour)
  for_each_item(static_cast<std::int64_t>(ranges), threads, [&](std::int64_t r) {
    std::vector<std::size_t> pos(start.begin() + r * static_cast<std::ptrdiff_t>(blocks),
                                 start.begin() + (r + 1) * static_cast<std::ptrdiff_t>(blocks));
    for (std::size_t k = range_begin(r); k < range_begin(r + 1); ++k) {
      if (!kept[k]) continue;
      const auto [s, t] = lines[k];
      ends[pos[block_of(s)]++] = {s, t};
      ends[pos[block_of(t)]++] = {t, s};
    }
  });
  std::vector<std::uint8_t>().swap(kept);
  offsets_.assign(static_cast<std::size_t>(n) + 1, 0);
  neighbors_.resize(total);
  for_each_item(static_cast<std::int64_t>(blocks), threads, [&](std::int64_t b) {
    const auto first = static_cast<NodeId>(std::min<std::uint64_t>(n, b * span));
    const auto last = static_cast<NodeId>(std::min<std::uint64_t>(n, (b + 1) * span));
    if (first == last) return;
    const std::size_t from = block_start[static_cast<std::size_t>(b)];
    const std::size_t to = block_start[static_cast<std::size_t>(b) + 1];
    for (std::size_t j = from; j < to; ++j) ++offsets_[ends[j].first + 1];
    // The block's spans start where the previous block's end.
    std::int64_t at = static_cast<std::int64_t>(from);
    for (NodeId v = first; v < last; ++v) {
      at += offsets_[v + 1];
      offsets_[v + 1] = at;
    }
    // Spans are filled from their ends: the newest line first.
    std::vector<std::int64_t> fill(offsets_.begin() + first + 1, offsets_.begin() + last + 1);
    for (std::size_t j = from; j < to; ++j) {
      const auto [v, x] = ends[j];
      neighbors_[static_cast<std::size_t>(--fill[v - first])] = x;
    }
  });
}

GraphStore GraphStore::build(std::vector<std::string> names, std::int64_t declared_edges,
                             const std::vector<std::pair<NodeId, NodeId>>& edge_lines,
                             BuildStats* stats, const BuildOptions& options) {
  GraphStore g;
  g.names_ = std::move(names);
  g.declared_edges_ = declared_edges;
  const NodeId n = g.num_nodes();
  try {
    if (!options.adjacency && kThreadsEnabled && options.threads > 1 &&
        edge_lines.size() >= kMinParallelLines && edge_lines.size() <= UINT32_MAX) {
      g.build_lists_in_parallel(edge_lines, stats, options.threads);
      g.drop_adjacency();
      return g;
    }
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
    if (options.adjacency) {
      g.build_adjacency(std::move(seen));
    } else {
      g.drop_adjacency();
    }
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
