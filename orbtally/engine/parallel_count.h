// The fast engine on several threads: root tasks handed out dynamically, one store per worker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/fast_engine.h"
#include "engine/fast_store.h"
#include "parallel/parallel.h"

namespace orbtally {

// Neighbours above a root handed to one task: roots with more are split.
inline constexpr std::int64_t kPieceSize = 8;

// What a worker's unjoined-pair counters may grow to before they are added into the total.
inline constexpr std::uint64_t kPairFlushBytes = std::uint64_t{64} << 20;

// Node and edge counter cells of one store.
inline std::uint64_t counter_cells(const FastGraph& fg, PairKeep keep) {
  const auto n = static_cast<std::uint64_t>(fg.n);
  const auto m = static_cast<std::uint64_t>(fg.m);
  return n * kNumNodeOrbits + (keep == PairKeep::kNone ? 0 : m * kNumEdgeOrbits);
}

// Bytes one extra worker adds besides its node and edge counters: its per-node scratch (marks,
// edge numbers, pair caches) and its batches of adds on their way to other workers.
inline std::uint64_t worker_bytes(const FastGraph& fg, PairKeep keep, int threads) {
  const std::uint64_t n = static_cast<std::uint64_t>(fg.n);
  return n * (keep == PairKeep::kAll ? 56 : 24) + std::uint64_t(threads) * 3 * (64 << 10);
}

// Half of the memory available: what the workers' own state may take.
inline std::uint64_t worker_budget() { return pair_memory_limit() / 3 * 2; }

// How many of `threads` workers fit in the budget, at least one.
inline int affordable_workers(const FastGraph& fg, PairKeep keep, int threads) {
  const std::uint64_t each = std::max<std::uint64_t>(1, worker_bytes(fg, keep, threads));
  return static_cast<int>(
      std::clamp<std::uint64_t>(worker_budget() / each, 1, static_cast<std::uint64_t>(threads)));
}

// How the workers hold node and edge counters.
enum class WorkerCounters {
  kSmall,   // each its own copy of sixteen-bit counters carrying into the total: fastest,
            // a quarter of a full copy per worker
  kShared,  // one copy split among them (CounterExchange): memory once, slower
};

// Small copies while they fit in the budget, one shared copy beyond.
inline WorkerCounters choose_worker_counters(const FastGraph& fg, PairKeep keep, int threads) {
  const std::uint64_t each =
      counter_cells(fg, keep) * sizeof(std::uint16_t) + worker_bytes(fg, keep, threads);
  return each * static_cast<std::uint64_t>(threads) <= worker_budget() ? WorkerCounters::kSmall
                                                                       : WorkerCounters::kShared;
}

// Once every worker has stopped: the adds still on their way reach their owners, and each
// worker's store (its graphlet totals, remainders and unjoined pairs) is added into `total` and
// released.
inline void gather_workers(std::vector<std::unique_ptr<FastStore>>& local,
                           std::optional<CounterExchange>& exchange, FastStore& total) {
  for (auto& store : local) store->send_all();
  if (exchange) exchange->finish();
  for (auto& store : local) {
    total.merge(*store);
    store.reset();
  }
}

// Counts every root of `fg` into `total` on `threads` workers. With WorkerCounters::kSmall every
// worker keeps the low sixteen bits of node and edge counters of its own and carries the rest
// into `total` as it goes, adding its remainders at the end; with kShared
// the node and edge counters of `total` are split among the workers (CounterExchange): each
// writes its own share and sends its adds to the others' shares in batches, so these counters
// are held once whatever the number of threads. Each worker keeps its own graphlet totals and
// unjoined-pair counters; the pair counters, which can be large, are added into `total` and
// released whenever they pass `flush_bytes`. Integer sums do not depend on the order in which
// they are added, so the result is the same for every thread count and either way of holding
// the counters.
template <typename Progress>
void count_in_parallel(const FastGraph& fg, const PatternTables& patterns, FastStore& total,
                       int threads, WorkerCounters held, std::uint64_t flush_bytes,
                       Progress progress) {
  std::optional<CounterExchange> exchange;
  if (held == WorkerCounters::kShared) exchange.emplace(total, threads);
  std::vector<std::unique_ptr<FastStore>> local;
  std::vector<std::unique_ptr<RootCounter>> counters;
  for (int id = 0; id < threads; ++id) {
    local.push_back(
        std::make_unique<FastStore>(exchange ? FastStore::worker(*exchange, id, pair_memory_limit())
                                             : FastStore::small(total, pair_memory_limit())));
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
    const std::int64_t pieces = std::clamp<std::int64_t>(above / kPieceSize, 1, threads * 32);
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
  // One task at a time keeps the workers busy to the end: the first roots carry most of the
  // work, and a task is long against taking the next one.
  for_each_root_chunk(
      num_tasks, threads, 1,
      [&](int id, NodeId begin, NodeId end) {
        for (NodeId i = begin; i < end; ++i)
          counters[id]->count_part(tasks[i].root, tasks[i].lo, tasks[i].hi);
        local[id]->receive();
        NonEdgeCounts& pairs = local[id]->necount;
        if (pairs.bytes() < flush_bytes) return;
        std::lock_guard<std::mutex> lock(pairs_mutex);
        total.necount.merge(pairs);
        pairs.clear();
      },
      [&](NodeId finished_tasks) {
        progress(finished_tasks == num_tasks ? fg.n : roots_before[finished_tasks]);
      },
      // The workers still counting send adds to this one's share of the counters.
      [&](int id) { local[id]->receive(); });
  counters.clear();
  gather_workers(local, exchange, total);
}

// Counts every root of `fg` into `store` on as many of `threads` workers as the memory budget
// affords: on the calling thread alone when that is one, else with count_in_parallel (small
// counter copies while they fit, one shared copy beyond). progress(finished roots) is called
// now and then. Returns the number of workers used, for `settle`.
template <typename Progress>
int count_every_root(const FastGraph& fg, const PatternTables& patterns, FastStore& store,
                     int threads, Progress progress) {
  const int workers = affordable_workers(fg, store.keep, threads);
  if (workers == 1 || fg.n == 0) {
    count_roots(fg, patterns, 0, fg.n, store, [&](NodeId a) { progress(a); });
  } else {
    count_in_parallel(fg, patterns, store, workers, choose_worker_counters(fg, store.keep, workers),
                      kPairFlushBytes, progress);
  }
  return workers;
}

}  // namespace orbtally
