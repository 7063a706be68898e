// The count store of the fast engine. Counters hold true counts (every instance is met once),
// except the five-node ones of a node-and-edge run until `settle` (fast_engine.h) has divided
// their credits out. Node counters are node-major (72 per node); edge counters are one row of 68
// per undirected edge, indexed by the edge's number in `FastGraph`; non-edge counters live in a
// hash map keyed by the unordered pair, created on first touch and sorted only at output.
//
// A store covers whatever range of roots it was filled from; stores of disjoint root ranges
// add up with `merge`.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "base/types.h"
#include "counts/count_store.h"

namespace orbtally {

// Memory this process can still take without being killed: the smaller of the machine's
// available memory and the room under the memory limits of its control groups (v2 or v1).
std::uint64_t physical_memory_room();
// The smaller of that and the room under the process's address-space limit (RLIMIT_AS).
std::uint64_t available_memory();
// Memory the pair counters and the workers' state may take: three quarters of
// `available_memory`, or ORBTALLY_PAIR_MEMORY_MB megabytes when that variable is set.
std::uint64_t pair_memory_limit();

// Counters of unordered unjoined pairs {u, x}, u < x, with a cap on the memory they may take.
class NonEdgeCounts {
 public:
  static constexpr int kWidth = kNumNonEdgeOrbits;
  // Bytes one pair costs: its counters plus its share of the hash table.
  static constexpr std::uint64_t kBytesPerPair = kWidth * sizeof(Count) + 2 * 12;

  explicit NonEdgeCounts(std::uint64_t limit_bytes = ~std::uint64_t{0}) : limit_(limit_bytes) {}
  NonEdgeCounts(NonEdgeCounts&&) = default;
  NonEdgeCounts& operator=(NonEdgeCounts&&) = default;

  static std::uint64_t key(NodeId u, NodeId x) {
    if (u > x) std::swap(u, x);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(u)) << 32) |
           static_cast<std::uint32_t>(x);
  }

  // The counters of pair `k` (see `key`), all zero when first asked for. The pointer stays
  // valid for the store's lifetime. Throws RunError when the pair would pass the memory cap.
  Count* at(std::uint64_t k);

  std::size_t size() const { return size_; }
  std::uint64_t bytes() const;

  // (key, counters) of every pair, in increasing key: by smaller node, then by larger node.
  std::vector<std::pair<std::uint64_t, const Count*>> sorted() const;

  void merge(const NonEdgeCounts& other);
  // Forgets every pair and releases the memory they took.
  void clear();

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static constexpr int kBlockShift = 12;  // records per block: 4096
  Count* record(std::uint32_t i) const {
    return blocks_[i >> kBlockShift].get() + (i & ((1u << kBlockShift) - 1)) * kWidth;
  }
  void grow();
  [[noreturn]] void too_large() const;

  std::uint64_t limit_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> slots_;  // record number of each key
  std::uint64_t mask_ = 0;
  std::size_t size_ = 0;
  std::vector<std::unique_ptr<Count[]>> blocks_;
};

class CounterExchange;

// The node and edge orbits that a worker's small counters hold (see `FastStore::small`), each at
// its slot of a node's or an edge's row: a count that adds to few of the orbits keeps its copies,
// and the cache lines its adds touch, that much smaller.
struct CounterColumns {
  std::array<std::int8_t, kNumNodeOrbits> node_slot{};  // -1: not held
  std::array<std::int8_t, kNumEdgeOrbits> edge_slot{};
  std::array<std::int8_t, kNumNodeOrbits> node_orbit{};  // the orbit at each slot
  std::array<std::int8_t, kNumEdgeOrbits> edge_orbit{};
  int node_width = 0, edge_width = 0;  // slots in use

  // Every orbit, each at its own number.
  static CounterColumns every();
  // The orbits marked in `node` and `edge`, in increasing order.
  static CounterColumns of(const std::array<bool, kNumNodeOrbits>& node,
                           const std::array<bool, kNumEdgeOrbits>& edge);
  bool all() const { return node_width == kNumNodeOrbits && edge_width == kNumEdgeOrbits; }
};

// Where a store of `FastStore::small_part` sends the carries out of the shared low counters of
// other parts' counters, and the adds too large for them, one at a time: `at` numbers the node
// counters of the graph first (v * 72 + ntype), then its edge counters.
class AddSink {
 public:
  virtual void add(std::uint64_t at, Count h) = 0;

 protected:
  ~AddSink() = default;
};

class FastStore {
 public:
  // The counters' pages are taken on `threads` threads.
  FastStore(NodeId n, std::int64_t num_edges, PairKeep keep,
            std::uint64_t pair_limit_bytes = ~std::uint64_t{0}, int threads = 1);
  // Worker `id`'s store under `exchange`: it adds into the node and edge counters of the
  // exchange's total store (see CounterExchange); its graphlet totals and unjoined-pair counters
  // are its own, added into the total by `merge`.
  static FastStore worker(CounterExchange& exchange, int id, std::uint64_t pair_limit_bytes);
  // A worker's store of small counters over `total`: it keeps the low sixteen bits of each of
  // its node and edge counters and carries whole multiples of 65536 into `total` with an
  // atomic add when a counter passes one; `merge` into `total` adds the remainders. Two bytes
  // instead of eight for each counter held, in memory and in the cache lines an add touches;
  // the shared counters see one add per 65536 counted. The small counters hold the orbits of
  // `columns`; an add to another orbit goes to `total` at once, with an atomic add. They are made
  // (and zeroed) by the first add that needs them, on the thread that adds: a worker that adds
  // nothing there takes no memory for them.
  static FastStore small(FastStore& total, std::uint64_t pair_limit_bytes,
                         const CounterColumns& columns = CounterColumns::every());
  // A worker's store of small counters of `columns` over `part` (see `range`) for the adds to
  // the part's nodes and edges, as `small` is over a whole store. Its other adds, numbered over a
  // graph of `node_cells` node counters, go to `others`: sixteen-bit counters of `columns` of
  // every node and edge of the graph (node rows, then edge rows, as `small_counters` of
  // `small_over_part`) shared by the workers (added to atomically when `shared`), whose carries,
  // and adds too large for them, go to `sink`. `carry_all` ends it.
  static FastStore small_part(FastStore& part, std::uint64_t node_cells, std::uint16_t* others,
                              bool shared, AddSink& sink,
                              const CounterColumns& columns = CounterColumns::every());
  // A worker's store of small counters of `columns` over every node and edge of a graph of `n`
  // nodes and `m` edges, of which `part` (see `range`) holds a range: its adds are those of
  // `small`, but a carry out of a counter of the part goes into `part` (an atomic add), and one
  // out of another part's counter, or an add to another part's orbit outside the columns, to
  // `sink` (numbered as for small_part). `merge` into `part` adds the remainders of the part's
  // counters; the others are read through `small_counters`.
  static FastStore small_over_part(FastStore& part, NodeId n, std::int64_t m,
                                   const CounterColumns& columns, AddSink& sink);
  // The store of one part of a graph split by node range: the node counters of nodes
  // first..last-1 and the edge counters of edges first_edge..last_edge-1 (the edges whose
  // smaller end they are), read and settled by node and edge number through `node`, `edge`,
  // `node_row` and `edge_row`; nothing is counted into it directly. The node counters of other
  // nodes that the derivation reads come from `ghost_slot` and `ghosts`.
  static FastStore range(NodeId first, NodeId last, std::int64_t first_edge, std::int64_t last_edge,
                         PairKeep keep);
  FastStore(FastStore&&) = default;
  FastStore& operator=(FastStore&&) = default;

  // Adds h to counter `ntype` of node v, or to counter `etype` of edge e.
  void add_node(NodeId v, int ntype, Count h) {
    if (carry_to_ != nullptr) {
      // Outside the part's nodes only in a store of `small_part`, outside the columns only in
      // one of `small`.
      const int slot = columns_.node_slot[static_cast<std::size_t>(ntype)];
      if (slot >= 0) [[likely]] {
        const std::uint64_t i = static_cast<std::uint64_t>(v) * columns_.node_width +
                                static_cast<unsigned>(slot) - low_node_first_;
        if (i < node_cells_) [[likely]] {
          add_low(i, h);
          return;
        }
      }
      add_node_outside(v, ntype, h);
      return;
    }
    const std::size_t at = static_cast<std::size_t>(v) * kNumNodeOrbits + ntype;
    if (exchange_ != nullptr) [[unlikely]] {
      route(at, h);
    } else {
      ncount[at] += h;
    }
  }
  void add_edge(std::uint32_t e, int etype, Count h) {
    if (carry_to_ != nullptr) {
      const int slot = columns_.edge_slot[static_cast<std::size_t>(etype)];
      if (slot >= 0) [[likely]] {
        const std::uint64_t i = static_cast<std::uint64_t>(e) * columns_.edge_width +
                                static_cast<unsigned>(slot) - low_edge_first_;
        if (i < edge_cells_) [[likely]] {
          add_low(node_cells_ + i, h);
          return;
        }
      }
      add_edge_outside(e, etype, h);
      return;
    }
    const std::size_t at = static_cast<std::size_t>(e) * kNumEdgeOrbits + etype;
    if (exchange_ != nullptr) [[unlikely]] {
      route(node_cells_ + at, h);
    } else {
      ecount[at] += h;
    }
  }
  // Asks for the cache lines of node v's counters ahead of a run of adds to them.
  void prefetch_node(NodeId v) const {
    const std::size_t at = static_cast<std::size_t>(v) * kNumNodeOrbits;
    if (carry_to_ != nullptr) {
      // The node's row of small counters, laid out as in add_node.
      const auto width = static_cast<std::uint64_t>(columns_.node_width);
      const std::uint64_t i = static_cast<std::uint64_t>(v) * width - low_node_first_;
      if (i < node_cells_)
        for (std::uint64_t k = 0; k < width; k += 32) __builtin_prefetch(low_.data() + i + k, 1);
    } else if (exchange_ == nullptr) {
      for (std::size_t k = 0; k < kNumNodeOrbits; k += 8) __builtin_prefetch(&ncount[at + k], 1);
    }
  }
  // Asks for the cache lines of edge e's counters ahead of a run of adds to them.
  void prefetch_edge(std::uint32_t e) const {
    if (carry_to_ != nullptr) {
      // The edge's row of small counters, laid out as in add_edge.
      const auto width = static_cast<std::uint64_t>(columns_.edge_width);
      const std::uint64_t i = static_cast<std::uint64_t>(e) * width - low_edge_first_;
      if (i < edge_cells_)
        for (std::uint64_t k = 0; k < width; k += 32)
          __builtin_prefetch(low_.data() + node_cells_ + i + k, 1);
    } else if (exchange_ == nullptr) {
      const std::size_t at = static_cast<std::size_t>(e) * kNumEdgeOrbits;
      for (std::size_t k = 0; k < kNumEdgeOrbits; k += 8) __builtin_prefetch(&ecount[at + k], 1);
    }
  }
  // The row of edge e's small counters in a worker's store of small counters (slot s holding
  // orbit `small_columns().edge_orbit[s]`), for a run of adds to it through `add_small`; nullptr
  // where the adds to e go elsewhere (a store of full counters, an exchange, another part's edge).
  std::uint16_t* small_edge_row(std::uint32_t e) {
    if (carry_to_ == nullptr) return nullptr;
    const std::uint64_t i =
        static_cast<std::uint64_t>(e) * static_cast<std::uint64_t>(columns_.edge_width) -
        low_edge_first_;
    if (i < edge_cells_) [[likely]]
      return low_.data() + node_cells_ + i;
    return make_low() ? small_edge_row(e) : nullptr;
  }
  // The same for node v's row.
  std::uint16_t* small_node_row(NodeId v) {
    if (carry_to_ == nullptr) return nullptr;
    const std::uint64_t i =
        static_cast<std::uint64_t>(v) * static_cast<std::uint64_t>(columns_.node_width) -
        low_node_first_;
    if (i < node_cells_) [[likely]]
      return low_.data() + i;
    return make_low() ? small_node_row(v) : nullptr;
  }
  const CounterColumns& small_columns() const { return columns_; }
  // Adds h to the small counter at `counter`, in a row of `small_edge_row` or `small_node_row`.
  void add_small(std::uint16_t* counter, Count h) {
    const Count sum = Count{*counter} + h;
    if ((sum >> 16) != 0) [[unlikely]] {
      carry(static_cast<std::uint64_t>(counter - low_.data()), sum);
      return;
    }
    *counter = static_cast<std::uint16_t>(sum);
  }
  // The counters of this store's own node v and edge e; a node outside a part's range is
  // read from its ghost row.
  Count node(NodeId v, int ntype) const {
    const auto i = static_cast<std::size_t>(v - first_node);
    if (i < ncount.size() / kNumNodeOrbits) [[likely]]
      return ncount[i * kNumNodeOrbits + static_cast<std::size_t>(ntype)];
    return ghost(v, ntype);
  }
  const Count* edge(std::uint32_t e) const {
    return ecount.data() + static_cast<std::size_t>(e - first_edge) * kNumEdgeOrbits;
  }
  Count* node_row(NodeId v) {
    return ncount.data() + static_cast<std::size_t>(v - first_node) * kNumNodeOrbits;
  }
  Count* edge_row(std::uint32_t e) {
    return ecount.data() + static_cast<std::size_t>(e - first_edge) * kNumEdgeOrbits;
  }
  // A worker's store: applies the adds other workers have sent it.
  void receive();
  // A worker's store, once every worker has stopped: sends whatever it still holds.
  void send_all();
  // A worker's store of small counters: carries every remainder into its total with an atomic
  // add (other threads may still be adding there) and releases its small counters.
  void carry_all();

  // Adds the counters of a store of the same graph filled from other roots.
  void merge(const FastStore& other);
  // The two halves of `merge`, so that several stores can be added in at once by ranges of
  // counters: the node and edge counters numbered [begin, end) (node counters first, then edge
  // counters; `counter_cells` of them), and the graphlet totals and unjoined pairs.
  void merge_counters(const FastStore& other, std::uint64_t begin, std::uint64_t end);
  void merge_totals(const FastStore& other);
  std::uint64_t counter_cells() const { return ncount.size() + ecount.size(); }
  // The small counters of a worker's store of `small` or `small_over_part`: node rows of the
  // columns' node_width counters for every node, then edge rows of their edge_width for every
  // edge (empty in a store of `small` before its first add).
  std::span<const std::uint16_t> small_counters() const { return low_; }
  // Whether an add goes into this store's own counters: neither into a worker's small counters
  // nor through an exchange.
  bool adds_in_place() const { return carry_to_ == nullptr && exchange_ == nullptr; }
  // The memory of the node and edge counters (and of the small counters of a worker's store),
  // for give_back_pages; each region is released with the store.
  std::vector<std::pair<void*, std::size_t>> counter_memory();

  // Rearranges the edge counters of edges [first, last) by orbit, for a reader of one orbit at a
  // time once their rows are no longer read: afterwards the counts of orbit k on those edges
  // follow one another from edge_orbit_run(first, last, k), and edge_row no longer reads them.
  // `scratch` is room for the rows, kept for the next call.
  void edges_by_orbit(std::int64_t first, std::int64_t last, std::vector<Count>& scratch);
  const Count* edge_orbit_run(std::int64_t first, std::int64_t last, int k) const {
    return ecount.data() + static_cast<std::size_t>(first - first_edge) * kNumEdgeOrbits +
           static_cast<std::size_t>(k) * static_cast<std::size_t>(last - first);
  }

  PairKeep keep;
  // Five-node counters hold credits, not yet divided by `settle` (fast_engine.h).
  bool credits = false;
  // Bound on the bit rows of the node-and-edge counting under one root: bits of a row (at most
  // 4096) and words of all rows. Lower ones leave more of the work to the list walks.
  std::uint32_t row_bits = 4096;
  std::size_t row_words = std::size_t{1} << 18;
  // Bound on the edges whose credits the node-and-edge counting gathers under one root before it
  // adds them here (the fourth members' edges to position 2, when edge counters are kept).
  std::size_t gathered_edges = 16384;
  std::array<Count, kNumGraphlets> gcount{};
  std::vector<Count> ncount;  // [v * 72 + ntype]
  std::vector<Count> ecount;  // [edge * 68 + etype]; empty when no pair counter is kept
  NonEdgeCounts necount;      // empty unless every pair counter is kept

  // A part of a graph split by node range (see `range`): its first node and first edge.
  NodeId first_node = 0;
  std::int64_t first_edge = 0;
  // The node orbits read from other parts' nodes: those of the four-node graphlets.
  static constexpr int kFirstGhostOrbit = 3, kGhostOrbits = 11;
  static constexpr std::uint32_t kNoGhost = ~std::uint32_t{0};
  std::vector<std::uint32_t> ghost_slot;  // by node: its row of `ghosts`, or kNoGhost
  std::vector<Count> ghosts;              // kGhostOrbits counters per row

 private:
  friend class CounterExchange;
  struct Add {
    std::uint64_t at;  // node counters first, then edge counters
    Count h;
  };
  // kBatchAdds adds, the first `count` of them in use.
  struct Batch {
    std::unique_ptr<Add[]> adds;
    std::uint32_t count = 0;
  };
  FastStore(PairKeep k, std::uint64_t pair_limit_bytes) : keep(k), necount(pair_limit_bytes) {}
  Count ghost(NodeId v, int ntype) const;
  static constexpr std::uint32_t kBatchAdds = 4096;  // adds sent to another worker at once
  // Out of line, so that the adds of a store of its own stay small where they are inlined.
  [[gnu::noinline]] void route(std::uint64_t at, Count h);
  void add_low(std::uint64_t at, Count h) {
    const Count sum = Count{low_[at]} + h;
    if ((sum >> 16) != 0) [[unlikely]] {
      carry(at, sum);
      return;
    }
    low_[at] = static_cast<std::uint16_t>(sum);
  }
  [[gnu::noinline]] void carry(std::uint64_t at, Count sum);
  // Whether this is a store of `small_over_part`; its small counter `at` in the numbering of
  // `sink_`; and, in a store over a part, an add to the counter numbered so, into the part or to
  // the sink.
  bool over_part() const { return over_part_; }
  std::uint64_t sink_index(std::uint64_t at) const;
  void add_to_part(std::uint64_t at, Count h);
  // The counter of the total that small counter `at` carries into.
  Count& carried_into(std::uint64_t at) const;
  // The adds that miss the small counters: to another part's counters, or to an orbit they do
  // not hold.
  [[gnu::noinline]] void add_node_outside(NodeId v, int ntype, Count h);
  [[gnu::noinline]] void add_edge_outside(std::uint32_t e, int etype, Count h);
  // Makes the small counters of a store of `small` that has none yet; false when it has them.
  bool make_low();
  // Adds h to shared low counter `i`, counter `at` in the numbering of the sink.
  void add_other(std::uint64_t i, std::uint64_t at, Count h) {
    if (h >= 0 && h < 0x8000) [[likely]] {
      std::uint16_t& c = others_[i];
      const auto add = static_cast<std::uint16_t>(h);
      const unsigned old = others_shared_ ? std::atomic_ref<std::uint16_t>(c).fetch_add(
                                                add, std::memory_order_relaxed)
                                          : std::exchange(c, static_cast<std::uint16_t>(c + add));
      if (old + static_cast<unsigned>(h) < 0x10000) [[likely]]
        return;
      h = 0x10000;
    }
    sink_->add(at, h);
  }
  void send(int to);

  // Adds go to small counters carrying into `carry_to_` when it is set (those outside a part to
  // the shared low counters `others_`, carrying into `sink_`), through `route` to a counter
  // exchange when `exchange_` is set, else to this store's own counters.
  CounterExchange* exchange_ = nullptr;
  FastStore* carry_to_ = nullptr;
  AddSink* sink_ = nullptr;
  std::vector<std::uint16_t> low_;  // small counters: node counters, then edge counters
  CounterColumns columns_ = CounterColumns::every();  // the orbits of the small counters' rows
  int id_ = 0;
  // Where the edge counters start: in the shared numbering, or among the small counters.
  std::size_t node_cells_ = 0;
  // Small counters over a part: the first node and edge counters they cover, the number of
  // edge counters, and the node counters of the whole graph in the numbering of `sink_`.
  std::uint64_t low_node_first_ = 0, low_edge_first_ = 0, edge_cells_ = 0;
  std::uint64_t sink_node_cells_ = 0;
  std::uint64_t others_node_cells_ = 0;  // node counters of the shared low counters
  // A store of `small` before its first add: the node and edge counters its small counters
  // will hold (node_cells_ and edge_cells_ are zero until then, which sends every add outside).
  std::uint64_t later_node_cells_ = 0, later_edge_cells_ = 0;
  bool low_later_ = false;
  std::uint16_t* others_ = nullptr;
  bool others_shared_ = false;
  bool over_part_ = false;                    // a store of `small_over_part`
  std::vector<Batch> outbox_;                 // adds waiting for each worker's counters
  std::vector<Batch> spare_;                  // empty batches to reuse
  std::uint32_t until_receive_ = kBatchAdds;  // adds before the mailbox is looked at again
};

// The node and edge counters of one store, split among workers that add to them at once.
// Worker i owns a contiguous range of the counters (node counters, then edge counters, in
// blocks of 2^block_shift_) and is the only one to write it: its adds to its own range go
// straight in, its adds to another worker's range are collected and sent in batches, which the
// owner applies when it next receives. No counter line moves between cores, no atomic instruction
// is needed per add, and the counters are held once whatever the number of workers.
class CounterExchange {
 public:
  CounterExchange(FastStore& total, int workers);
  // Once every worker has stopped and sent what it held: applies every batch still waiting.
  void finish();

 private:
  friend class FastStore;
  struct Mailbox {
    std::mutex lock;
    std::vector<FastStore::Batch> batches;
    std::atomic<std::uint32_t> waiting{0};  // batches.size(), read without the lock
  };
  static constexpr int kMaxBlocks = 1 << 16;

  int owner(std::uint64_t at) const { return owner_[at >> block_shift_]; }
  void apply(const FastStore::Add& a) {
    (a.at < node_cells_ ? total_->ncount[a.at] : total_->ecount[a.at - node_cells_]) += a.h;
  }

  FastStore* total_;
  int workers_;
  std::size_t node_cells_;
  int block_shift_ = 3;  // at least a 64-byte line per block
  std::vector<std::uint16_t> owner_;
  std::unique_ptr<Mailbox[]> mail_;
};

}  // namespace orbtally
