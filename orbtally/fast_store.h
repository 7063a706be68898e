// The count store of the fast engine. Counters hold true counts (every instance is met once),
// except the five-node ones of a node-and-edge run until `settle` (fast_engine.h) has divided
// their credits out. Node counters are node-major (72 per node); edge counters are one row of 68 per
// undirected edge, indexed by the edge's number in `FastGraph`; non-edge counters live in a hash
// map keyed by the unordered pair, created on first touch and sorted only at output.
//
// A store covers whatever range of roots it was filled from; stores of disjoint root ranges
// add up with `merge`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "count_store.h"
#include "types.h"

namespace orbtally {

// Memory the unjoined-pair counters may take: three quarters of what the machine has available
// now, or ORBTALLY_PAIR_MEMORY_MB megabytes when that variable is set.
std::uint64_t pair_memory_limit();

// Counters of unordered unjoined pairs {u, x}, u < x, with a cap on the memory they may take.
class NonEdgeCounts {
 public:
  static constexpr int kWidth = kNumNonEdgeOrbits;
  // Bytes one pair costs: its counters plus its share of the hash table.
  static constexpr std::uint64_t kBytesPerPair = kWidth * sizeof(Count) + 2 * 12;

  explicit NonEdgeCounts(std::uint64_t limit_bytes = ~std::uint64_t{0}) : limit_(limit_bytes) {}
  NonEdgeCounts(NonEdgeCounts&&) = default;
  NonEdgeCounts& operator=(NonEdgeCounts&&) = default;

  static std::uint64_t key(NodeId u, NodeId x) {
    if (u > x) std::swap(u, x);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(u)) << 32) |
           static_cast<std::uint32_t>(x);
  }

  // The counters of pair `k` (see `key`), all zero when first asked for. The pointer stays
  // valid for the store's lifetime. Throws RunError when the pair would pass the memory cap.
  Count* at(std::uint64_t k);

  std::size_t size() const { return size_; }
  std::uint64_t bytes() const;

  // (key, counters) of every pair, in increasing key: by smaller node, then by larger node.
  std::vector<std::pair<std::uint64_t, const Count*>> sorted() const;

  void merge(const NonEdgeCounts& other);
  // Forgets every pair and releases the memory they took.
  void clear();

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static constexpr int kBlockShift = 12;  // records per block: 4096
  static std::uint64_t hash(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return k;
  }
  Count* record(std::uint32_t i) const {
    return blocks_[i >> kBlockShift].get() + (i & ((1u << kBlockShift) - 1)) * kWidth;
  }
  void grow();
  [[noreturn]] void too_large() const;

  std::uint64_t limit_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> slots_;  // record number of each key
  std::uint64_t mask_ = 0;
  std::size_t size_ = 0;
  std::vector<std::unique_ptr<Count[]>> blocks_;
};

class FastStore {
 public:
  FastStore(NodeId n, std::int64_t num_edges, PairKeep keep,
            std::uint64_t pair_limit_bytes = ~std::uint64_t{0});
  FastStore(FastStore&&) = default;
  FastStore& operator=(FastStore&&) = default;

  Count& node(NodeId v, int ntype) { return ncount[static_cast<std::size_t>(v) * kNumNodeOrbits + ntype]; }
  Count* edge(std::uint32_t e) { return ecount.data() + static_cast<std::size_t>(e) * kNumEdgeOrbits; }

  // Adds the counters of a store of the same graph filled from other roots.
  void merge(const FastStore& other);

  PairKeep keep;
  // Five-node counters hold credits, not yet divided by `settle` (fast_engine.h).
  bool credits = false;
  std::array<Count, kNumGraphlets> gcount{};
  std::vector<Count> ncount;  // [v * 72 + ntype]
  std::vector<Count> ecount;  // [edge * 68 + etype]; empty when no pair counter is kept
  NonEdgeCounts necount;      // empty unless every pair counter is kept
};

}  // namespace orbtally
