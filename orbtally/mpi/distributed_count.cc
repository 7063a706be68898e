#include "distributed_count.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/errors.h"
#include "engine/parallel_count.h"

namespace orbtally::mpi {
namespace {

constexpr int kAskTag = 1;    // a process asks rank 0 for a chunk (empty message)
constexpr int kChunkTag = 2;  // rank 0's answer: a chunk number, or -1 when none is left
constexpr int kPairsTag = 3;  // a batch of unjoined-pair counters on its way to rank 0

// A test makes one process fail at the start of its count through this variable.
void fail_when_told(int rank) {
  const char* told = std::getenv("ORBTALLY_MPI_TEST_FAIL_RANK");
  if (told == nullptr || std::string(told) != std::to_string(rank)) return;
  throw RunError("Error: process " + std::to_string(rank) +
                     " was told to fail (ORBTALLY_MPI_TEST_FAIL_RANK).\n",
                 1);
}

// Hands the tasks of the chunks this process receives to its workers, one at a time. On rank
// 0 chunks are taken from `served` directly; elsewhere they are asked of rank 0, by whichever
// worker runs out, one worker at a time.
class Feed {
 public:
  Feed(MPI_Comm comm, int rank, const Plan& plan, std::atomic<std::int64_t>& served,
       Traffic& traffic)
      : comm_(comm), rank_(rank), plan_(plan), served_(served), traffic_(traffic) {}

  // The next task, or false when every chunk is handed out.
  bool next(std::size_t& task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_ == end_) {
      if (exhausted_) return false;
      const std::int64_t c = fetch();
      if (c < 0 || c >= static_cast<std::int64_t>(plan_.chunks())) {
        exhausted_ = true;
        return false;
      }
      next_ = plan_.chunk_begin[static_cast<std::size_t>(c)];
      end_ = plan_.chunk_begin[static_cast<std::size_t>(c) + 1];
    }
    task = next_++;
    return true;
  }

 private:
  std::int64_t fetch() {
    if (rank_ == 0) return served_.fetch_add(1);
    std::int64_t c = -1;
    MPI_Send(nullptr, 0, MPI_BYTE, 0, kAskTag, comm_);
    MPI_Recv(&c, 1, MPI_INT64_T, 0, kChunkTag, comm_, MPI_STATUS_IGNORE);
    traffic_.bytes_sent += 1;  // an empty message
    return c;
  }

  MPI_Comm comm_;
  int rank_;
  const Plan& plan_;
  std::atomic<std::int64_t>& served_;
  Traffic& traffic_;
  std::mutex mutex_;
  std::size_t next_ = 0, end_ = 0;
  bool exhausted_ = false;
};

// Sums `count` counters of every process into rank 0's, in steps that bound MPI's buffers.
void sum_to_root(MPI_Comm comm, int rank, Count* data, std::size_t count, Traffic& traffic) {
  constexpr std::size_t kStep = std::size_t{1} << 22;
  for (std::size_t at = 0; at < count; at += kStep) {
    const int k = static_cast<int>(std::min(kStep, count - at));
    if (rank == 0) {
      MPI_Reduce(MPI_IN_PLACE, data + at, k, MPI_INT64_T, MPI_SUM, 0, comm);
    } else {
      MPI_Reduce(data + at, nullptr, k, MPI_INT64_T, MPI_SUM, 0, comm);
      traffic.bytes_sent += static_cast<std::uint64_t>(k) * sizeof(Count);
    }
  }
}

// Adds every process's unjoined-pair counters into rank 0's, one process after another, in
// batches of a few megabytes; empties them elsewhere.
void gather_pairs(MPI_Comm comm, int rank, int size, NonEdgeCounts& pairs, Traffic& traffic) {
  constexpr std::size_t kRow = 1 + kNumNonEdgeOrbits;
  constexpr std::size_t kPairsPerBatch = 8192;
  std::vector<std::uint64_t> batch;
  if (rank != 0) {
    const auto sorted = pairs.sorted();
    std::size_t i = 0;
    do {
      batch.clear();
      for (; i < sorted.size() && batch.size() < kPairsPerBatch * kRow; ++i) {
        batch.push_back(sorted[i].first);
        for (int k = 0; k < kNumNonEdgeOrbits; ++k)
          batch.push_back(static_cast<std::uint64_t>(sorted[i].second[k]));
      }
      MPI_Send(batch.data(), static_cast<int>(batch.size()), MPI_UINT64_T, 0, kPairsTag, comm);
      traffic.bytes_sent += batch.size() * sizeof(std::uint64_t);
    } while (!batch.empty());
    pairs.clear();
    return;
  }
  for (int from = 1; from < size; ++from) {
    for (;;) {
      MPI_Status status;
      MPI_Probe(from, kPairsTag, comm, &status);
      int k = 0;
      MPI_Get_count(&status, MPI_UINT64_T, &k);
      batch.resize(static_cast<std::size_t>(k));
      MPI_Recv(batch.data(), k, MPI_UINT64_T, from, kPairsTag, comm, MPI_STATUS_IGNORE);
      if (k == 0) break;
      for (std::size_t at = 0; at < batch.size(); at += kRow) {
        Count* row = pairs.at(batch[at]);
        for (int j = 0; j < kNumNonEdgeOrbits; ++j)
          row[j] += static_cast<Count>(batch[at + 1 + static_cast<std::size_t>(j)]);
      }
    }
  }
}

}  // namespace

Plan plan_tasks(const FastGraph& g, int processes, int threads) {
  Plan plan;
  std::vector<double> cost;
  const std::int64_t workers = std::int64_t{processes} * threads;
  for (NodeId a = 0; a < g.n; ++a) {
    const NodeId* first_above = std::upper_bound(g.begin(a), g.end(a), a);
    const std::int64_t above = g.end(a) - first_above;
    const std::int64_t pieces = std::clamp<std::int64_t>(above / kPieceSize, 1, workers * 32);
    const std::int64_t step = std::max<std::int64_t>(1, (above + pieces - 1) / pieces);
    std::int64_t lo = 0;
    do {
      const std::int64_t hi = std::min(above, lo + step);
      // The candidates of the first two members: both their neighbourhoods.
      double c = 1;
      for (std::int64_t i = lo; i < hi; ++i) {
        const double both = g.degree(a) + g.degree(first_above[i]);
        c += both * both;
      }
      plan.tasks.push_back({a, lo, lo + step});
      cost.push_back(c);
      lo += step;
    } while (lo < above);
  }
  double remaining = 0;
  for (double c : cost) remaining += c;
  const double least = remaining / static_cast<double>(64 * workers);
  plan.chunk_begin.push_back(0);
  for (std::size_t i = 0; i < plan.tasks.size();) {
    const double target = std::max(remaining / (4.0 * processes), least);
    double taken = 0;
    while (i < plan.tasks.size() && (taken == 0 || taken + cost[i] <= target)) taken += cost[i++];
    remaining -= taken;
    plan.chunk_begin.push_back(i);
  }
  return plan;
}

bool serve_chunk_request(MPI_Comm comm, int ask_tag, int chunk_tag, const Plan& plan,
                         std::atomic<std::int64_t>& served, int& told_done, Traffic& traffic) {
  int asked = 0;
  MPI_Status status;
  MPI_Iprobe(MPI_ANY_SOURCE, ask_tag, comm, &asked, &status);
  if (!asked) return false;
  MPI_Recv(nullptr, 0, MPI_BYTE, status.MPI_SOURCE, ask_tag, comm, MPI_STATUS_IGNORE);
  std::int64_t c = served.fetch_add(1);
  if (c >= static_cast<std::int64_t>(plan.chunks())) {
    c = -1;
    ++told_done;
  }
  MPI_Send(&c, 1, MPI_INT64_T, status.MPI_SOURCE, chunk_tag, comm);
  traffic.bytes_sent += sizeof c;
  return true;
}

void count_distributed(MPI_Comm comm, const FastGraph& g, const PatternTables& patterns,
                       FastStore& total, int threads, Traffic& traffic,
                       const std::function<void(NodeId)>& progress) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  fail_when_told(rank);
  const Plan plan = plan_tasks(g, size, threads);

  // One worker counts straight into the total; several keep stores of their own.
  std::optional<CounterExchange> exchange;
  std::vector<std::unique_ptr<FastStore>> local;
  std::vector<std::unique_ptr<RootCounter>> counters;
  if (threads == 1) {
    counters.push_back(std::make_unique<RootCounter>(g, patterns, total));
  } else {
    if (choose_worker_counters(g, total.keep, threads) == WorkerCounters::kShared)
      exchange.emplace(total, threads);
    for (int id = 0; id < threads; ++id) {
      local.push_back(std::make_unique<FastStore>(
          exchange ? FastStore::worker(*exchange, id, pair_memory_limit())
                   : FastStore::small(total, pair_memory_limit())));
      counters.push_back(std::make_unique<RootCounter>(g, patterns, *local.back()));
    }
  }

  std::atomic<std::int64_t> served{0};  // on rank 0: chunks handed out
  Feed feed(comm, rank, plan, served, traffic);
  std::atomic<bool> stop{false};
  std::atomic<int> working{threads};
  std::mutex failure_mutex, pairs_mutex;
  std::exception_ptr failure;
  auto fail = [&] {
    std::lock_guard<std::mutex> lock(failure_mutex);
    if (!failure) failure = std::current_exception();
    stop = true;
  };
  auto worker = [&](int id) {
    try {
      std::size_t i = 0;
      while (!stop.load(std::memory_order_relaxed) && feed.next(i)) {
        const Task& t = plan.tasks[i];
        counters[static_cast<std::size_t>(id)]->count_part(t.root, t.lo, t.hi);
        if (local.empty()) continue;
        FastStore& mine = *local[static_cast<std::size_t>(id)];
        mine.receive();
        if (mine.necount.bytes() < kPairFlushBytes) continue;
        std::lock_guard<std::mutex> lock(pairs_mutex);
        total.necount.merge(mine.necount);
        mine.necount.clear();
      }
    } catch (...) {
      fail();
    }
    working.fetch_sub(1);
    // The workers still counting send adds to this one's share of the counters.
    try {
      while (exchange && working.load() > 0 && !stop.load()) {
        local[static_cast<std::size_t>(id)]->receive();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    } catch (...) {
      fail();
    }
  };
  std::vector<std::thread> pool;
  for (int id = 0; id < threads; ++id) pool.emplace_back(worker, id);

  if (rank == 0) {
    // Rank 0's own thread serves the others' requests until each has been told that no chunk
    // is left, and reports progress.
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    int told_done = 0;
    while (!stop.load() && (told_done < size - 1 || working.load() > 0)) {
      if (serve_chunk_request(comm, kAskTag, kChunkTag, plan, served, told_done, traffic)) continue;
      if (progress && Clock::now() - last >= std::chrono::milliseconds(200)) {
        last = Clock::now();
        const auto c = static_cast<std::size_t>(served.load());
        progress(c >= plan.chunks() ? g.n : plan.tasks[plan.chunk_begin[c]].root);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (rank == 0 && progress) progress(g.n);

  counters.clear();
  gather_workers(local, exchange, total);

  sum_to_root(comm, rank, total.gcount.data(), total.gcount.size(), traffic);
  sum_to_root(comm, rank, total.ncount.data(), total.ncount.size(), traffic);
  sum_to_root(comm, rank, total.ecount.data(), total.ecount.size(), traffic);
  int credits = total.credits ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &credits, 1, MPI_INT, MPI_LOR, comm);
  total.credits = credits != 0;
  if (total.keep == PairKeep::kAll) gather_pairs(comm, rank, size, total.necount, traffic);
  if (rank != 0) {
    std::vector<Count>().swap(total.ncount);
    std::vector<Count>().swap(total.ecount);
  }
}

}  // namespace orbtally::mpi
