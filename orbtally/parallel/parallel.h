// Runs work over root nodes on several threads with dynamic scheduling: roots are handed out in
// chunks from one counter, so hub nodes do not leave one thread with all the work. The calling
// thread only waits and reports progress, so the progress line is written from one place.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/types.h"

namespace orbtally {

// Builds without threads (ORBTALLY_THREADS=0) run every chunk on the calling thread.
#ifndef ORBTALLY_THREADS
#define ORBTALLY_THREADS 1
#endif
inline constexpr bool kThreadsEnabled = ORBTALLY_THREADS != 0;

// The number of threads to use: `requested`, or one per core when it is 0; always 1 in a build
// without threads.
inline int thread_count(int requested) {
  if (!kThreadsEnabled) return 1;
  if (requested > 0) return requested;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

// Starts threads running fn(first), fn(first + 1), ... up to `count` of them and returns how
// many started. When the system cannot start one more (no threads or no memory left for their
// stacks, as under an address-space limit) the work is left to those already running.
template <typename Fn>
int start_threads(std::vector<std::thread>& pool, int first, int count, Fn& fn) {
  pool.reserve(pool.size() + static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    try {
      pool.emplace_back(fn, first + i);
    } catch (const std::system_error&) {
      return i;
    }
  }
  return count;
}

template <typename Work, typename Progress, typename Idle>
void for_each_root_chunk_threaded(NodeId n, int threads, NodeId chunk, Work work, Progress progress,
                                  Idle idle) {
  std::atomic<std::int64_t> next{0};  // wide: every worker overshoots n once
  std::atomic<bool> stop{false};
  std::mutex m;
  std::condition_variable changed;
  // Roots of the chunks completed so far: read by the calling thread when it wakes, so that a
  // chunk's end takes no lock and wakes no one.
  std::atomic<NodeId> finished{0};
  std::exception_ptr failure;
  int running = threads;
  std::atomic<int> working{threads};  // workers still taking chunks
  // In a catch block, with `m` held: the first exception is kept and every worker stops.
  auto keep_failure = [&] {
    if (!failure) failure = std::current_exception();
    stop = true;
  };

  auto worker = [&](int id) {
    try {
      for (;;) {
        if (stop.load(std::memory_order_relaxed)) break;
        const std::int64_t first = next.fetch_add(chunk, std::memory_order_relaxed);
        if (first >= n) break;
        const auto begin = static_cast<NodeId>(first);
        const NodeId end = std::min<NodeId>(n, begin + chunk);
        work(id, begin, end);
        finished.fetch_add(end - begin, std::memory_order_relaxed);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(m);
      keep_failure();
    }
    // A worker out of chunks stays at hand for the others until they are all done.
    working.fetch_sub(1);
    try {
      while (working.load() > 0) {
        idle(id);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(m);
      keep_failure();
    }
    std::lock_guard<std::mutex> lock(m);
    --running;
    changed.notify_one();
  };

  std::vector<std::thread> pool;
  const int started = start_threads(pool, 0, threads, worker);
  if (started < threads) {
    // Those not started neither take chunks nor wait for the others.
    working.fetch_sub(threads - started);
    std::lock_guard<std::mutex> lock(m);
    running -= threads - started;
  }
  if (started == 0)
    throw std::system_error(EAGAIN, std::generic_category(), "cannot start a thread");
  using Clock = std::chrono::steady_clock;
  constexpr auto kInterval = std::chrono::milliseconds(200);
  NodeId reported = -1;
  auto last = Clock::now() - kInterval;
  {
    std::unique_lock<std::mutex> lock(m);
    while (running > 0) {
      if (started < threads && !failure) {
        // The workers that did not start are idle for good: what the others hand them (their
        // share of shared counters) is taken in here.
        lock.unlock();
        try {
          for (int id = started; id < threads; ++id) idle(id);
        } catch (...) {
          lock.lock();
          keep_failure();
          continue;
        }
        lock.lock();
        changed.wait_for(lock, std::chrono::microseconds(100));
      } else {
        changed.wait_for(lock, kInterval);
      }
      const NodeId done = finished.load(std::memory_order_relaxed);
      if (failure || done == reported || Clock::now() - last < kInterval) continue;
      reported = done;
      last = Clock::now();
      lock.unlock();
      try {
        progress(reported);
      } catch (...) {
        // A progress report that stops the run: the workers end at their next chunk.
        lock.lock();
        keep_failure();
        continue;
      }
      lock.lock();
    }
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (reported != n) progress(n);
}

// Calls work(worker, begin, end) for chunks covering [0, n), on `threads` workers numbered from
// 0; each chunk goes to one worker. `progress(finished)` is called on the calling thread with
// the number of roots finished so far (those of the completed chunks), at most a
// few times a second and once more at the end. A worker out of chunks calls idle(worker) every
// so often until every worker is out of chunks. An exception thrown by a worker stops the other
// workers at their next chunk and is rethrown here, as is one thrown by `progress`.
template <typename Work, typename Progress, typename Idle>
void for_each_root_chunk(NodeId n, int threads, NodeId chunk, Work work, Progress progress,
                         Idle idle) {
  if constexpr (kThreadsEnabled) {
    for_each_root_chunk_threaded(n, threads, chunk, work, progress, idle);
  } else {
    for (NodeId begin = 0; begin < n; begin += chunk) {
      work(0, begin, std::min<NodeId>(n, begin + chunk));
      progress(std::min<NodeId>(n, begin + chunk));
    }
  }
}

template <typename Work, typename Progress>
void for_each_root_chunk(NodeId n, int threads, NodeId chunk, Work work, Progress progress) {
  for_each_root_chunk(n, threads, chunk, work, progress, [](int) {});
}

}  // namespace orbtally
