// Large arrays of zeros made with their pages taken on several threads. The first touch of a
// page (the kernel finding and clearing a frame for it) costs far more than writing the page, and
// a vector that is value-initialized takes every page of its memory in turn on one thread.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "parallel/parallel_ranges.h"

namespace orbtally {

// Asks the kernel for the pages of [data, data + bytes) ready to be written, in blocks on
// `threads` threads. Only a hint: where the kernel cannot, the pages are taken when written.
inline void take_pages(void* data, std::size_t bytes, int threads) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
  if (to <= from) return;
  constexpr std::int64_t kBlockPages = 1024;  // 4 MB
  const auto pages = static_cast<std::int64_t>((to - from) / page);
  for_each_block(pages, kBlockPages, threads, [&](std::int64_t first, std::int64_t last) {
    ::madvise(reinterpret_cast<void*>(from + static_cast<std::uintptr_t>(first) * page),
              static_cast<std::size_t>(last - first) * page, MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
  (void)threads;
#endif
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
  std::vector<T> fresh;
  fresh.reserve(size);
  if (threads > 1 && size * sizeof(T) >= (std::size_t{1} << 24))
    take_pages(fresh.data(), size * sizeof(T), threads);
  fresh.resize(size);
  v.swap(fresh);
}

}  // namespace orbtally
