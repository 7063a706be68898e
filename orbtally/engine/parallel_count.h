// The fast engine on several threads: root tasks handed out dynamically, one store per worker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/fast_engine.h"
#include "engine/fast_store.h"
#include "parallel/first_touch.h"
#include "parallel/parallel.h"
#include "parallel/parallel_ranges.h"

namespace orbtally {

// Neighbours above a root handed to one task: roots with more are split.
inline constexpr std::int64_t kPieceSize = 8;

// Runs of tasks per worker, of about equal estimated cost, in which the roots are handed out.
inline constexpr std::int64_t kRunsPerWorker = 64;

// What a worker's unjoined-pair counters may grow to before they are added into the total.
inline constexpr std::uint64_t kPairFlushBytes = std::uint64_t{64} << 20;

// Node and edge counter cells of one store.
inline std::uint64_t counter_cells(const FastGraph& fg, PairKeep keep) {
  const auto n = static_cast<std::uint64_t>(fg.n);
  const auto m = static_cast<std::uint64_t>(fg.m);
  return n * kNumNodeOrbits + (keep == PairKeep::kNone ? 0 : m * kNumEdgeOrbits);
}

// The orbits that counting into a store of `keep` over `fg` adds to. The node-and-edge counting
// adds only to the orbits of the four-node sets it attaches to (C4, DIAM, K4) and to the
// five-node orbits it credits (fast_tables.h); the walk that meets every set, to all of them.
inline CounterColumns counted_columns(const FastGraph& fg, const PatternTables& patterns,
                                      PairKeep keep) {
  if (keep == PairKeep::kAll || !fg.has_triangles) return CounterColumns::every();
  auto attached = [&](int gtype) {
    return kShapes[static_cast<std::size_t>(gtype)].nodes == 4 &&
           patterns.attached[static_cast<std::size_t>(gtype)];
  };
  std::array<bool, kNumNodeOrbits> node{};
  std::array<bool, kNumEdgeOrbits> edge{};
  for (int j = 0; j < kNumNodeOrbits; ++j)
    node[j] = attached(ntype2gtype[j]) || patterns.node_credit[j] != 0;
  for (int y = 0; y < kNumEdgeOrbits; ++y)
    edge[y] = keep != PairKeep::kNone && (attached(etype2gtype[y]) || patterns.edge_credit[y] != 0);
  return CounterColumns::of(node, edge);
}

// Cells of a worker's small counters over `fg` holding `columns`.
inline std::uint64_t small_cells(const FastGraph& fg, PairKeep keep,
                                 const CounterColumns& columns) {
  const auto n = static_cast<std::uint64_t>(fg.n);
  const auto m = static_cast<std::uint64_t>(fg.m);
  return n * static_cast<std::uint64_t>(columns.node_width) +
         (keep == PairKeep::kNone ? 0 : m * static_cast<std::uint64_t>(columns.edge_width));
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
  kSmall,   // each its own copy of sixteen-bit counters of the orbits it adds to, carrying
            // into the total: fastest, about an eighth of a full copy per worker
  kShared,  // one copy split among them (CounterExchange): memory once, slower
};

// Small copies (of the counters of `columns`) while they fit in the budget, one shared copy
// beyond.
inline WorkerCounters choose_worker_counters(const FastGraph& fg, PairKeep keep, int threads,
                                             const CounterColumns& columns) {
  const std::uint64_t each =
      small_cells(fg, keep, columns) * sizeof(std::uint16_t) + worker_bytes(fg, keep, threads);
  return each * static_cast<std::uint64_t>(threads) <= worker_budget() ? WorkerCounters::kSmall
                                                                       : WorkerCounters::kShared;
}

// Counters per block of the parallel merge: a few hundred KB of each store.
inline constexpr std::int64_t kMergeBlock = std::int64_t{1} << 16;

// Once every worker has stopped: the adds still on their way reach their owners, and each
// worker's store (its graphlet totals, remainders and unjoined pairs) is added into `total` and
// released. The node and edge counters are added by blocks, every store's share of a block at
// once, on as many threads as there are stores.
inline void gather_workers(std::vector<std::unique_ptr<FastStore>>& local,
                           std::optional<CounterExchange>& exchange, FastStore& total) {
  for (auto& store : local) store->send_all();
  if (exchange) exchange->finish();
  const int threads = static_cast<int>(local.size());
  for_each_block(static_cast<std::int64_t>(total.counter_cells()), kMergeBlock, threads,
                 [&](std::int64_t begin, std::int64_t end) {
                   for (const auto& store : local)
                     total.merge_counters(*store, static_cast<std::uint64_t>(begin),
                                          static_cast<std::uint64_t>(end));
                 });
  for (const auto& store : local) total.merge_totals(*store);
  std::vector<std::pair<void*, std::size_t>> memory;
  for (const auto& store : local) {
    const auto regions = store->counter_memory();
    memory.insert(memory.end(), regions.begin(), regions.end());
  }
  give_back_pages(memory, threads);
  for (auto& store : local) store.reset();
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
  // Without threads the calling thread is the one worker: an exchange split among more would
  // wait for owners that never take in their adds.
  if constexpr (!kThreadsEnabled) threads = 1;
  std::optional<CounterExchange> exchange;
  if (held == WorkerCounters::kShared) exchange.emplace(total, threads);
  // Each worker's store and scratch are made on a thread of their own, its small counters (and
  // their pages zeroed) on its own thread too, by its first add.
  std::vector<std::unique_ptr<FastStore>> local(static_cast<std::size_t>(threads));
  std::vector<std::unique_ptr<RootCounter>> counters(static_cast<std::size_t>(threads));
  const std::uint64_t pair_limit = pair_memory_limit();
  const CounterColumns columns = counted_columns(fg, patterns, total.keep);
  for_each_item(threads, threads, [&](std::int64_t i) {
    const auto id = static_cast<std::size_t>(i);
    local[id] = std::make_unique<FastStore>(
        exchange ? FastStore::worker(*exchange, static_cast<int>(i), pair_limit)
                 : FastStore::small(total, pair_limit, columns));
    counters[id] = std::make_unique<RootCounter>(fg, patterns, *local[id]);
  });
  // Tasks: a root with many second members (neighbours after it in the walk's order, which
  // roots every set at its member of highest degree) is split into shares of them, so one hub
  // does not keep a single worker busy long after the others are done.
  struct Task {
    NodeId root;
    std::int64_t share, shares;
  };
  std::vector<Task> tasks;
  std::vector<std::int64_t> cost;    // estimated: the root's degree for each second member
  std::vector<NodeId> roots_before;  // the root of each task: about the roots done before it
  // The second members of every root, by blocks on every thread.
  std::vector<std::int64_t> seconds_of(static_cast<std::size_t>(fg.n));
  for_each_block_of_worker(fg.n, 4096, threads, [&](int id, std::int64_t begin, std::int64_t end) {
    for (std::int64_t a = begin; a < end; ++a)
      seconds_of[static_cast<std::size_t>(a)] =
          counters[static_cast<std::size_t>(id)]->second_members(static_cast<NodeId>(a));
  });
  for (NodeId a = 0; a < fg.n; ++a) {
    const std::int64_t seconds = seconds_of[static_cast<std::size_t>(a)];
    const std::int64_t shares = std::clamp<std::int64_t>(seconds / kPieceSize, 1, threads * 32);
    for (std::int64_t share = 0; share < shares; ++share) {
      tasks.push_back({a, share, shares});
      cost.push_back(1 + (seconds + shares - 1) / shares * fg.degree(a));
      roots_before.push_back(a);
    }
  }
  // Tasks handed out in runs of consecutive ones of about the same estimated cost: the roots
  // that carry most of the work go one task at a time, the many light roots in runs, which
  // keeps the workers busy to the end and each on neighbouring roots.
  std::vector<std::int64_t> run_start;
  {
    std::int64_t all = 0;
    for (const std::int64_t c : cost) all += c;
    const std::int64_t target =
        std::max<std::int64_t>(1, all / (std::int64_t{threads} * kRunsPerWorker));
    std::int64_t filled = target;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (filled >= target) {
        run_start.push_back(static_cast<std::int64_t>(i));
        filled = 0;
      }
      filled += cost[i];
    }
    run_start.push_back(static_cast<std::int64_t>(tasks.size()));
  }
  std::mutex pairs_mutex;
  const auto num_runs = static_cast<NodeId>(run_start.size() - 1);
  for_each_root_chunk(
      num_runs, threads, 1,
      [&](int id, NodeId begin, NodeId end) {
        for (std::int64_t i = run_start[begin]; i < run_start[end]; ++i)
          counters[id]->count_share(tasks[i].root, tasks[i].share, tasks[i].shares);
        local[id]->receive();
        NonEdgeCounts& pairs = local[id]->necount;
        if (pairs.bytes() < flush_bytes) return;
        std::lock_guard<std::mutex> lock(pairs_mutex);
        total.necount.merge(pairs);
        pairs.clear();
      },
      [&](NodeId finished_runs) {
        progress(finished_runs == num_runs
                     ? fg.n
                     : roots_before[static_cast<std::size_t>(run_start[finished_runs])]);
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
    count_in_parallel(
        fg, patterns, store, workers,
        choose_worker_counters(fg, store.keep, workers, counted_columns(fg, patterns, store.keep)),
        kPairFlushBytes, progress);
  }
  return workers;
}

}  // namespace orbtally
