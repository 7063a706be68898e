// How many times each value occurs, for the distribution files: a flat open-addressing table
// (values are few against the entries counted), sorted once when written.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/types.h"

namespace orbtally {

// Sorts `v` by the value value(entry) of each entry: for many entries (a distribution can hold a
// value for every edge) a radix sort by bytes of the value, skipping the bytes that all values
// share; `spare` is scratch of the same use.
template <typename T, typename Value>
void sort_by_value(std::vector<T>& v, std::vector<T>& spare, Value value) {
  // The sign bit flipped, so that unsigned order is the order of the values.
  auto key = [&value](const T& e) {
    return static_cast<std::uint64_t>(value(e)) ^ (std::uint64_t{1} << 63);
  };
  if (v.size() < 4096) {
    std::sort(v.begin(), v.end(), [&key](const T& a, const T& b) { return key(a) < key(b); });
    return;
  }
  std::array<std::array<std::size_t, 256>, 8> counts{};
  for (const T& e : v)
    for (int b = 0; b < 8; ++b) ++counts[b][(key(e) >> (8 * b)) & 0xff];
  spare.resize(v.size());
  for (int b = 0; b < 8; ++b) {
    auto& c = counts[b];
    if (std::any_of(c.begin(), c.end(), [&](std::size_t k) { return k == v.size(); })) continue;
    std::size_t at = 0;
    for (std::size_t& k : c) at += std::exchange(k, at);
    for (const T& e : v) spare[c[(key(e) >> (8 * b)) & 0xff]++] = e;
    v.swap(spare);
  }
}

class ValueTally {
 public:
  // Adds `number` occurrences of `value`.
  void add(Count value, Count number) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    std::size_t i = slot(value);
    while (slots_[i].number != 0 && slots_[i].value != value) i = (i + 1) & mask_;
    if (slots_[i].number == 0) {
      slots_[i].value = value;
      ++size_;
    }
    slots_[i].number += number;
  }
  // Adds every occurrence counted in `other`.
  void merge(const ValueTally& other) {
    for (const Slot& s : other.slots_)
      if (s.number != 0) add(s.value, s.number);
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // (value, occurrences) in increasing value.
  std::vector<std::pair<Count, Count>> sorted() const {
    std::vector<std::pair<Count, Count>> out, spare;
    out.reserve(size_);
    for (const Slot& s : slots_)
      if (s.number != 0) out.emplace_back(s.value, s.number);
    sort_by_value(out, spare, [](const std::pair<Count, Count>& e) { return e.first; });
    return out;
  }
  void clear() {
    std::vector<Slot>().swap(slots_);
    size_ = 0;
    mask_ = 0;
  }

 private:
  struct Slot {
    Count value = 0;
    Count number = 0;  // 0: free (every added number is positive)
  };
  std::size_t slot(Count value) const {
    return static_cast<std::size_t>(mix_key(static_cast<std::uint64_t>(value))) & mask_;
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.number == 0) continue;
      std::size_t i = slot(s.value);
      while (slots_[i].number != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
};

}  // namespace orbtally
