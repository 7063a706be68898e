#include "partitioned.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "base/errors.h"
#include "catalogue/catalogue.h"
#include "counts/count_range.h"
#include "counts/value_tally.h"
#include "derive/derived_orbits.h"
#include "engine/parallel_count.h"
#include "output/out_file.h"
#include "output/writers.h"
#include "pairs/pair_stream.h"
#include "parallel/first_touch.h"
#include "parallel/ordered_blocks.h"
#include "parallel/parallel.h"

namespace orbtally::mpi {
namespace {

constexpr int kAskTag = 11;    // a process asks rank 0 for a chunk (empty message)
constexpr int kChunkTag = 12;  // rank 0's answer: a chunk of tasks, empty when none is left
constexpr int kAddsTag = 13;   // adds to the receiver's counters; an empty one is the last

// A test makes one process fail at the start of its count through this variable.
void fail_when_told(int rank) {
  const char* told = std::getenv("ORBTALLY_MPI_TEST_FAIL_RANK");
  if (told == nullptr || std::string(told) != std::to_string(rank)) return;
  throw RunError("Error: process " + std::to_string(rank) +
                     " was told to fail (ORBTALLY_MPI_TEST_FAIL_RANK).\n",
                 1);
}

// Adds the seconds of its scope to `into`.
class Timed {
 public:
  explicit Timed(double& into) : into_(into), start_(std::chrono::steady_clock::now()) {}
  ~Timed() { into_ += seconds_since(start_); }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  double& into_;
  std::chrono::steady_clock::time_point start_;
};

struct Add {
  std::uint64_t at;
  Count h;
};

// This process's counters in the numbering of the adds (node counters, then edge counters),
// added to by several threads at once.
class Owned {
 public:
  Owned(FastStore& part, std::uint64_t node_cells)
      : part_(part),
        node_lo_(static_cast<std::uint64_t>(part.first_node) * kNumNodeOrbits),
        node_n_(part.ncount.size()),
        edge_lo_(node_cells + static_cast<std::uint64_t>(part.first_edge) * kNumEdgeOrbits),
        edge_n_(part.ecount.size()) {}

  // The index of counter `at` among this process's (node counters first), or cells() when it
  // is another's.
  std::uint64_t index(std::uint64_t at) const {
    if (at - node_lo_ < node_n_) return at - node_lo_;
    if (at - edge_lo_ < edge_n_) return node_n_ + (at - edge_lo_);
    return cells();
  }
  std::uint64_t cells() const { return node_n_ + edge_n_; }
  void add(std::uint64_t i, Count h) {
    Count& c = i < node_n_ ? part_.ncount[i] : part_.ecount[i - node_n_];
    std::atomic_ref<Count>(c).fetch_add(h, std::memory_order_relaxed);
  }

 private:
  FastStore& part_;
  std::uint64_t node_lo_, node_n_, edge_lo_, edge_n_;
};

// The messages of adds waiting to be sent, filled by the workers and sent by the process's main
// thread. Past kMaxQueued bytes a worker waits, so what waits stays bounded.
class Outbox {
 public:
  static constexpr std::size_t kMaxQueued = std::size_t{64} << 20;
  struct Message {
    int to;
    std::vector<Add> adds;
  };
  void post(int to, std::vector<Add>&& adds, const std::atomic<bool>& stop) {
    const std::size_t bytes = adds.size() * sizeof(Add);
    while (queued_.load(std::memory_order_relaxed) > kMaxQueued && !stop.load())
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({to, std::move(adds)});
    queued_ += bytes;
  }
  // The main thread's own messages: no wait.
  void post_now(int to, std::vector<Add>&& adds) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_ += adds.size() * sizeof(Add);
    queue_.push_back({to, std::move(adds)});
  }
  std::size_t queued() const { return queued_.load(); }
  bool take(Message& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    m = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }
  // A message taken has left the queue once MPI holds it no more.
  void sent(std::size_t bytes) { queued_ -= bytes; }
  bool empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty();
  }

 private:
  std::mutex mutex_;
  std::deque<Message> queue_;
  std::atomic<std::size_t> queued_{0};
};

// The low sixteen bits of the counters of other processes, one set shared by the workers of this
// process when their own small counters over the graph do not fit (FastStore::small_part adds to
// them, atomically with several workers): an add that carries past them sends the carry to the
// owner, and once every worker is done what they hold goes to the owners too. Two bytes per
// counter of the graph at most, a quarter of a whole copy, with one message per 65536 counted. The
// pages are zero until first written and take memory only then: those of this process's own
// counters never, and of the others' only where its roots reach.
class RemoteLows {
 public:
  RemoteLows(std::uint64_t cells, bool needed) {
    if (!needed || cells == 0) return;
    bytes_ = cells * sizeof(std::uint16_t);
    void* at = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    lows_ = static_cast<std::uint16_t*>(at);
  }
  ~RemoteLows() {
    if (lows_ != nullptr) ::munmap(lows_, bytes_);
  }
  RemoteLows(const RemoteLows&) = delete;
  RemoteLows& operator=(const RemoteLows&) = delete;
  std::uint16_t* data() { return lows_; }
  std::uint16_t at(std::uint64_t i) const { return lows_[i]; }

 private:
  std::uint16_t* lows_ = nullptr;
  std::size_t bytes_ = 0;
};

// One worker's carries out of the shared low counters (and adds too large for them), collected
// into messages to each owner.
class WorkerSink final : public AddSink {
 public:
  WorkerSink(const Parts& parts, std::uint64_t node_cells, Outbox& outbox,
             const std::atomic<bool>& stop)
      : parts_(parts),
        node_cells_(node_cells),
        outbox_(outbox),
        stop_(stop),
        out_(parts.node_begin.size() - 1) {}

  void add(std::uint64_t at, Count h) override { send(at, h); }

  // Sends the carries still held.
  void finish() {
    for (std::size_t to = 0; to < out_.size(); ++to) {
      if (out_[to].empty()) continue;
      outbox_.post(static_cast<int>(to), std::move(out_[to]), stop_);
      out_[to] = {};
    }
  }

 private:
  void send(std::uint64_t at, Count h) {
    const int to =
        at < node_cells_
            ? parts_.of_node(static_cast<NodeId>(at / kNumNodeOrbits))
            : parts_.of_edge(static_cast<std::int64_t>((at - node_cells_) / kNumEdgeOrbits));
    std::vector<Add>& box = out_[static_cast<std::size_t>(to)];
    box.push_back({at, h});
    constexpr std::size_t kMessageAdds = std::size_t{1} << 15;  // 512 KB
    if (box.size() < kMessageAdds) return;
    outbox_.post(to, std::move(box), stop_);
    box = {};
  }

  const Parts& parts_;
  std::uint64_t node_cells_;
  Outbox& outbox_;
  const std::atomic<bool>& stop_;
  std::vector<std::vector<Add>> out_;  // by owner
};

// The chunks of tasks of this process's workers. Rank 0 takes chunks from the schedule;
// elsewhere the main thread asks rank 0 for the next chunk (`wanted`) once half of the current
// one is taken, so that the answer is there before the workers run out: rank 0's main thread,
// which answers, and this one, which asks, may then both pause between their rounds.
class Feed {
 public:
  Feed(int rank, ChunkSchedule& schedule) : rank_(rank), schedule_(schedule) {}

  bool next(std::size_t& task, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (next_ == end_ && spare_.begin < spare_.end) {
        start(spare_);
        spare_ = {};
      }
      if (next_ < end_) {
        task = next_++;
        if (rank_ != 0 && !exhausted_ && !wanted_ && spare_.begin == spare_.end &&
            2 * (end_ - next_) <= end_ - begin_) {
          wanted_ = true;
          nudge_locked();
        }
        return true;
      }
      if (exhausted_ || stop.load()) return false;
      if (rank_ == 0) {
        give(schedule_.take(0));
        continue;
      }
      if (!wanted_) {
        wanted_ = true;
        nudge_locked();
      }
      changed_.wait(lock);
    }
  }
  bool wanted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wanted_;
  }
  // The main thread's answer to `wanted`.
  void answer(Chunk chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    give(chunk);
    wanted_ = false;
    changed_.notify_all();
  }
  void wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }
  // The main thread's pause while it has nothing to do: until a worker wants a chunk or stops
  // (`nudge`), or `pause` has passed.
  void rest(std::chrono::microseconds pause) {
    std::unique_lock<std::mutex> lock(mutex_);
    main_.wait_for(lock, pause, [&] { return nudged_; });
    nudged_ = false;
  }
  void nudge() {
    std::lock_guard<std::mutex> lock(mutex_);
    nudge_locked();
  }

 private:
  void nudge_locked() {
    nudged_ = true;
    main_.notify_one();
  }
  // A chunk that has come: the current one, or the next while the current one lasts.
  void give(Chunk c) {
    if (c.begin >= c.end) {
      exhausted_ = true;
      return;
    }
    if (next_ < end_) {
      spare_ = c;
    } else {
      start(c);
    }
  }
  void start(Chunk c) {
    begin_ = next_ = static_cast<std::size_t>(c.begin);
    end_ = static_cast<std::size_t>(c.end);
  }

  int rank_;
  ChunkSchedule& schedule_;
  std::mutex mutex_;
  std::condition_variable changed_, main_;
  std::size_t begin_ = 0, next_ = 0, end_ = 0;  // the current chunk, tasks next..end-1 left
  Chunk spare_;                                 // the next chunk, when it has come
  bool exhausted_ = false, wanted_ = false, nudged_ = false;
};

// A message of the low sixteen bits of consecutive small counters (in the numbering of the
// small counters over the graph, from `first` on), sent in place of adds where many are not
// zero: a head of two adds (kMark, first) and (number, 0), then the bits packed eight to an add.
// An add's counter is never kMark.
struct DenseLows {
  static constexpr std::uint64_t kMark = ~std::uint64_t{0};
  static std::vector<Add> pack(std::uint64_t first, const std::vector<std::uint16_t>& bits) {
    std::vector<Add> m(2 + (bits.size() + 7) / 8, Add{0, 0});
    m[0] = {kMark, static_cast<Count>(first)};
    m[1] = {bits.size(), 0};
    std::memcpy(m.data() + 2, bits.data(), bits.size() * sizeof(std::uint16_t));
    return m;
  }
  static bool is(const std::vector<Add>& m) { return !m.empty() && m[0].at == kMark; }
  // Adds the bits of `m` into `sums`, which holds this process's small counters: those numbered
  // [node_first, node_end), then those from edge_first on.
  static void add(const std::vector<Add>& m, std::vector<std::uint32_t>& sums,
                  std::uint64_t node_first, std::uint64_t node_end, std::uint64_t edge_first) {
    ORBTALLY_CHECK(m.size() >= 2);
    const auto first = static_cast<std::uint64_t>(m[0].h);
    const std::uint64_t number = m[1].at;
    ORBTALLY_CHECK((m.size() - 2) * 8 >= number);
    const std::uint64_t at = first >= node_first && first < node_end
                                 ? first - node_first
                                 : (node_end - node_first) + (first - edge_first);
    ORBTALLY_CHECK(at + number <= sums.size());
    std::vector<std::uint16_t> bits(number);
    std::memcpy(bits.data(), m.data() + 2, number * sizeof(std::uint16_t));
    for (std::uint64_t i = 0; i < number; ++i) sums[at + i] += bits[i];
  }
};

void apply_adds(Owned& owned, const std::vector<Add>& adds) {
  for (const Add& a : adds) {
    const std::uint64_t i = owned.index(a.at);
    ORBTALLY_CHECK(i < owned.cells());
    owned.add(i, a.h);
  }
}

// Waits until every process of `comm` has come here, sleeping between polls. A process that
// reaches a join first would otherwise spin inside the collective until the last one comes,
// taking a core from the processes still working when they share the machine's cores. The
// join's own exchange follows at once, every process being there. The sleep doubles from 50 us
// up to 400 us while the others are not there: each is a switch of the core.
// The time waited goes to `traffic`.
void await_every(MPI_Comm comm, Traffic& traffic) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  if (size == 1) return;
  const auto start = std::chrono::steady_clock::now();
  await_sleeping(comm, std::chrono::microseconds(400));
  traffic.times.joins += seconds_since(start);
}

// Sums of 128-bit values over every process: each gathers every process's and adds them up in
// rank order, so every process holds the same sums.
template <std::size_t N>
void sum_wide(MPI_Comm comm, std::array<Wide, N>& values, Traffic& traffic) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  std::vector<Wide> all(N * static_cast<std::size_t>(size));
  await_every(comm, traffic);
  MPI_Allgather(values.data(), static_cast<int>(N * sizeof(Wide)), MPI_BYTE, all.data(),
                static_cast<int>(N * sizeof(Wide)), MPI_BYTE, comm);
  traffic.bytes_sent += N * sizeof(Wide) * static_cast<std::uint64_t>(size - 1);
  values.fill(0);
  for (int r = 0; r < size; ++r)
    for (std::size_t k = 0; k < N; ++k) values[k] += all[static_cast<std::size_t>(r) * N + k];
}

}  // namespace

int Parts::of_node(NodeId v) const {
  return static_cast<int>(std::upper_bound(node_begin.begin(), node_begin.end(), v) -
                          node_begin.begin()) -
         1;
}

int Parts::of_edge(std::int64_t e) const {
  // Processes whose range holds no edge share their first edge number with the next one: the
  // owner is the last process starting at or before e.
  return static_cast<int>(std::upper_bound(edge_begin.begin(), edge_begin.end() - 1, e) -
                          edge_begin.begin()) -
         1;
}

Parts split_counters(const FastGraph& g, int processes, PairKeep keep) {
  std::vector<std::int64_t> above(static_cast<std::size_t>(g.n));
  double total = 0;
  for (NodeId a = 0; a < g.n; ++a) {
    above[static_cast<std::size_t>(a)] = g.end(a) - std::upper_bound(g.begin(a), g.end(a), a);
    total += kNumNodeOrbits + (keep == PairKeep::kNone
                                   ? 0.0
                                   : double(kNumEdgeOrbits) * above[static_cast<std::size_t>(a)]);
  }
  Parts p;
  p.node_begin.push_back(0);
  p.edge_begin.push_back(0);
  double filled = 0;
  std::int64_t edges = 0;
  for (NodeId a = 0; a < g.n && static_cast<int>(p.node_begin.size()) < processes; ++a) {
    filled += kNumNodeOrbits + (keep == PairKeep::kNone
                                    ? 0.0
                                    : double(kNumEdgeOrbits) * above[static_cast<std::size_t>(a)]);
    edges += above[static_cast<std::size_t>(a)];
    while (static_cast<int>(p.node_begin.size()) < processes &&
           filled >= total * static_cast<double>(p.node_begin.size()) / processes) {
      p.node_begin.push_back(a + 1);
      p.edge_begin.push_back(edges);
    }
  }
  while (static_cast<int>(p.node_begin.size()) < processes) {
    p.node_begin.push_back(g.n);
    p.edge_begin.push_back(g.m);
  }
  p.node_begin.push_back(g.n);
  p.edge_begin.push_back(g.m);
  return p;
}

FastStore count_partitioned(MPI_Comm comm, const FastGraph& g, const PatternTables& patterns,
                            const Parts& parts, PairKeep keep, int threads, Traffic& traffic,
                            const std::function<void(NodeId)>& progress) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  fail_when_told(rank);
  // Chunks by range of owned nodes: a process counts its own roots first.
  // The processes may have different numbers of workers; the plan is made for all of them.
  std::int64_t workers = threads;
  MPI_Allreduce(MPI_IN_PLACE, &workers, 1, MPI_INT64_T, MPI_SUM, comm);
  const Plan plan = plan_tasks(g, workers, parts.node_begin);
  const auto me = static_cast<std::size_t>(rank);
  // The part's counters are zeroed with their pages taken on every thread.
  FastStore part = FastStore::range(parts.node_begin[me], parts.node_begin[me],
                                    parts.edge_begin[me], parts.edge_begin[me], keep);
  assign_zeros(
      part.ncount,
      static_cast<std::size_t>(parts.node_begin[me + 1] - parts.node_begin[me]) * kNumNodeOrbits,
      threads);
  if (keep != PairKeep::kNone)
    assign_zeros(
        part.ecount,
        static_cast<std::size_t>(parts.edge_begin[me + 1] - parts.edge_begin[me]) * kNumEdgeOrbits,
        threads);
  const std::uint64_t node_cells = static_cast<std::uint64_t>(g.n) * kNumNodeOrbits;
  Owned owned(part, node_cells);
  Outbox outbox;
  // While they fit in the workers' memory budget, every worker keeps small counters of the
  // orbits counted over every node and edge of the graph, as `orbtally`'s workers do, whichever
  // process owns them: its adds are plain ones into its own copy, and only the carries, and at
  // the end the remainders, of other processes' counters go to their owners. Beyond, small
  // counters of the process's own part for each worker, and one set of low counters of the
  // same orbits of the others shared by the workers and added to atomically, whose pages take
  // memory only where they are written.
  const CounterColumns columns = counted_columns(g, patterns, keep);
  const bool over_graph =
      choose_worker_counters(g, keep, threads, columns) == WorkerCounters::kSmall;
  std::unique_ptr<RemoteLows> remote;
  if (!over_graph) remote = std::make_unique<RemoteLows>(small_cells(g, keep, columns), size > 1);
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<WorkerSink>> sinks;
  for (int id = 0; id < threads; ++id)
    sinks.push_back(std::make_unique<WorkerSink>(parts, node_cells, outbox, stop));
  // Each worker's store and scratch are made (and their pages zeroed) on its own thread.
  std::vector<std::unique_ptr<FastStore>> stores(static_cast<std::size_t>(threads));
  std::vector<std::unique_ptr<RootCounter>> counters(static_cast<std::size_t>(threads));

  ChunkSchedule schedule(plan, size, workers);  // used on rank 0
  Feed feed(rank, schedule);
  std::atomic<int> working{threads};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto worker = [&](int id) {
    try {
      const auto w = static_cast<std::size_t>(id);
      stores[w] = std::make_unique<FastStore>(
          over_graph ? FastStore::small_over_part(part, g.n, g.m, columns, *sinks[w])
                     : FastStore::small_part(part, node_cells, remote->data(), threads > 1,
                                             *sinks[w], columns));
      counters[w] = std::make_unique<RootCounter>(g, patterns, *stores[w]);
      std::size_t i = 0;
      while (!stop.load(std::memory_order_relaxed) && feed.next(i, stop)) {
        const Task& t = plan.tasks[i];
        counters[w]->count_share(t.root, t.share, t.shares);
      }
      // The small counters' remainders are added once every worker is done (below).
      if (!stop.load()) sinks[w]->finish();
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
    working.fetch_sub(1);
    feed.nudge();
  };
  // Workers that cannot be started take no task (their stores stay empty): the others do
  // their share. Without any, this process would never ask for a chunk, and the job stops.
  std::vector<std::thread> pool;
  const auto t_work = std::chrono::steady_clock::now();
  const int started = start_threads(pool, 0, threads, worker);
  working.fetch_sub(threads - started);
  if (started == 0)
    throw RunError("Error: process " + std::to_string(rank) +
                       " cannot start a thread to count with: " + std::strerror(EAGAIN) + ".\n",
                   1);

  // The main thread does all of this process's messaging: it answers the chunk requests (rank
  // 0) or asks for chunks, sends the workers' adds, applies the adds of the others, and ends
  // each process's stream of adds with an empty message once its workers are done.
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  struct InFlight {
    MPI_Request request;
    Outbox::Message message;
  };
  std::list<InFlight> in_flight;
  // The main thread's pause when nothing happened, doubled while nothing happens: every pause is
  // a switch of the core it runs on. Shorter on rank 0, whose answers the others ask for half a
  // chunk ahead, and shortest while this process waits for one.
  constexpr auto kFirstPause = std::chrono::microseconds(50);
  auto pause = kFirstPause;
  constexpr std::size_t kMaxInFlight = 16;
  constexpr int kMaxTaken = 64;
  int told_done = 0;    // rank 0: processes told that no chunk is left
  int ends_seen = 0;    // processes whose last adds have come
  bool ended = false;   // this process's last adds are sent
  bool asking = false;  // a chunk request waits for its answer
  std::int64_t answer[2] = {0, 0};
  MPI_Request answer_request = MPI_REQUEST_NULL;
  std::vector<Add> incoming;
  // Once the workers are done: the low counters of each other process's cells (the workers'
  // small counters, or the shared set, in rows of `nw` node and `ew` edge counters holding the
  // orbits of `cols`) go to it in messages, a round of rows at a time summed on every thread.
  const CounterColumns& cols = columns;
  const std::uint64_t nw = static_cast<std::uint64_t>(cols.node_width);
  const std::uint64_t ew = static_cast<std::uint64_t>(cols.edge_width);
  const std::uint64_t low_node_cells = static_cast<std::uint64_t>(g.n) * nw;
  std::vector<const std::uint16_t*> lows;
  // The low bits that came whole from the others, summed for this process's small counters (its
  // node rows, then its edge rows), added into its counters once the count is over. Each of the
  // others sends a sum of at most 65535 for each counter.
  const bool dense_lows = size < 65536;
  std::vector<std::uint32_t> dense_sums;
  const std::uint64_t own_node_first = static_cast<std::uint64_t>(parts.node_begin[me]) * nw;
  const std::uint64_t own_node_end = static_cast<std::uint64_t>(parts.node_begin[me + 1]) * nw;
  const std::uint64_t own_edge_first =
      low_node_cells + static_cast<std::uint64_t>(parts.edge_begin[me]) * ew;
  const std::uint64_t own_cells =
      (own_node_end - own_node_first) +
      (keep == PairKeep::kNone
           ? 0
           : static_cast<std::uint64_t>(parts.edge_begin[me + 1] - parts.edge_begin[me]) * ew);
  int lows_to = 0, lows_piece = 0;  // piece 0: node rows, 1: edge rows
  std::int64_t lows_row = -1;       // the next row, -1 before the piece's first
  bool lows_sent = size == 1;
  // Each thread's sums and low bits of a block, kept from block to block.
  std::vector<std::vector<std::uint32_t>> block_sums(static_cast<std::size_t>(threads));
  std::vector<std::vector<std::uint16_t>> block_bits(static_cast<std::size_t>(threads));
  auto row_range = [&](int r, int piece) {
    const auto q = static_cast<std::size_t>(r);
    if (piece == 0)
      return std::pair<std::int64_t, std::int64_t>{parts.node_begin[q], parts.node_begin[q + 1]};
    if (keep == PairKeep::kNone) return std::pair<std::int64_t, std::int64_t>{0, 0};
    return std::pair<std::int64_t, std::int64_t>{parts.edge_begin[q], parts.edge_begin[q + 1]};
  };
  auto send_some_lows = [&] {
    if (lows.empty()) {
      if (over_graph) {
        for (const auto& st : stores)
          if (st && !st->small_counters().empty()) lows.push_back(st->small_counters().data());
      } else {
        lows.push_back(remote->data());
      }
    }
    // Rows of about 2^22 counters a round, in blocks of 2^16 counters, each block a message.
    constexpr std::uint64_t kRoundCells = std::uint64_t{1} << 22, kBlockCells = 1 << 16;
    while (lows_to < size) {
      const auto [lo, hi] = row_range(lows_to, lows_piece);
      if (lows_row < lo) lows_row = lo;
      if (lows_to == rank || lows_row >= hi || (lows_piece == 0 ? nw : ew) == 0) {
        if (++lows_piece == 2) {
          lows_piece = 0;
          ++lows_to;
        }
        lows_row = -1;
        continue;
      }
      const std::uint64_t width = lows_piece == 0 ? nw : ew;
      const std::int64_t round_rows = std::max<std::int64_t>(1, kRoundCells / width);
      const std::int64_t block_rows = std::max<std::int64_t>(1, kBlockCells / width);
      const std::int64_t first_row = lows_row, end_row = std::min(hi, first_row + round_rows);
      const std::int64_t blocks = (end_row - first_row + block_rows - 1) / block_rows;
      std::vector<std::vector<Add>> out(static_cast<std::size_t>(blocks));
      const std::uint64_t at0 = lows_piece == 0 ? 0 : low_node_cells;
      const std::uint64_t full0 = lows_piece == 0 ? 0 : node_cells;
      const std::uint64_t row_cells = lows_piece == 0 ? kNumNodeOrbits : kNumEdgeOrbits;
      const std::int8_t* orbit = lows_piece == 0 ? cols.node_orbit.data() : cols.edge_orbit.data();
      // A block goes as (counter, value) adds, or, when more than an eighth of its counters
      // are not zero, as its low sixteen bits one after another (DenseLows) with the carries
      // past them as adds.
      std::vector<std::vector<Add>> dense(static_cast<std::size_t>(blocks));
      for_each_block_of_worker(blocks, 1, threads, [&](int id, std::int64_t b, std::int64_t) {
        std::vector<Add>& adds = out[static_cast<std::size_t>(b)];
        const std::int64_t from = first_row + b * block_rows;
        const std::int64_t to = std::min(end_row, from + block_rows);
        const std::uint64_t first = at0 + static_cast<std::uint64_t>(from) * width;
        const std::uint64_t cells = static_cast<std::uint64_t>(to - from) * width;
        // The block's rows are consecutive small counters: summed over the workers' copies
        // run by run (each sum is below 2^32: fewer than 65536 copies of sixteen bits).
        if (lows.empty()) return;
        std::vector<std::uint32_t>& sum = block_sums[static_cast<std::size_t>(id)];
        sum.assign(lows[0] + first, lows[0] + first + cells);
        for (std::size_t l = 1; l < lows.size(); ++l) {
          const std::uint16_t* in = lows[l] + first;
          for (std::uint64_t i = 0; i < cells; ++i) sum[i] += in[i];
        }
        std::uint64_t nonzero = 0;
        for (std::uint64_t i = 0; i < cells; ++i) nonzero += sum[i] != 0;
        if (nonzero == 0) return;
        // Sent as the low bits one after another, the carries past them as adds: only the sums
        // of 65536 or more are added as (counter, value).
        const bool packed = dense_lows && nonzero * 8 > cells;
        const std::uint32_t kept = packed ? ~std::uint32_t{0xffff} : ~std::uint32_t{0};
        for (std::uint64_t i = 0; i < cells; ++i) {
          if ((sum[i] & kept) == 0) continue;
          const std::uint64_t row = static_cast<std::uint64_t>(from) + i / width, k = i % width;
          adds.push_back(
              {full0 + row * row_cells + static_cast<std::uint64_t>(orbit[k]), sum[i] & kept});
        }
        if (!packed) return;
        std::vector<std::uint16_t>& bits = block_bits[static_cast<std::size_t>(id)];
        bits.resize(cells);
        for (std::uint64_t i = 0; i < cells; ++i) bits[i] = static_cast<std::uint16_t>(sum[i]);
        dense[static_cast<std::size_t>(b)] = DenseLows::pack(first, bits);
      });
      for (std::size_t b = 0; b < out.size(); ++b) {
        if (!dense[b].empty()) outbox.post_now(lows_to, std::move(dense[b]));
        if (!out[b].empty()) outbox.post_now(lows_to, std::move(out[b]));
      }
      lows_row = end_row;
      return;
    }
    lows_sent = true;
  };
  std::optional<std::chrono::steady_clock::time_point> t_drain;
  while (!stop.load()) {
    bool busy = false;
    if (!t_drain && working.load() == 0) {
      t_drain = Clock::now();
      traffic.times.work = std::chrono::duration<double>(*t_drain - t_work).count();
    }
    for (auto it = in_flight.begin(); it != in_flight.end();) {
      int done = 0;
      MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
      if (!done) {
        ++it;
        continue;
      }
      outbox.sent(it->message.adds.size() * sizeof(Add));
      it = in_flight.erase(it);
      busy = true;
    }
    Outbox::Message m;
    while (in_flight.size() < kMaxInFlight && outbox.take(m)) {
      in_flight.push_back({MPI_REQUEST_NULL, std::move(m)});
      InFlight& f = in_flight.back();
      const auto bytes = f.message.adds.size() * sizeof(Add);
      MPI_Isend(f.message.adds.data(), static_cast<int>(bytes), MPI_BYTE, f.message.to, kAddsTag,
                comm, &f.request);
      traffic.bytes_sent += bytes;
      busy = true;
    }
    // Every message that has come is taken, up to a bound so that this process's own sends and
    // chunk requests go on too: the others' sends wait for these receives.
    for (int taken = 0; taken < kMaxTaken; ++taken) {
      int arrived = 0;
      MPI_Status status;
      MPI_Iprobe(MPI_ANY_SOURCE, kAddsTag, comm, &arrived, &status);
      if (!arrived) break;
      int bytes = 0;
      MPI_Get_count(&status, MPI_BYTE, &bytes);
      incoming.resize(static_cast<std::size_t>(bytes) / sizeof(Add));
      MPI_Recv(incoming.data(), bytes, MPI_BYTE, status.MPI_SOURCE, kAddsTag, comm,
               MPI_STATUS_IGNORE);
      if (bytes == 0) {
        ++ends_seen;
      } else if (DenseLows::is(incoming)) {
        if (dense_sums.empty()) dense_sums.assign(own_cells, 0);
        DenseLows::add(incoming, dense_sums, own_node_first, own_node_end, own_edge_first);
      } else {
        apply_adds(owned, incoming);
      }
      busy = true;
    }
    if (rank == 0) {
      if (serve_chunk_request(comm, kAskTag, kChunkTag, schedule, told_done, traffic)) busy = true;
      if (progress && Clock::now() - last >= std::chrono::milliseconds(200)) {
        last = Clock::now();
        progress(static_cast<NodeId>(schedule.handed_out() * g.n));
      }
    } else if (asking) {
      int done = 0;
      MPI_Test(&answer_request, &done, MPI_STATUS_IGNORE);
      if (done) {
        asking = false;
        feed.answer({answer[0], answer[1]});
      }
    } else if (feed.wanted()) {
      MPI_Irecv(answer, 2, MPI_INT64_T, 0, kChunkTag, comm, &answer_request);
      MPI_Send(nullptr, 0, MPI_BYTE, 0, kAskTag, comm);
      asking = true;
    }
    if (!lows_sent && working.load() == 0 && outbox.queued() < Outbox::kMaxQueued / 4) {
      send_some_lows();
      busy = true;
    }
    if (!ended && lows_sent && working.load() == 0 && in_flight.empty() && outbox.empty()) {
      for (int to = 0; to < size; ++to)
        if (to != rank) MPI_Send(nullptr, 0, MPI_BYTE, to, kAddsTag, comm);
      ended = true;
    }
    if (ended && ends_seen == size - 1 && (rank != 0 || told_done == size - 1)) break;
    if (busy) {
      pause = kFirstPause;
      continue;
    }
    feed.rest(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(asking ? 100 : rank == 0 ? 500 : 1000));
  }
  feed.wake();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  const auto t_gather = Clock::now();
  if (t_drain) traffic.times.drain = std::chrono::duration<double>(t_gather - *t_drain).count();
  if (rank == 0 && progress) progress(g.n);
  counters.clear();

  // Every add of the others has come: the low bits that came whole are added by rows of the
  // part on every thread, the workers' remainders by blocks of the part's counters on as many
  // threads as there are stores, their graphlet totals summed.
  if (!dense_sums.empty()) {
    const NodeId own_nodes = parts.node_begin[me + 1] - parts.node_begin[me];
    const std::int64_t own_edges = parts.edge_begin[me + 1] - parts.edge_begin[me];
    for_each_block(own_nodes + (keep == PairKeep::kNone ? 0 : own_edges), 4096, threads,
                   [&](std::int64_t begin, std::int64_t end) {
                     for (std::int64_t r = begin; r < end; ++r) {
                       if (r < own_nodes) {
                         const std::uint32_t* in = dense_sums.data() + r * nw;
                         Count* row = part.ncount.data() + r * kNumNodeOrbits;
                         for (std::uint64_t k = 0; k < nw; ++k) row[cols.node_orbit[k]] += in[k];
                       } else {
                         const std::int64_t e = r - own_nodes;
                         const std::uint32_t* in = dense_sums.data() +
                                                   static_cast<std::uint64_t>(own_nodes) * nw +
                                                   e * ew;
                         Count* row = part.ecount.data() + e * kNumEdgeOrbits;
                         for (std::uint64_t k = 0; k < ew; ++k) row[cols.edge_orbit[k]] += in[k];
                       }
                     }
                   });
    std::vector<std::uint32_t>().swap(dense_sums);
  }
  std::erase(stores, nullptr);
  std::optional<CounterExchange> no_exchange;
  gather_workers(stores, no_exchange, part);
  stores.clear();
  sinks.clear();
  await_every(comm, traffic);
  MPI_Allreduce(MPI_IN_PLACE, part.gcount.data(), kNumGraphlets, MPI_INT64_T, MPI_SUM, comm);
  traffic.bytes_sent += sizeof part.gcount;
  int credits = part.credits ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &credits, 1, MPI_INT, MPI_LOR, comm);
  part.credits = credits != 0;
  traffic.times.gather = seconds_since(t_gather);
  return part;
}

void settle_partitioned(MPI_Comm comm, const FastGraph& g, const PatternTables& patterns,
                        const Parts& parts, FastStore& part, int threads, Traffic& traffic) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  const auto me = static_cast<std::size_t>(rank);
  const NodeId first = parts.node_begin[me], last = parts.node_begin[me + 1];
  constexpr int kWidth = FastStore::kGhostOrbits;

  // The ghosts: every neighbour of this process's nodes that another process owns, by owner.
  part.ghost_slot.assign(static_cast<std::size_t>(g.n), FastStore::kNoGhost);
  std::vector<NodeId> wanted;
  {
    std::vector<char> seen(static_cast<std::size_t>(g.n), 0);
    for (NodeId v = first; v < last; ++v)
      for (const NodeId* a = g.begin(v); a != g.end(v); ++a)
        if (*a < first || *a >= last) seen[static_cast<std::size_t>(*a)] = 1;
    for (NodeId a = 0; a < g.n; ++a)
      if (seen[static_cast<std::size_t>(a)]) {
        part.ghost_slot[static_cast<std::size_t>(a)] = static_cast<std::uint32_t>(wanted.size());
        wanted.push_back(a);
      }
  }
  part.ghosts.assign(wanted.size() * kWidth, 0);
  // Ranges are in node order, so the ghosts of each owner are consecutive.
  std::vector<int> ask_count(static_cast<std::size_t>(size), 0),
      ask_at(static_cast<std::size_t>(size), 0);
  for (NodeId a : wanted) ++ask_count[static_cast<std::size_t>(parts.of_node(a))];
  for (int r = 1; r < size; ++r)
    ask_at[static_cast<std::size_t>(r)] =
        ask_at[static_cast<std::size_t>(r - 1)] + ask_count[static_cast<std::size_t>(r - 1)];
  std::vector<int> serve_count(static_cast<std::size_t>(size), 0),
      serve_at(static_cast<std::size_t>(size), 0);
  {
    Timed told(traffic.times.exchange);
    MPI_Alltoall(ask_count.data(), 1, MPI_INT, serve_count.data(), 1, MPI_INT, comm);
  }
  for (int r = 1; r < size; ++r)
    serve_at[static_cast<std::size_t>(r)] =
        serve_at[static_cast<std::size_t>(r - 1)] + serve_count[static_cast<std::size_t>(r - 1)];
  std::vector<NodeId> served(static_cast<std::size_t>(serve_at.back() + serve_count.back()));
  {
    Timed told(traffic.times.exchange);
    MPI_Alltoallv(wanted.data(), ask_count.data(), ask_at.data(), MPI_INT32_T, served.data(),
                  serve_count.data(), serve_at.data(), MPI_INT32_T, comm);
  }
  traffic.bytes_sent += wanted.size() * sizeof(NodeId);
  for (NodeId v : served) ORBTALLY_CHECK(v >= first && v < last);

  // Each share sends the owners' rows of the orbits the neighbour sums read.
  auto scaled = [](std::vector<int> v) {
    for (int& x : v) x *= kWidth;
    return v;
  };
  const std::vector<int> send_count = scaled(serve_count), send_at = scaled(serve_at);
  const std::vector<int> recv_count = scaled(ask_count), recv_at = scaled(ask_at);
  SettleRange range;
  range.first = first;
  range.last = last;
  range.share = [&] {
    Timed shared(traffic.times.exchange);
    std::vector<Count> rows(served.size() * kWidth);
    for (std::size_t i = 0; i < served.size(); ++i)
      for (int k = 0; k < kWidth; ++k)
        rows[i * kWidth + static_cast<std::size_t>(k)] =
            part.node(served[i], FastStore::kFirstGhostOrbit + k);
    await_every(comm, traffic);
    MPI_Alltoallv(rows.data(), send_count.data(), send_at.data(), MPI_INT64_T, part.ghosts.data(),
                  recv_count.data(), recv_at.data(), MPI_INT64_T, comm);
    traffic.bytes_sent += rows.size() * sizeof(Count);
  };
  range.largest = [&](Wide mine) {
    Timed shared(traffic.times.exchange);
    std::array<Wide, 1> v{mine};
    std::vector<Wide> all(static_cast<std::size_t>(size));
    await_every(comm, traffic);
    MPI_Allgather(v.data(), sizeof(Wide), MPI_BYTE, all.data(), sizeof(Wide), MPI_BYTE, comm);
    traffic.bytes_sent += sizeof(Wide) * static_cast<std::uint64_t>(size - 1);
    return *std::max_element(all.begin(), all.end());
  };
  range.add_up = [&](std::array<Wide, kNumGraphlets>& sums) {
    Timed shared(traffic.times.exchange);
    sum_wide(comm, sums, traffic);
  };
  // Each process walks its share of the roots of the shape sums, one share for each of its
  // threads (the processes of a machine may have different numbers); the walk arrays are joined
  // word by word (each entry is written by one process alone). One process walks every root.
  const auto t_walks = std::chrono::steady_clock::now();
  if (size > 1) {
    std::vector<int> threads_of(static_cast<std::size_t>(size));
    MPI_Allgather(&threads, 1, MPI_INT, threads_of.data(), 1, MPI_INT, comm);
    traffic.bytes_sent += sizeof(int) * static_cast<std::uint64_t>(size - 1);
    range.walks.share = std::accumulate(threads_of.begin(), threads_of.begin() + rank, 0);
    range.walks.shares = std::accumulate(threads_of.begin(), threads_of.end(), 0);
    range.walks.count = threads;
  }
  // On one machine the runs of the walk pass are taken from one counter in memory that every
  // process maps (MPI-3 shared memory), as each worker needs one: a process slowed by the load
  // of the machine, or given costlier runs than estimated, takes fewer.
  MPI_Comm machine = MPI_COMM_NULL;
  MPI_Win next_run_window = MPI_WIN_NULL;
  if (size > 1) {
    MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &machine);
    int on_machine = 0;
    MPI_Comm_size(machine, &on_machine);
    if (on_machine == size) {
      std::int64_t* next_run = nullptr;
      MPI_Win_allocate_shared(rank == 0 ? static_cast<MPI_Aint>(sizeof(std::int64_t)) : 0,
                              sizeof(std::int64_t), MPI_INFO_NULL, machine, &next_run,
                              &next_run_window);
      MPI_Aint bytes = 0;
      int unit = 0;
      MPI_Win_shared_query(next_run_window, 0, &bytes, &unit, &next_run);
      if (rank == 0) std::atomic_ref<std::int64_t>(*next_run).store(0);
      MPI_Barrier(comm);
      range.walks.take = [next_run] {
        return std::atomic_ref<std::int64_t>(*next_run).fetch_add(1, std::memory_order_relaxed);
      };
    }
  }
  traffic.times.exchange += seconds_since(t_walks);
  range.walks.combine = [&](std::span<std::uint64_t> words) {
    Timed shared(traffic.times.exchange);
    constexpr std::size_t kStep = std::size_t{1} << 26;
    await_every(comm, traffic);
    for (std::size_t at = 0; at < words.size(); at += kStep)
      MPI_Allreduce(MPI_IN_PLACE, words.data() + at,
                    static_cast<int>(std::min(kStep, words.size() - at)), MPI_UINT64_T, MPI_BOR,
                    comm);
    traffic.bytes_sent += words.size() * sizeof(std::uint64_t);
  };
  settle(g, patterns, part, threads, &range);
  if (next_run_window != MPI_WIN_NULL) MPI_Win_free(&next_run_window);
  if (machine != MPI_COMM_NULL) MPI_Comm_free(&machine);
  std::vector<std::uint32_t>().swap(part.ghost_slot);
  std::vector<Count>().swap(part.ghosts);
}

namespace {

// The process that writes the distribution file of orbit k, of the first `writers` processes.
int writer_of(int k, int writers) { return k % writers; }

// One orbit's distribution: (value, occurrences) by increasing value.
using Distribution = std::vector<std::pair<Count, Count>>;

// The distribution of the values value(i) above zero for i in [0, count), each occurrence
// counted `weight` times: the values listed and sorted (`list` and `spare` are scratch).
template <typename Value>
Distribution distribution_of(std::int64_t count, Count weight, Value value,
                             std::vector<Count>& list, std::vector<Count>& spare) {
  list.clear();
  for (std::int64_t i = 0; i < count; ++i)
    if (const Count x = value(i); x > 0) list.push_back(x);
  sort_by_value(list, spare, [](Count x) { return x; });
  Distribution out;
  for (std::size_t i = 0; i < list.size();) {
    std::size_t j = i + 1;
    while (j < list.size() && list[j] == list[i]) ++j;
    out.emplace_back(list[i], static_cast<Count>(j - i) * weight);
    i = j;
  }
  return out;
}

// Sends each orbit's distribution to the process that writes its file (writer_of, of the first
// `writers`) and merges there, on `threads` workers, what every process found; the others end
// empty.
void spread_distributions(MPI_Comm comm, int rank, int size, int writers,
                          std::span<Distribution> dists, int threads, Traffic& traffic) {
  // To each process in turn: per orbit it writes, the orbit, its number of values, then the
  // (value, number) pairs.
  std::vector<int> send_count(static_cast<std::size_t>(size)),
      send_at(static_cast<std::size_t>(size), 0);
  std::vector<int> recv_count(static_cast<std::size_t>(size)),
      recv_at(static_cast<std::size_t>(size), 0);
  std::vector<Count> flat;
  for (int r = 0; r < size; ++r) {
    const auto q = static_cast<std::size_t>(r);
    send_at[q] = static_cast<int>(flat.size());
    for (std::size_t k = 0; k < dists.size() && r != rank; ++k) {
      if (writer_of(static_cast<int>(k), writers) != r) continue;
      flat.push_back(static_cast<Count>(k));
      flat.push_back(static_cast<Count>(dists[k].size()));
      for (const auto& [value, number] : dists[k]) {
        flat.push_back(value);
        flat.push_back(number);
      }
      Distribution().swap(dists[k]);
    }
    send_count[q] = static_cast<int>(flat.size()) - send_at[q];
  }
  await_every(comm, traffic);
  MPI_Alltoall(send_count.data(), 1, MPI_INT, recv_count.data(), 1, MPI_INT, comm);
  for (int r = 1; r < size; ++r)
    recv_at[static_cast<std::size_t>(r)] =
        recv_at[static_cast<std::size_t>(r - 1)] + recv_count[static_cast<std::size_t>(r - 1)];
  std::vector<Count> got(static_cast<std::size_t>(recv_at.back() + recv_count.back()));
  MPI_Alltoallv(flat.data(), send_count.data(), send_at.data(), MPI_INT64_T, got.data(),
                recv_count.data(), recv_at.data(), MPI_INT64_T, comm);
  traffic.bytes_sent += flat.size() * sizeof(Count);
  std::vector<Count>().swap(flat);
  // Where each orbit's pieces start in what came.
  std::vector<std::vector<std::size_t>> pieces(dists.size());
  for (std::size_t i = 0; i < got.size();) {
    pieces[static_cast<std::size_t>(got[i])].push_back(i + 2);
    i += 2 + 2 * static_cast<std::size_t>(got[i + 1]);
  }
  for_each_item(static_cast<std::int64_t>(dists.size()), threads, [&](std::int64_t item) {
    const auto k = static_cast<std::size_t>(item);
    if (pieces[k].empty()) return;
    Distribution all = std::move(dists[k]), spare;
    for (const std::size_t at : pieces[k])
      for (std::size_t j = 0; j < static_cast<std::size_t>(got[at - 1]); ++j)
        all.emplace_back(got[at + 2 * j], got[at + 2 * j + 1]);
    sort_by_value(all, spare, [](const std::pair<Count, Count>& e) { return e.first; });
    Distribution& out = dists[k];
    out.clear();
    for (const auto& [value, number] : all) {
      if (!out.empty() && out.back().first == value) {
        out.back().second += number;
      } else {
        out.emplace_back(value, number);
      }
    }
  });
}

// One process's part of a file whose parts follow each other in rank order, each written front
// to back before its place is known: rank 0's straight into the file (its part comes first),
// every other's into a temporary file in the same folder, removed from the folder as soon as it
// is made (nothing is left behind, whatever happens). `place` then puts each part at the offset
// an exclusive scan of the sizes gives, by a copy inside the kernel where it can.
class PartFile {
 public:
  // Every process opens `path`, which rank 0 has created; `exists` is false when it could not
  // be created (nothing is written then).
  PartFile(const std::string& path, bool exists, int rank) : path_(path), rank_(rank) {
    if (!exists) return;
    fd_ = ::open(path.c_str(), O_WRONLY);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    if (rank == 0) return;
    std::string name = path + ".XXXXXX";
    part_ = ::mkstemp(name.data());
    if (part_ < 0) {
      error_ = errno;
      return;
    }
    ::unlink(name.c_str());
  }
  ~PartFile() {
    if (part_ >= 0) ::close(part_);
    if (fd_ >= 0) ::close(fd_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Appends `text` to this process's part.
  void put(const std::string& text) {
    if (fd_ < 0 || error_ != 0) return;
    if (buffer_.empty() && text.size() >= kBufferBytes) return write(text);
    buffer_ += text;
    if (buffer_.size() >= kBufferBytes) flush();
  }

  // Called by every process once its part is complete.
  void place(MPI_Comm comm, Traffic& traffic) {
    flush();
    std::uint64_t mine = size_, before = 0;
    MPI_Exscan(&mine, &before, 1, MPI_UINT64_T, MPI_SUM, comm);
    traffic.bytes_sent += sizeof mine;
    if (rank_ == 0) before = 0;
    if (part_ >= 0 && error_ == 0) copy_to(before);
    if (part_ >= 0) ::close(part_);
    part_ = -1;
    if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
  }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  void flush() {
    write(buffer_);
    buffer_.clear();
  }
  void write(std::string_view text) {
    const int to = part_ >= 0 ? part_ : fd_;
    std::size_t done = 0;
    while (to >= 0 && error_ == 0 && done < text.size()) {
      const ssize_t put =
          ::pwrite(to, text.data() + done, text.size() - done, static_cast<off_t>(size_ + done));
      if (put < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      done += static_cast<std::size_t>(put);
    }
    size_ += done;
  }

  // The part, from the temporary file into its place at `at`.
  void copy_to(std::uint64_t at) {
    loff_t in = 0, out = static_cast<loff_t>(at);
    const auto size = static_cast<loff_t>(size_);
    while (in < size) {
      const ssize_t got =
          ::copy_file_range(part_, &in, fd_, &out, static_cast<std::size_t>(size - in), 0);
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        error_ = errno;
        return;
      }
      break;  // not to be copied so here: by reading and writing
    }
    std::vector<char> chunk(kBufferBytes);
    while (in < size) {
      const ssize_t got = ::pread(part_, chunk.data(), chunk.size(), in);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error_ = got < 0 ? errno : EIO;
        return;
      }
      for (ssize_t done = 0; done < got;) {
        const ssize_t put =
            ::pwrite(fd_, chunk.data() + done, static_cast<std::size_t>(got - done), out + done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
          error_ = errno;
          return;
        }
        done += put;
      }
      in += got;
      out += got;
    }
  }

  std::string path_;
  int rank_;
  int fd_ = -1;    // the file
  int part_ = -1;  // the temporary file of a process other than rank 0
  int error_ = 0;
  std::uint64_t size_ = 0;  // bytes of the part written so far
  std::string buffer_;
};

// Whether every process wrote `f` whole; when not, rank 0 reports the first failure.
bool written_whole(MPI_Comm comm, int rank, const PartFile& f, Traffic& traffic) {
  int mine = f.error(), first = 0;
  await_every(comm, traffic);
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MAX, comm);
  if (first == 0) return true;
  if (rank == 0) std::fprintf(stderr, "%s: %s\n", f.path().c_str(), std::strerror(first));
  return false;
}

// The texts of the distribution files this process writes (writer_of), formatted on `threads`
// workers, each with its sum of value x number; the distributions end empty.
std::vector<std::pair<std::string, Wide>> distribution_texts(std::span<Distribution> dists,
                                                             int rank, int writers, int threads) {
  std::vector<std::pair<std::string, Wide>> texts(dists.size());
  for_each_item(static_cast<std::int64_t>(dists.size()), threads, [&](std::int64_t item) {
    const auto k = static_cast<std::size_t>(item);
    if (writer_of(static_cast<int>(k), writers) != rank) return;
    texts[k].second = distribution_text(dists[k], texts[k].first);
    Distribution().swap(dists[k]);
  });
  return texts;
}

}  // namespace

int write_partitioned(MPI_Comm comm, const GraphStore& g, const FastGraph& fg,
                      const PatternTables& patterns, const Parts& parts, const FastStore& part,
                      const Options& options, int threads, Traffic& traffic) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  const auto me = static_cast<std::size_t>(rank);
  const NodeId first = parts.node_begin[me], last = parts.node_begin[me + 1];
  const std::string& stem = options.output;
  const bool to_stdout = stem == "-";
  const bool edges = !to_stdout && options.pairs != PairOutput::kNone;
  const bool all = !to_stdout && options.pairs == PairOutput::kAll;
  threads = std::max(1, threads);
  // The standard output is written by rank 0 alone; files are shared out.
  const int writers = to_stdout ? 1 : size;

  // Rank 0 writes the totals and creates the files every process writes into.
  enum { kNdump2, kEcounts, kNecounts, kOrbtallys, kShared };
  const char* const suffix[kShared] = {".ndump2", ".ecounts", ".necounts", ".orbtallys"};
  OutFile out;
  std::array<OutFile, kShared> shared;
  int created[kShared] = {0, 0, 0, 0};
  bool missing = false;
  if (rank == 0) {
    OutFile gr_freq, none;
    if (to_stdout) {
      out.attach(stdout, "-");
    } else if (!out.open(stem)) {
      fail_system(stem, errno);
    }
    const FastCounts totals(fg, part);
    write_totals(totals, out, none);
    if (!to_stdout) {
      out.close();
      auto open_or_report = [&](OutFile& f, const std::string& path) {
        if (f.open(path)) return true;
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
        missing = true;
        return false;
      };
      open_or_report(gr_freq, stem + ".gr_freq");
      for (int k = 0; k < kShared; ++k)
        if (k == kNdump2 || (k == kEcounts && edges) || all)
          created[k] = open_or_report(shared[static_cast<std::size_t>(k)], stem + suffix[k]);
      write_totals(totals, gr_freq, none);
      gr_freq.close();
    }
  }
  await_every(comm, traffic);
  MPI_Bcast(created, kShared, MPI_INT, 0, comm);

  // The node-orbit distributions, tallied by each process over its nodes.
  int failures = 0;
  {
    // Each orbit's values over this process's nodes, listed and sorted on a worker.
    std::array<Distribution, kNumNodeOrbits> dists;
    std::vector<std::array<std::vector<Count>, 2>> scratch(static_cast<std::size_t>(threads));
    for_each_block_of_worker(kNumNodeOrbits, 1, threads, [&](int id, std::int64_t j, std::int64_t) {
      auto& [list, spare] = scratch[static_cast<std::size_t>(id)];
      dists[static_cast<std::size_t>(j)] = distribution_of(
          last - first, 1,
          [&](std::int64_t i) {
            return part.node(first + static_cast<NodeId>(i), static_cast<int>(j));
          },
          list, spare);
    });
    scratch.clear();
    spread_distributions(comm, rank, size, writers, dists, threads, traffic);
    const auto texts = distribution_texts(dists, rank, writers, threads);
    for (int j = 0; j < kNumNodeOrbits; ++j) {
      if (writer_of(j, writers) != rank) continue;
      OutFile file;
      if (!to_stdout && !file.open(numbered_name(stem, "cl", j + 1)))
        fail_system(numbered_name(stem, "cl", j + 1), errno);
      const auto& [text, found] = texts[static_cast<std::size_t>(j)];
      (to_stdout ? out : file).put(text);
      const Wide expected = Wide{part.gcount[ntype2gtype[j]]} * klcount[j];
      if (expected != found) {
        std::fprintf(stderr, "Sanity failure at %d (%s): %s expected, found %s\n", j + 1, cnames[j],
                     wide_decimal(expected).c_str(), wide_decimal(found).c_str());
        ++failures;
      }
      if (!to_stdout) file.close();
    }
    if (rank == 0) {
      OutFile file;
      if (!to_stdout && !file.open(stem + ".cl_00_freq")) fail_system(stem + ".cl_00_freq", errno);
      OutFile& to = to_stdout ? out : file;
      std::map<int, Count> degrees;
      for (NodeId v = 0; v < g.num_nodes(); ++v) ++degrees[g.degree(v)];
      for (const auto& [degree, number] : degrees) {
        to.put_int(degree);
        to.put('\t');
        to.put_int(number);
        to.put('\n');
      }
      to.close();  // the standard output: flushed and checked
    }
  }

  // The per-node lines of this process's nodes.
  bool whole = true;
  if (!to_stdout) {
    PartFile f(stem + ".ndump2", created[kNdump2] != 0, rank);
    const NodeId nodes = last - first;
    const NodeId per_block = nodes_per_block(nodes, threads);
    ordered_blocks((nodes + per_block - 1) / per_block, threads,
                   [&](int, std::int64_t b, std::string& text) {
                     const NodeId begin = first + b * per_block;
                     const NodeId end = std::min<NodeId>(last, begin + per_block);
                     append_node_lines(text, g, begin, end,
                                       [&](int j, NodeId v) { return part.node(v, j); });
                   },
                   [&](const std::string& text) { f.put(text); });
    f.place(comm, traffic);
    whole = written_whole(comm, rank, f, traffic) && whole;
    if (rank == 0 && whole) shared[kNdump2].close();
  }

  // The distributions of the pair lines, orbit by orbit (edge orbits, then non-edge orbits).
  std::array<Distribution, kNumEdgeOrbits + kNumNonEdgeOrbits> dists;
  if (all && whole) {
    PairTallies tally;
    // Every pair: the lines of this process's nodes, counted and formatted node by node, each
    // file's part written front to back and then put in its place.
    std::array<std::unique_ptr<PartFile>, 3> files;
    for (int k = kEcounts; k < kShared; ++k)
      files[static_cast<std::size_t>(k - kEcounts)] =
          std::make_unique<PartFile>(stem + suffix[k], created[k] != 0, rank);
    stream_pair_lines(
        g, fg, patterns, part, threads, pair_memory_limit(), first, last,
        [&](const std::string& e, const std::string& ne, const std::string& both) {
          files[0]->put(e);
          files[1]->put(ne);
          files[2]->put(both);
        },
        tally);
    for_each_item(static_cast<std::int64_t>(tally.size()), threads, [&](std::int64_t k) {
      const auto q = static_cast<std::size_t>(k);
      dists[q] = tally[q].sorted();
      tally[q].clear();
    });
    for (auto& f : files) f->place(comm, traffic);
    for (auto& f : files) whole = written_whole(comm, rank, *f, traffic) && whole;
  } else if (edges && whole) {
    // Blocks of this process's nodes with about the same number of edges, eight per worker
    // (a hub's lines fill a block alone).
    std::int64_t weight = 0;
    for (NodeId u = first; u < last; ++u) weight += fg.degree(u) + 1;
    const std::int64_t per_block = std::max<std::int64_t>(weight / (8 * threads), 4096);
    std::vector<NodeId> starts{first};
    std::int64_t filled = 0;
    for (NodeId u = first; u < last; ++u) {
      filled += fg.degree(u) + 1;
      if (filled >= per_block && u + 1 < last) {
        starts.push_back(u + 1);
        filled = 0;
      }
    }
    starts.push_back(last);
    if (last == first) starts.assign(1, first);
    PartFile f(stem + ".ecounts", created[kEcounts] != 0, rank);
    ordered_blocks(
        static_cast<std::int64_t>(starts.size()) - 1, threads,
        [&](int, std::int64_t b, std::string& text) {
          for (NodeId u = starts[static_cast<std::size_t>(b)];
               u < starts[static_cast<std::size_t>(b) + 1]; ++u) {
            for (std::int64_t i = fg.offsets[u]; i < fg.offsets[u + 1]; ++i) {
              const NodeId x = fg.neighbors[i];
              if (x < u) continue;
              const Count* v = part.edge(fg.edge_of[i]);
              bool any = false;
              for (int k = 0; k < kNumEdgeOrbits && !any; ++k) any = v[k] != 0;
              if (!any) continue;
              append_joined_line(text, g, u, x, v);
            }
          }
        },
        [&](const std::string& text) { f.put(text); });
    f.place(comm, traffic);
    // Each orbit's values over this process's edges (each edge is two ordered pairs), listed
    // and sorted on a worker.
    std::vector<std::array<std::vector<Count>, 2>> scratch(static_cast<std::size_t>(threads));
    const auto rows = static_cast<std::int64_t>(part.ecount.size() / kNumEdgeOrbits);
    for_each_block_of_worker(kNumEdgeOrbits, 1, threads, [&](int id, std::int64_t k, std::int64_t) {
      auto& [list, spare] = scratch[static_cast<std::size_t>(id)];
      dists[static_cast<std::size_t>(k)] = distribution_of(
          rows, 2,
          [&](std::int64_t e) {
            return part
                .ecount[static_cast<std::size_t>(e) * kNumEdgeOrbits + static_cast<std::size_t>(k)];
          },
          list, spare);
    });
    whole = written_whole(comm, rank, f, traffic) && whole;
  }
  if (edges && whole) {
    if (rank == 0) {
      for (int k = kEcounts; k < kShared; ++k)
        if (k == kEcounts || all) shared[static_cast<std::size_t>(k)].close();
      OutFile e00;
      if (!e00.open(stem + ".e_00_freq")) fail_system(stem + ".e_00_freq", errno);
      e00.put("1 ");
      e00.put_int(g.declared_edges());
      e00.close();
    }
    const std::span<Distribution> spread(dists.data(), all ? dists.size() : kNumEdgeOrbits);
    spread_distributions(comm, rank, size, writers, spread, threads, traffic);
    const auto texts = distribution_texts(spread, rank, writers, threads);
    for (int k = 0; k < static_cast<int>(spread.size()); ++k) {
      if (writer_of(k, writers) != rank) continue;
      OutFile file;
      if (!file.open(numbered_name(stem, "e", k + 1)))
        fail_system(numbered_name(stem, "e", k + 1), errno);
      file.put(texts[static_cast<std::size_t>(k)].first);
      file.close();
    }
  }
  // A file written in part is removed (its OutFile on rank 0 is not closed); the status is rank
  // 0's.
  int status = !whole || failures > 0 || missing ? 1 : 0;
  await_every(comm, traffic);
  MPI_Allreduce(MPI_IN_PLACE, &status, 1, MPI_INT, MPI_MAX, comm);
  return status;
}

}  // namespace orbtally::mpi
