// Large arrays of zeros made with their pages taken on several threads. The first touch of a
// page (the kernel finding and clearing a frame for it) costs far more than writing the page, and
// a vector that is value-initialized takes every page of its memory in turn on one thread.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "parallel/parallel_ranges.h"

namespace orbtally {

// Takes the pages of the fresh memory [data, data + bytes) by writing zeros to it, in blocks of
// a few MB on `threads` threads, so that the kernel's page faults run side by side. (Asking the
// kernel to populate the range instead, MADV_POPULATE_WRITE, was three times slower on fifteen
// threads than on four: those requests wait for one another.)
inline void take_pages(void* data, std::size_t bytes, int threads) {
  constexpr std::int64_t kBlock = std::int64_t{4} << 20;
  auto* const base = static_cast<unsigned char*>(data);
  const auto all = static_cast<std::int64_t>(bytes);
  for_each_block((all + kBlock - 1) / kBlock, 1, threads,
                 [&](std::int64_t first, std::int64_t last) {
                   for (std::int64_t b = first; b < last; ++b)
                     std::memset(base + b * kBlock, 0,
                                 static_cast<std::size_t>(std::min(kBlock, all - b * kBlock)));
                 });
}

// Gives the pages of each region back to the system, in blocks on `threads` threads: freeing a
// large array frees its pages one by one on one thread, which for a gigabyte takes a tenth of a
// second or more. The regions' contents are lost (they read as zeros); the memory stays the
// caller's, to be released as usual.
inline void give_back_pages(const std::vector<std::pair<void*, std::size_t>>& regions,
                            int threads) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr std::uintptr_t kBlock = std::uintptr_t{4} << 20;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> blocks;
  for (const auto& [data, bytes] : regions) {
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    for (std::uintptr_t p = from; p < to; p += kBlock)
      blocks.emplace_back(p, std::min(to, p + kBlock));
  }
  for_each_item(static_cast<std::int64_t>(blocks.size()), threads, [&](std::int64_t i) {
    const auto [p, end] = blocks[static_cast<std::size_t>(i)];
    ::madvise(reinterpret_cast<void*>(p), end - p, MADV_DONTNEED);
  });
}

// `size` zeros in `v`, whose pages are taken on `threads` threads before they are written.
template <typename T>
void assign_zeros(std::vector<T>& v, std::size_t size, int threads) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::vector<T> fresh;
  fresh.reserve(size);
  if (threads > 1 && size * sizeof(T) >= (std::size_t{1} << 24))
    take_pages(fresh.data(), size * sizeof(T), threads);
  fresh.resize(size);
  v.swap(fresh);
}

}  // namespace orbtally
