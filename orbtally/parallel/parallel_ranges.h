// Splits a range of independent work items over a few threads: each worker takes the next
// block of items from one counter until none is left. Whatever the number of threads, every
// item is done exactly once, so the result of work that writes only its own items is the same.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "parallel/parallel.h"

namespace orbtally {

// Calls work(worker, begin, end) for blocks of at most `block` items covering [0, count), on up
// to `threads` threads numbered from 0 (the calling thread is worker 0), so that a worker can
// keep scratch space of its own. An exception thrown by a block stops the others at their next
// block and is rethrown here.
template <typename Work>
void for_each_block_of_worker(std::int64_t count, std::int64_t block, int threads, Work work) {
  if (count <= 0) return;
  block = std::max<std::int64_t>(block, 1);
  const std::int64_t blocks = (count + block - 1) / block;
  const int workers =
      static_cast<int>(std::min<std::int64_t>(kThreadsEnabled ? std::max(threads, 1) : 1, blocks));
  if (workers <= 1) {
    for (std::int64_t b = 0; b < count; b += block) work(0, b, std::min(count, b + block));
    return;
  }
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex m;
  std::exception_ptr failure;
  auto run = [&](int worker) {
    try {
      while (!stop.load(std::memory_order_relaxed)) {
        const std::int64_t b = next.fetch_add(block, std::memory_order_relaxed);
        if (b >= count) break;
        work(worker, b, std::min(count, b + block));
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(m);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> pool;
  start_threads(pool, 1, workers - 1, run);
  run(0);
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Calls work(begin, end) for blocks of at most `block` items covering [0, count), as above.
template <typename Work>
void for_each_block(std::int64_t count, std::int64_t block, int threads, Work work) {
  for_each_block_of_worker(count, block, threads,
                           [&](int, std::int64_t b, std::int64_t e) { work(b, e); });
}

// Calls work(i) for every i in [0, count), one item per block.
template <typename Work>
void for_each_item(std::int64_t count, int threads, Work work) {
  for_each_block(count, 1, threads, [&](std::int64_t b, std::int64_t e) {
    for (std::int64_t i = b; i < e; ++i) work(i);
  });
}

}  // namespace orbtally
