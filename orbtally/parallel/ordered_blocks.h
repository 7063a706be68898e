// Text formatted in blocks on several threads and written in order: the lines of the per-node
// and per-pair files are independent of each other, so workers format consecutive blocks of
// them at once while the calling thread writes each finished block as soon as those before it
// are written. A bounded number of blocks wait, so the memory in flight stays small.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "parallel/parallel.h"

namespace orbtally {

// Calls format(worker, block, text) for blocks 0..count-1 on `threads` workers (text starts
// empty) and emit(text) on the calling thread for each block in increasing order. At most
// 2 x threads formatted blocks wait to be emitted. An exception thrown by `format` or `emit`
// stops the other blocks and is rethrown here.
template <typename Format, typename Emit>
void ordered_blocks(std::int64_t count, int threads, Format format, Emit emit) {
  if (count <= 0) return;
  threads = static_cast<int>(std::min<std::int64_t>(std::max(1, threads), count));
  // Every block formatted and written here, one after another.
  auto one_by_one = [&] {
    std::string text;
    for (std::int64_t b = 0; b < count; ++b) {
      text.clear();
      format(0, b, text);
      emit(text);
    }
  };
  if (!kThreadsEnabled || threads == 1) return one_by_one();
  const std::int64_t window = 2 * static_cast<std::int64_t>(threads);
  std::vector<std::string> slots(static_cast<std::size_t>(window));
  std::vector<char> ready(static_cast<std::size_t>(window), 0);
  std::mutex m;
  std::condition_variable changed;
  std::int64_t next = 0;     // the next block a worker takes, under m
  std::int64_t emitted = 0;  // blocks written so far, under m
  bool stop = false;
  std::exception_ptr failure;

  auto worker = [&](int id) {
    std::string text;
    for (;;) {
      std::int64_t b = 0;
      {
        std::unique_lock<std::mutex> lock(m);
        // A block may be formatted once its slot is free: the block `window` before it is out.
        changed.wait(lock, [&] { return stop || next >= count || next < emitted + window; });
        if (stop || next >= count) return;
        b = next++;
      }
      text.clear();
      try {
        format(id, b, text);
      } catch (...) {
        std::lock_guard<std::mutex> lock(m);
        if (!failure) failure = std::current_exception();
        stop = true;
        changed.notify_all();
        return;
      }
      std::lock_guard<std::mutex> lock(m);
      const auto slot = static_cast<std::size_t>(b % window);
      slots[slot].swap(text);
      ready[slot] = 1;
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  // Not one formatting thread could be started: the blocks are done here.
  if (start_threads(pool, 0, threads, worker) == 0) return one_by_one();
  try {
    // The text of each block written goes back, emptied, into the slot it came from: the next
    // worker to fill that slot takes it in exchange for its own, so the buffers are reused with
    // their room instead of grown and freed for every block.
    std::string text;
    for (std::int64_t b = 0; b < count; ++b) {
      const auto slot = static_cast<std::size_t>(b % window);
      text.clear();
      {
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return stop || ready[slot] != 0; });
        if (stop) break;
        text.swap(slots[slot]);
        ready[slot] = 0;
      }
      emit(text);
      std::lock_guard<std::mutex> lock(m);
      ++emitted;
      changed.notify_all();
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(m);
    if (!failure) failure = std::current_exception();
    stop = true;
    changed.notify_all();
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace orbtally
