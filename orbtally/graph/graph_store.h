// The graph store: an undirected simple graph with node labels, held as compressed neighbour
// lists plus an adjacency structure behind the one query `adjacent()`.
//
// Invariants once built: a node's span holds each neighbour once and never the node itself; the
// neighbours of u come newest first (the reverse of the order of the edge lines that first joined
// them); adjacent(u, u) is true for every u, so "x adjacent to neither u nor v" also rules out
// x == u and x == v.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/types.h"

namespace orbtally {

// What GraphStore::build dropped from the edge lines it was given.
struct BuildStats {
  std::int64_t self_loops = 0;      // lines joining a node to itself
  std::int64_t repeated_edges = 0;  // lines joining a pair an earlier line already joined
};

// A graph as an input gives it, before the store is built: the node labels, the declared edge
// count and the edge lines in file order (0-based node indices, all below names.size()).
struct GraphText {
  std::vector<std::string> names;
  std::int64_t declared_edges = 0;
  std::vector<std::pair<NodeId, NodeId>> lines;
};

struct BuildOptions {
  int threads = 1;  // workers for the passes over the edge lines
  // Whether to build the structure behind `adjacent()`; without it the store is as after
  // `drop_adjacency()`.
  bool adjacency = true;
};

class GraphStore {
 public:
  GraphStore() = default;
  // The store can be large; copying it by accident would double the run's memory.
  GraphStore(const GraphStore&) = delete;
  GraphStore& operator=(const GraphStore&) = delete;
  GraphStore(GraphStore&&) = default;
  GraphStore& operator=(GraphStore&&) = default;

  // Builds the store from the node labels and the edge lines in file order (0-based node
  // indices, all below names.size()). Self-loops and repeated edges (either direction) are
  // dropped and, when `stats` is given, counted there; `declared_edges` is kept as given.
  // Throws RunError ("calloc: ...") when the adjacency structure cannot be allocated. The
  // store is the same for every number of threads.
  static GraphStore build(std::vector<std::string> names, std::int64_t declared_edges,
                          const std::vector<std::pair<NodeId, NodeId>>& edge_lines,
                          BuildStats* stats = nullptr, const BuildOptions& options = {});

  NodeId num_nodes() const { return static_cast<NodeId>(names_.size()); }
  std::int64_t num_edges() const { return static_cast<std::int64_t>(neighbors_.size() / 2); }
  // The edge count declared by the input: edge lines read, self-loops and repeats included.
  std::int64_t declared_edges() const { return declared_edges_; }
  const std::string& name(NodeId v) const { return names_[v]; }

  std::span<const NodeId> neighbors(NodeId v) const {
    return {neighbors_.data() + offsets_[v], neighbors_.data() + offsets_[v + 1]};
  }
  int degree(NodeId v) const { return static_cast<int>(offsets_[v + 1] - offsets_[v]); }
  int max_degree() const;
  // Position of v's first neighbour in the one array of all neighbour lists.
  std::int64_t offset(NodeId v) const { return offsets_[v]; }

  // True when u and v are joined or u == v.
  bool adjacent(NodeId u, NodeId v) const {
    if (!bits_.empty()) {
      const std::uint64_t i = static_cast<std::uint64_t>(u) * row_words_ + (v >> 6);
      return (bits_[i] >> (v & 63)) & 1u;
    }
    return u == v || hashed_contains(edge_key(u, v));
  }

  // Releases the structure behind `adjacent()` for a run that no longer asks it (the fast
  // engine has sorted neighbour lists of its own): up to kDenseLimitBytes. After this,
  // `adjacent(u, v)` is true only for u == v.
  void drop_adjacency() {
    std::vector<std::uint64_t>().swap(bits_);
    row_words_ = 0;
    slots_.assign(1, kEmptySlot);
    mask_ = 0;
  }

  // Whether adjacency is a dense bit matrix (small graphs) or a hash set of edges.
  bool dense_adjacency() const { return !bits_.empty(); }
  // Largest bit matrix, in bytes, that the store builds; above it edges are hashed.
  static constexpr std::uint64_t kDenseLimitBytes = std::uint64_t{256} << 20;

 private:
  static std::uint64_t edge_key(NodeId u, NodeId v) {
    if (u > v) std::swap(u, v);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(u)) << 32) |
           static_cast<std::uint32_t>(v);
  }
  bool hashed_contains(std::uint64_t key) const {
    for (std::uint64_t i = mix_key(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == key) return true;
      if (slots_[i] == kEmptySlot) return false;
    }
  }
  // The spans of the lines' first joins, built on `threads` workers; no adjacency.
  void build_lists_in_parallel(const std::vector<std::pair<NodeId, NodeId>>& lines,
                               BuildStats* stats, int threads);
  // `edge_set` is the hash set of kept edge keys (power-of-two size, at most half full).
  void build_adjacency(std::vector<std::uint64_t>&& edge_set);

  static constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};

  std::vector<std::string> names_;
  std::int64_t declared_edges_ = 0;
  std::vector<std::int64_t> offsets_{0};
  std::vector<NodeId> neighbors_;
  // Dense bit rows, one per node, own bit set.
  std::vector<std::uint64_t> bits_;
  std::uint64_t row_words_ = 0;
  // Otherwise an open-addressing set of edge keys (smaller index in the high half).
  std::vector<std::uint64_t> slots_;
  std::uint64_t mask_ = 0;
};

}  // namespace orbtally
