/*
 * Keeps orbit counters per node, per edge and per unjoined pair, and adds up stores filled from
 * separate roots. Pair counters sit in fixed blocks of records, while an open-addressing table
 * maps each pair key to a record number. A lookup that misses may grow the table, then open a
 * block, and either step first checks the memory cap and throws if it would be passed.
 */
#include "fast_store.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "errors.h"

namespace orbtally {

std::uint64_t pair_memory_limit() {
  if (const char* mb = std::getenv("ORBTALLY_PAIR_MEMORY_MB")) {
    // Megabytes to bytes: 512 gives 536870912. Text that is not a number gives 0, which refuses
    // the first pair.
    return std::strtoull(mb, nullptr, 10) << 20;
  }
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  std::uint64_t kb = 0;
  std::string unit;
  while (meminfo >> name >> kb >> unit) {
    // The file reports kB, so 8000000 becomes 6000000 kB, or 6144000000 bytes.
    if (name == "MemAvailable:") return kb / 4 * 3 * 1024;
  }
  return ~std::uint64_t{0};
}

std::uint64_t NonEdgeCounts::bytes() const {
  return keys_.size() * (sizeof(std::uint64_t) + sizeof(std::uint32_t)) +
         blocks_.size() * (std::uint64_t{1} << kBlockShift) * kWidth * sizeof(Count);
}

void NonEdgeCounts::too_large() const {
  char text[512];
  std::snprintf(text, sizeof text,
                "\nERROR: the counters of non-adjacent pairs need more memory than is available "
                "(%zu pairs so far, %" PRIu64 " MB cap). Rerun with --pairs=edges (edge orbits "
                "only) or --pairs=none (node orbits only).\n",
                size_, limit_ >> 20);
  throw RunError(text, 1);
}

// Doubling keeps the capacity a power of two, which masking with `capacity - 1` relies on. Only
// keys and record numbers move; the counters stay put, so pointers from `at` survive.
void NonEdgeCounts::grow() {
  const std::uint64_t capacity = keys_.empty() ? 1024 : keys_.size() * 2;
  std::vector<std::uint64_t> keys(capacity, kEmpty);
  std::vector<std::uint32_t> slots(capacity);
  const std::uint64_t mask = capacity - 1;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == kEmpty) continue;
    std::uint64_t j = hash(keys_[i]) & mask;
    while (keys[j] != kEmpty) j = (j + 1) & mask;
    keys[j] = keys_[i];
    slots[j] = slots_[i];
  }
  keys_.swap(keys);
  slots_.swap(slots);
  mask_ = mask;
}

Count* NonEdgeCounts::at(std::uint64_t k) {
  if (!keys_.empty()) {
    for (std::uint64_t i = hash(k) & mask_;; i = (i + 1) & mask_) {
      if (keys_[i] == k) return record(slots_[i]);
      // Keys are never removed singly, so an empty slot proves the key absent.
      if (keys_[i] == kEmpty) break;
    }
  }
  // Keeps the table at most half full, so probes always reach an empty slot: 1024 slots hold 512
  // pairs, and the 513th doubles them.
  if (2 * (size_ + 1) > keys_.size()) {
    if ((size_ + 1) * kBytesPerPair > limit_) too_large();
    grow();
  }
  // True when every block is full, as at 0 or 4096 pairs.
  if ((size_ >> kBlockShift) == blocks_.size()) {
    if (bytes() + (std::uint64_t{1} << kBlockShift) * kWidth * sizeof(Count) > limit_) too_large();
    blocks_.emplace_back(new Count[(std::size_t{1} << kBlockShift) * kWidth]());
  }
  // Probes afresh, since `grow` may have changed the table and mask.
  std::uint64_t i = hash(k) & mask_;
  while (keys_[i] != kEmpty) i = (i + 1) & mask_;
  keys_[i] = k;
  const auto r = static_cast<std::uint32_t>(size_++);
  slots_[i] = r;
  return record(r);
}

std::vector<std::pair<std::uint64_t, const Count*>> NonEdgeCounts::sorted() const {
  std::vector<std::pair<std::uint64_t, const Count*>> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] != kEmpty) out.emplace_back(keys_[i], record(slots_[i]));
  std::sort(out.begin(), out.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  return out;
}

void NonEdgeCounts::merge(const NonEdgeCounts& other) {
  // In key order, so that pairs new to this store get their records in the order the writers
  // read them.
  for (const auto& [key, from] : other.sorted()) {
    Count* to = at(key);
    for (int y = 0; y < kWidth; ++y) to[y] += from[y];
  }
}

// Swapping with empty vectors frees their capacity; the cap stays, so the store can be refilled.
void NonEdgeCounts::clear() {
  std::vector<std::uint64_t>().swap(keys_);
  std::vector<std::uint32_t>().swap(slots_);
  std::vector<std::unique_ptr<Count[]>>().swap(blocks_);
  mask_ = 0;
  size_ = 0;
}

FastStore::FastStore(NodeId n, std::int64_t num_edges, PairKeep k, std::uint64_t pair_limit_bytes)
    : keep(k),
      ncount(static_cast<std::size_t>(n) * kNumNodeOrbits, 0),
      necount(pair_limit_bytes) {
  if (keep != PairKeep::kNone)
    ecount.assign(static_cast<std::size_t>(num_edges) * kNumEdgeOrbits, 0);
}

// Both stores need the same graph and `keep`, because this store's sizes bound the loops over
// `other`.
void FastStore::merge(const FastStore& other) {
  credits = credits || other.credits;
  for (int g = 0; g < kNumGraphlets; ++g) gcount[g] += other.gcount[g];
  for (std::size_t i = 0; i < ncount.size(); ++i) ncount[i] += other.ncount[i];
  for (std::size_t i = 0; i < ecount.size(); ++i) ecount[i] += other.ecount[i];
  necount.merge(other.necount);
}

}  // namespace orbtally
