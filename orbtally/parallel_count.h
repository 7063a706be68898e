// The fast engine on several threads: root chunks handed out dynamically, one store per worker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fast_engine.h"
#include "fast_store.h"
#include "parallel.h"

namespace orbtally {

// Neighbours above a root handed to one task: roots with more are split.
inline constexpr std::int64_t kPieceSize = 32;

// What a worker's unjoined-pair counters may grow to before they are added into the total.
inline constexpr std::uint64_t kPairFlushBytes = std::uint64_t{64} << 20;

// Counts every root of `fg` into `total` on `threads` workers. Each worker keeps its own node
// and edge counters, added into `total` at the end; its unjoined-pair counters, which can be
// large, are added into `total` and released whenever they pass `flush_bytes`, so the pair
// memory is not multiplied by the number of workers. Integer sums do not depend on the order
// in which they are added, so the result is the same for every thread count.
// Bytes one extra worker adds: its node and edge counters and its per-node scratch.
inline std::uint64_t worker_bytes(const FastGraph& fg, PairKeep keep) {
  const std::uint64_t n = static_cast<std::uint64_t>(fg.n);
  const std::uint64_t m = static_cast<std::uint64_t>(fg.m);
  const std::uint64_t edges = keep == PairKeep::kNone ? 0 : m * kNumEdgeOrbits * sizeof(Count);
  return n * kNumNodeOrbits * sizeof(Count) + edges + n * 48;
}

// How many of `threads` workers fit in half of the memory still available, at least one: each
// worker holds its own node and edge counters, so a huge graph on many cores must not be killed
// for memory it only needed to go faster.
inline int affordable_workers(const FastGraph& fg, PairKeep keep, int threads) {
  const std::uint64_t budget = pair_memory_limit() / 3 * 2;  // half of what is available
  const std::uint64_t each = std::max<std::uint64_t>(1, worker_bytes(fg, keep));
  return static_cast<int>(
      std::clamp<std::uint64_t>(budget / each, 1, static_cast<std::uint64_t>(threads)));
}

template <typename Progress>
void count_in_parallel(const FastGraph& fg, const PatternTables& patterns, FastStore& total,
                       int threads, std::uint64_t flush_bytes, Progress progress) {
  std::vector<std::unique_ptr<FastStore>> local;
  std::vector<std::unique_ptr<RootCounter>> counters;
  for (int id = 0; id < threads; ++id) {
    local.push_back(std::make_unique<FastStore>(fg.n, fg.m, total.keep, pair_memory_limit()));
    counters.push_back(std::make_unique<RootCounter>(fg, patterns, *local.back()));
  }
  // Tasks: a root with many neighbours above it is split by its second member, so one hub does
  // not keep a single worker busy long after the others are done.
  struct Task {
    NodeId root;
    std::int64_t lo, hi;
  };
  std::vector<Task> tasks;
  std::vector<NodeId> roots_before;  // the root of each task: about the roots done before it
  for (NodeId a = 0; a < fg.n; ++a) {
    const std::int64_t above = fg.end(a) - std::upper_bound(fg.begin(a), fg.end(a), a);
    const std::int64_t pieces = std::clamp<std::int64_t>(above / kPieceSize, 1, threads * 8);
    const std::int64_t step = std::max<std::int64_t>(1, (above + pieces - 1) / pieces);
    std::int64_t lo = 0;
    do {
      tasks.push_back({a, lo, lo + step});
      roots_before.push_back(a);
      lo += step;
    } while (lo < above);
  }
  std::mutex pairs_mutex;
  const auto num_tasks = static_cast<NodeId>(tasks.size());
  // Small chunks keep the workers busy to the end: the first roots carry most of the work.
  const NodeId chunk = std::clamp<NodeId>(num_tasks / (threads * 64), 1, 256);
  for_each_root_chunk(
      num_tasks, threads, chunk,
      [&](int id, NodeId begin, NodeId end) {
        for (NodeId i = begin; i < end; ++i)
          counters[id]->count_part(tasks[i].root, tasks[i].lo, tasks[i].hi);
        NonEdgeCounts& pairs = local[id]->necount;
        if (pairs.bytes() < flush_bytes) return;
        std::lock_guard<std::mutex> lock(pairs_mutex);
        total.necount.merge(pairs);
        pairs.clear();
      },
      [&](NodeId finished_tasks) {
        progress(finished_tasks == num_tasks ? fg.n : roots_before[finished_tasks]);
      });
  counters.clear();
  for (auto& store : local) {
    total.merge(*store);
    store.reset();
  }
}

}  // namespace orbtally
