/*
 * Holds the counters of a counting run, adds up what several workers counted, and works out how
 * much memory the pair counters may take. An add ends in one of three places: the store's own
 * arrays, a worker's sixteen-bit counters that pass whole multiples of 65536 on to a larger store,
 * or, through an exchange, the one worker that owns the counter. Counters of unjoined pairs sit in
 * a capped hash table beside these. Small counters are right only once their remainders are in, by
 * `merge` or `carry_all`. Under an exchange the workers stop first, then comes `send_all` on each,
 * then `finish`, then `merge` for the totals and pairs.
 */
#include "engine/fast_store.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/errors.h"
#include "parallel/first_touch.h"

namespace orbtally {

namespace {

// The largest value there is, so that std::min with a real limit yields the limit and "no limit"
// needs no case of its own.
constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

// The first number in a file, or kNoLimit when there is none ("max", no such file).
std::uint64_t read_number(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t value = 0;
  if (!(in >> value)) return kNoLimit;
  return value;
}

// The room left under the memory limits of this process's control groups and all their
// ancestors (cgroup v2 "memory.max" less "memory.current", v1 "memory.limit_in_bytes" less
// "memory.usage_in_bytes").
std::uint64_t cgroup_room() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  std::uint64_t room = kNoLimit;
  while (std::getline(groups, line)) {
    // A line reads id:controllers:path. For "0::/a/b" the colons are at 1 and 2, so the
    // controllers are empty and the path is "/a/b", which marks a v2 group.
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string root, limit, usage;
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      root = "/sys/fs/cgroup";
      limit = "/memory.max";
      usage = "/memory.current";
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      root = "/sys/fs/cgroup/memory";
      limit = "/memory.limit_in_bytes";
      usage = "/memory.usage_in_bytes";
    } else {
      continue;
    }
    std::string dir = root + line.substr(second + 1);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Climbs from the group's own directory to the root, since a limit on an ancestor binds too:
    // root/a/b, then root/a, then root. The trailing slashes had to go first, so that a path of
    // "/" gives the root itself and is read once.
    for (;;) {
      const std::uint64_t max = read_number(dir + limit);
      if (max != kNoLimit) {
        const std::uint64_t used = read_number(dir + usage);
        // When the usage can't be read, the whole limit counts as room. Usage above the limit
        // gives 0, where the unsigned difference would wrap to a huge number.
        room = std::min(room, used == kNoLimit ? max : max > used ? max - used : 0);
      }
      if (dir.size() <= root.size()) break;
      dir.erase(dir.rfind('/'));
    }
  }
  return room;
}

// The room left under the address-space limit, or kNoLimit.
std::uint64_t address_space_room() {
  // The first number of statm is the size of the address space in pages, the quantity RLIMIT_AS
  // bounds. If it can't be read, `pages` is 0 and the full limit is returned.
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoLimit;
  std::uint64_t pages = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages;
  const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

}  // namespace

// Takes the kernel's own estimate, given in units of 1024 bytes, and lowers it to what the control
// groups leave. Without a MemAvailable line only the groups count, and the result may be kNoLimit.
std::uint64_t physical_memory_room() {
  std::uint64_t room = kNoLimit;
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  std::uint64_t kb = 0;
  std::string unit;
  while (meminfo >> name >> kb >> unit) {
    if (name == "MemAvailable:") {
      room = kb * 1024;
      break;
    }
  }
  return std::min(room, cgroup_room());
}

std::uint64_t available_memory() { return std::min(physical_memory_room(), address_space_room()); }

std::uint64_t pair_memory_limit() {
  // The shift by 20 turns megabytes into bytes. Text that doesn't start with a number reads as 0,
  // a cap that the first pair already passes.
  if (const char* mb = std::getenv("ORBTALLY_PAIR_MEMORY_MB")) {
    return std::strtoull(mb, nullptr, 10) << 20;
  }
  const std::uint64_t room = available_memory();
  // kNoLimit is handed on whole, because three quarters of it would look like a real cap. Dividing
  // before multiplying keeps the product from overflowing.
  return room == kNoLimit ? room : room / 4 * 3;
}

std::uint64_t NonEdgeCounts::bytes() const {
  // Counts what is allocated, not what is used: 12 bytes for each place of the table, taken or
  // not, and whole blocks of 4096 records.
  return keys_.size() * (sizeof(std::uint64_t) + sizeof(std::uint32_t)) +
         blocks_.size() * (std::uint64_t{1} << kBlockShift) * kWidth * sizeof(Count);
}

void NonEdgeCounts::too_large() const {
  char text[512];
  std::snprintf(text, sizeof text,
                "\nERROR: the counters of non-adjacent pairs need more memory than is available "
                "(%zu pairs so far, %" PRIu64
                " MB cap). Rerun with --pairs=edges (edge orbits "
                "only) or --pairs=none (node orbits only).\n",
                size_, limit_ >> 20);
  throw RunError(text, 1);
}

// Doubles the table and puts each key in again, as its place depends on the mask. The capacity
// starts at 1024 and stays a power of two, which `& mask` relies on. Only record numbers move, not
// the records, so pointers that `at` gave out stay good.
void NonEdgeCounts::grow() {
  const std::uint64_t capacity = keys_.empty() ? 1024 : keys_.size() * 2;
  std::vector<std::uint64_t> keys(capacity, kEmpty);
  std::vector<std::uint32_t> slots(capacity);
  const std::uint64_t mask = capacity - 1;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == kEmpty) continue;
    // The keys are distinct already, so the probe looks for a free place and compares nothing.
    std::uint64_t j = mix_key(keys_[i]) & mask;
    while (keys[j] != kEmpty) j = (j + 1) & mask;
    keys[j] = keys_[i];
    slots[j] = slots_[i];
  }
  keys_.swap(keys);
  slots_.swap(slots);
  mask_ = mask;
}

Count* NonEdgeCounts::at(std::uint64_t k) {
  if (!keys_.empty()) {
    // Linear probing from the key's hashed place. It ends because the table is kept at most half
    // full, so an empty place is always met; keys are not removed one by one, so an empty place
    // proves the key absent.
    for (std::uint64_t i = mix_key(k) & mask_;; i = (i + 1) & mask_) {
      if (keys_[i] == k) return record(slots_[i]);
      if (keys_[i] == kEmpty) break;
    }
  }
  // Keeps the table at most half full after the new pair. With 1024 places the 512th pair still
  // fits (2 * 512 = 1024), and the 513th doubles the table. An empty table has size 0 and so grows
  // on the first pair. The cap is tested before the memory is taken.
  if (2 * (size_ + 1) > keys_.size()) {
    if ((size_ + 1) * kBytesPerPair > limit_) too_large();
    grow();
  }
  // True when the blocks are full: with 4096 pairs and one block, 4096 >> 12 is 1. The records are
  // added in blocks, so those already handed out don't move. The `()` after the array zeroes the
  // new counters.
  if ((size_ >> kBlockShift) == blocks_.size()) {
    if (bytes() + (std::uint64_t{1} << kBlockShift) * kWidth * sizeof(Count) > limit_) too_large();
    blocks_.emplace_back(new Count[(std::size_t{1} << kBlockShift) * kWidth]());
  }
  // Probes afresh, since `grow` may have changed the mask and moved the keys since the search
  // above.
  std::uint64_t i = mix_key(k) & mask_;
  while (keys_[i] != kEmpty) i = (i + 1) & mask_;
  keys_[i] = k;
  // Records are numbered in order of creation, so the number gives the block and the place in it:
  // record 5000 is number 904 of block 1.
  const auto r = static_cast<std::uint32_t>(size_++);
  slots_[i] = r;
  return record(r);
}

// The table is in hash order, hence the sort. The pointers lead into this store's blocks and die
// with them, on `clear` or destruction.
std::vector<std::pair<std::uint64_t, const Count*>> NonEdgeCounts::sorted() const {
  std::vector<std::pair<std::uint64_t, const Count*>> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] != kEmpty) out.emplace_back(keys_[i], record(slots_[i]));
  std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  return out;
}

void NonEdgeCounts::merge(const NonEdgeCounts& other) {
  // In key order, so that pairs new to this store get their records in the order the writers
  // read them.
  for (const auto& [key, from] : other.sorted()) {
    // Makes the pair with zero counters if it is new here. It may throw at this store's cap, with
    // the earlier pairs added already.
    Count* to = at(key);
    for (int y = 0; y < kWidth; ++y) to[y] += from[y];
  }
}

// Swapping with an empty temporary frees the memory, which vector::clear would keep. With the size
// and mask back at 0 the store takes pairs again, under the same cap.
void NonEdgeCounts::clear() {
  std::vector<std::uint64_t>().swap(keys_);
  std::vector<std::uint32_t>().swap(slots_);
  std::vector<std::unique_ptr<Count[]>>().swap(blocks_);
  mask_ = 0;
  size_ = 0;
}

// `ecount` stays empty when no pair counters are kept, and later code takes the number of edge
// counters from its size.
FastStore::FastStore(NodeId n, std::int64_t num_edges, PairKeep k, std::uint64_t pair_limit_bytes,
                     int threads)
    : keep(k), necount(pair_limit_bytes) {
  assign_zeros(ncount, static_cast<std::size_t>(n) * kNumNodeOrbits, threads);
  if (keep != PairKeep::kNone)
    assign_zeros(ecount, static_cast<std::size_t>(num_edges) * kNumEdgeOrbits, threads);
}

// Cuts the counters into blocks and gives each worker a run of them. The clamp keeps worker
// numbers within the sixteen bits of `owner_`. Worker stores keep a pointer to this object, so it
// must stay where it is while they are in use.
CounterExchange::CounterExchange(FastStore& total, int workers)
    : total_(&total),
      workers_(std::clamp(workers, 1, 65535)),
      node_cells_(total.ncount.size()),
      mail_(std::make_unique<Mailbox[]>(static_cast<std::size_t>(workers_))) {
  // Blocks double in size until the table of owners is short enough. A million counters give
  // 125000 blocks of 8, too many, then 62500 of 16; the one added below covers a last block that
  // is only partly filled.
  const std::uint64_t cells = total.ncount.size() + total.ecount.size();
  while ((cells >> block_shift_) >= static_cast<std::uint64_t>(kMaxBlocks)) ++block_shift_;
  const std::uint64_t blocks = (cells >> block_shift_) + 1;
  owner_.resize(blocks);
  // The quotient does not fall as b grows, so each range is contiguous. Ten blocks among four
  // workers go to 0 0 0 1 1 2 2 2 3 3.
  for (std::uint64_t b = 0; b < blocks; ++b)
    owner_[b] = static_cast<std::uint16_t>(b * static_cast<std::uint64_t>(workers_) / blocks);
}

// Applies the batches on the calling thread without taking the locks, which is right only while no
// worker is sending or receiving.
void CounterExchange::finish() {
  for (int w = 0; w < workers_; ++w) {
    Mailbox& mail = mail_[static_cast<std::size_t>(w)];
    for (const auto& batch : mail.batches)
      for (std::uint32_t i = 0; i < batch.count; ++i) apply(batch.adds[i]);
    mail.batches.clear();
    mail.waiting.store(0, std::memory_order_relaxed);
  }
}

// The store's own `ncount` and `ecount` stay empty. `node_cells_` is copied from the exchange
// because `add_edge` needs it to number edge counters after the node counters.
FastStore FastStore::worker(CounterExchange& exchange, int id, std::uint64_t pair_limit_bytes) {
  FastStore s(exchange.total_->keep, pair_limit_bytes);
  s.exchange_ = &exchange;
  s.id_ = id;
  s.node_cells_ = exchange.node_cells_;
  s.outbox_.resize(static_cast<std::size_t>(exchange.workers_));
  for (auto& box : s.outbox_) box.adds.reset(new Add[kBatchAdds]);
  return s;
}

// With every orbit marked, slot and orbit numbers agree, so `all` holds and the code that maps
// between them can be passed over.
CounterColumns CounterColumns::every() {
  std::array<bool, kNumNodeOrbits> node;
  std::array<bool, kNumEdgeOrbits> edge;
  node.fill(true);
  edge.fill(true);
  return of(node, edge);
}

// Builds the maps both ways. Marking node orbits 2 and 5 gives slots 0 and 1, -1 for the rest,
// `node_orbit` starting 2, 5 and a width of 2.
CounterColumns CounterColumns::of(const std::array<bool, kNumNodeOrbits>& node,
                                  const std::array<bool, kNumEdgeOrbits>& edge) {
  CounterColumns c;
  for (int j = 0; j < kNumNodeOrbits; ++j) {
    // Must read the width before the next line raises it: the slot is the number of orbits taken
    // so far.
    c.node_slot[j] = static_cast<std::int8_t>(node[j] ? c.node_width : -1);
    if (node[j]) c.node_orbit[c.node_width++] = static_cast<std::int8_t>(j);
  }
  for (int y = 0; y < kNumEdgeOrbits; ++y) {
    c.edge_slot[y] = static_cast<std::int8_t>(edge[y] ? c.edge_width : -1);
    if (edge[y]) c.edge_orbit[c.edge_width++] = static_cast<std::int8_t>(y);
  }
  return c;
}

// Notes only the sizes to come. While the cell counts are zero, the range test in `add_node` and
// `add_edge` fails, and the first add falls through to `make_low`. `total` is held by address and
// must outlive the store unmoved.
FastStore FastStore::small(FastStore& total, std::uint64_t pair_limit_bytes,
                           const CounterColumns& columns) {
  FastStore s(total.keep, pair_limit_bytes);
  s.carry_to_ = &total;
  s.columns_ = columns;
  s.later_node_cells_ =
      total.ncount.size() / kNumNodeOrbits * static_cast<std::uint64_t>(columns.node_width);
  s.later_edge_cells_ =
      total.ecount.size() / kNumEdgeOrbits * static_cast<std::uint64_t>(columns.edge_width);
  s.low_later_ = true;
  return s;
}

// True tells the caller to repeat its add, which now finds the counters. The flag is cleared
// first, so that can happen once only; the other kinds of store don't set it and get false.
bool FastStore::make_low() {
  if (!low_later_) return false;
  low_later_ = false;
  node_cells_ = later_node_cells_;
  edge_cells_ = later_edge_cells_;
  low_.assign(node_cells_ + edge_cells_, 0);
  return true;
}

FastStore FastStore::small_part(FastStore& part, std::uint64_t node_cells, std::uint16_t* others,
                                bool shared, AddSink& sink, const CounterColumns& columns) {
  FastStore s(part.keep, ~std::uint64_t{0});
  s.carry_to_ = &part;
  s.sink_ = &sink;
  s.others_ = others;
  s.others_shared_ = shared;
  s.columns_ = columns;
  const auto nw = static_cast<std::uint64_t>(columns.node_width);
  const auto ew = static_cast<std::uint64_t>(columns.edge_width);
  s.node_cells_ = part.ncount.size() / kNumNodeOrbits * nw;
  s.edge_cells_ = part.ecount.size() / kNumEdgeOrbits * ew;
  // The first counters covered are subtracted in unsigned arithmetic. A node before the part wraps
  // to a huge index and fails the same `i < node_cells_` test as a node after it.
  s.low_node_first_ = static_cast<std::uint64_t>(part.first_node) * nw;
  s.low_edge_first_ = static_cast<std::uint64_t>(part.first_edge) * ew;
  s.sink_node_cells_ = node_cells;
  // `node_cells` counts full rows of 72; the shared counters have rows of `nw`, so their edge rows
  // start earlier.
  s.others_node_cells_ = node_cells / kNumNodeOrbits * nw;
  s.low_.assign(s.node_cells_ + s.edge_cells_, 0);
  return s;
}

FastStore FastStore::small_over_part(FastStore& part, NodeId n, std::int64_t m,
                                     const CounterColumns& columns, AddSink& sink) {
  FastStore s(part.keep, ~std::uint64_t{0});
  s.carry_to_ = &part;
  s.sink_ = &sink;
  s.over_part_ = true;
  s.columns_ = columns;
  // `low_node_first_` and `low_edge_first_` stay 0, as the small counters cover the whole graph.
  // Whether a carry belongs to the part is settled later, in `add_to_part`.
  s.sink_node_cells_ = static_cast<std::uint64_t>(n) * kNumNodeOrbits;
  s.node_cells_ = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(columns.node_width);
  s.edge_cells_ = part.keep == PairKeep::kNone ? 0
                                               : static_cast<std::uint64_t>(m) *
                                                     static_cast<std::uint64_t>(columns.edge_width);
  s.low_.assign(s.node_cells_ + s.edge_cells_, 0);
  return s;
}

// The arrays hold only the range, so an index into them is taken from `first_node` or
// `first_edge`, as `node_row` and `edge_row` do.
FastStore FastStore::range(NodeId first, NodeId last, std::int64_t first_edge,
                           std::int64_t last_edge, PairKeep keep) {
  FastStore s(keep, ~std::uint64_t{0});
  s.first_node = first;
  s.first_edge = first_edge;
  s.ncount.assign(static_cast<std::size_t>(last - first) * kNumNodeOrbits, 0);
  if (keep != PairKeep::kNone)
    s.ecount.assign(static_cast<std::size_t>(last_edge - first_edge) * kNumEdgeOrbits, 0);
  return s;
}

// `node` comes here for a node outside the range. Only orbits 3 to 13 have ghost counters, at
// columns 0 to 10, and the node must have been given a row.
Count FastStore::ghost(NodeId v, int ntype) const {
  const int k = ntype - kFirstGhostOrbit;
  ORBTALLY_CHECK(static_cast<std::size_t>(v) < ghost_slot.size() && k >= 0 && k < kGhostOrbits);
  const std::uint32_t slot = ghost_slot[static_cast<std::size_t>(v)];
  ORBTALLY_CHECK(slot != kNoGhost);
  // The row number is widened before the product, which could overflow 32 bits.
  return ghosts[std::size_t{slot} * kGhostOrbits + static_cast<std::size_t>(k)];
}

// Turns a small counter's number into its full counter. With orbits 2 and 5 held, number 7 is row
// 3, slot 1, and so full counter 3 * 72 + 5 = 221. The width can't be 0 in the divisions, since
// there would be no such counter.
Count& FastStore::carried_into(std::uint64_t at) const {
  if (columns_.all())
    return at < node_cells_ ? carry_to_->ncount[at] : carry_to_->ecount[at - node_cells_];
  if (at < node_cells_) {
    const auto width = static_cast<std::uint64_t>(columns_.node_width);
    return carry_to_->ncount[at / width * kNumNodeOrbits +
                             static_cast<std::uint64_t>(columns_.node_orbit[at % width])];
  }
  at -= node_cells_;
  const auto width = static_cast<std::uint64_t>(columns_.edge_width);
  return carry_to_->ecount[at / width * kNumEdgeOrbits +
                           static_cast<std::uint64_t>(columns_.edge_orbit[at % width])];
}

// Splits a sum that no longer fits: 70000 leaves 4464 here and sends 65536 on. The small counter
// has one writer and takes a plain store; the full one is shared by workers and needs the atomic
// add.
void FastStore::carry(std::uint64_t at, Count sum) {
  low_[at] = static_cast<std::uint16_t>(sum & 0xffff);
  // Over a part the full counter may belong to another part, so there may be no reference to add
  // to, only a number to pass on.
  if (over_part()) return add_to_part(sink_index(at), sum & ~Count{0xffff});
  std::atomic_ref<Count>(carried_into(at))
      .fetch_add(sum & ~Count{0xffff}, std::memory_order_relaxed);
}

// Same mapping as `carried_into`, but numbered over the whole graph, with the edge counters after
// `sink_node_cells_` node counters.
std::uint64_t FastStore::sink_index(std::uint64_t at) const {
  if (at < node_cells_) {
    const auto width = static_cast<std::uint64_t>(columns_.node_width);
    return at / width * kNumNodeOrbits +
           static_cast<std::uint64_t>(columns_.node_orbit[at % width]);
  }
  at -= node_cells_;
  const auto width = static_cast<std::uint64_t>(columns_.edge_width);
  return sink_node_cells_ + at / width * kNumEdgeOrbits +
         static_cast<std::uint64_t>(columns_.edge_orbit[at % width]);
}

void FastStore::add_to_part(std::uint64_t at, Count h) {
  const FastStore& part = *carry_to_;
  // A counter before the part's first one wraps to a huge number, so one comparison tests both
  // ends. For a part starting at node 100, the last counter of node 99 is 7199, and 7199 - 7200
  // wraps. Edge counters fail too, as they are numbered after the graph's last node.
  const std::uint64_t node_at = at - static_cast<std::uint64_t>(part.first_node) * kNumNodeOrbits;
  if (node_at < part.ncount.size()) {
    std::atomic_ref<Count>(carry_to_->ncount[node_at]).fetch_add(h, std::memory_order_relaxed);
    return;
  }
  const std::uint64_t edge_at =
      at - sink_node_cells_ - static_cast<std::uint64_t>(part.first_edge) * kNumEdgeOrbits;
  if (at >= sink_node_cells_ && edge_at < part.ecount.size()) {
    std::atomic_ref<Count>(carry_to_->ecount[edge_at]).fetch_add(h, std::memory_order_relaxed);
    return;
  }
  sink_->add(at, h);
}

void FastStore::add_node_outside(NodeId v, int ntype, Count h) {
  // The repeated add may come back here, for an orbit not held, but then `make_low` returns false
  // and the add goes on below.
  if (make_low()) return add_node(v, ntype, h);
  const std::size_t at = static_cast<std::size_t>(v) * kNumNodeOrbits + ntype;
  const int slot = columns_.node_slot[static_cast<std::size_t>(ntype)];
  // A store over a part (of `small_part` or `small_over_part`) adds an orbit outside its columns
  // into the part or sends it on; one of `small`, over a whole graph, into its total.
  if (over_part() || (sink_ != nullptr && slot < 0)) return add_to_part(at, h);
  if (slot < 0) {
    std::atomic_ref<Count>(carry_to_->ncount[at]).fetch_add(h, std::memory_order_relaxed);
    return;
  }
  // Left for a store of `small_part` whose orbit is held but whose node lies in another part. The
  // two numbers name the same counter, by narrow rows for the shared counters and by full rows for
  // the sink.
  add_other(static_cast<std::uint64_t>(v) * static_cast<std::uint64_t>(columns_.node_width) +
                static_cast<unsigned>(slot),
            at, h);
}

void FastStore::add_edge_outside(std::uint32_t e, int etype, Count h) {
  if (make_low()) return add_edge(e, etype, h);
  const std::size_t at = static_cast<std::size_t>(e) * kNumEdgeOrbits + etype;
  const int slot = columns_.edge_slot[static_cast<std::size_t>(etype)];
  if (over_part() || (sink_ != nullptr && slot < 0)) return add_to_part(sink_node_cells_ + at, h);
  if (slot < 0) {
    std::atomic_ref<Count>(carry_to_->ecount[at]).fetch_add(h, std::memory_order_relaxed);
    return;
  }
  // The edge rows follow the node rows in both numberings, each with its own number of node
  // counters in front.
  add_other(others_node_cells_ +
                static_cast<std::uint64_t>(e) * static_cast<std::uint64_t>(columns_.edge_width) +
                static_cast<unsigned>(slot),
            sink_node_cells_ + at, h);
}

// Each remainder is below 65536 and goes where its carries went. Zeros are passed over to spare an
// atomic add on a shared line.
void FastStore::carry_all() {
  for (std::size_t i = 0; i < low_.size(); ++i) {
    if (low_[i] == 0) continue;
    if (over_part()) {
      add_to_part(sink_index(i), low_[i]);
      continue;
    }
    std::atomic_ref<Count>(carried_into(i)).fetch_add(low_[i], std::memory_order_relaxed);
  }
  // The cell counts stay as they were, so an add after this would index counters that are gone:
  // this must be the store's last use for adding.
  std::vector<std::uint16_t>().swap(low_);
}

void FastStore::route(std::uint64_t at, Count h) {
  // Look at the mailbox every so often, also while adding to this worker's own range only.
  if (--until_receive_ == 0) {
    until_receive_ = kBatchAdds;
    receive();
  }
  const int to = exchange_->owner(at);
  if (to == id_) {
    // A plain add is enough, since only the owner writes its range while the workers run.
    exchange_->apply({at, h});
    return;
  }
  Batch& box = outbox_[static_cast<std::size_t>(to)];
  // Only the last add is compared, which is cheap and joins runs on one counter into a single
  // entry.
  if (box.count > 0 && box.adds[box.count - 1].at == at) {  // the same counter again
    box.adds[box.count - 1].h += h;
    return;
  }
  box.adds[box.count++] = {at, h};
  // Sending at once when full keeps `count` below kBatchAdds on entry, so the store above stays
  // inside the box.
  if (box.count == kBatchAdds) send(to);
}

void FastStore::send(int to) {
  // The full box goes as it is; an empty one takes its place.
  Batch& box = outbox_[static_cast<std::size_t>(to)];
  Batch full = std::move(box);
  if (spare_.empty()) {
    box.adds.reset(new Add[kBatchAdds]);
  } else {
    box = std::move(spare_.back());
    spare_.pop_back();
  }
  // Needed in both cases: moving a batch leaves its count behind, and a spare still has the count
  // of its last use.
  box.count = 0;
  CounterExchange::Mailbox& mail = exchange_->mail_[static_cast<std::size_t>(to)];
  {
    std::lock_guard<std::mutex> lock(mail.lock);
    mail.batches.push_back(std::move(full));
    // Set under the lock so that it agrees with the list. `receive` reads it without the lock to
    // see whether locking is worthwhile.
    mail.waiting.store(static_cast<std::uint32_t>(mail.batches.size()), std::memory_order_release);
  }
  // Whoever sends also receives: every worker keeps its mailbox short.
  receive();
  // An owner far behind holds the sender back (which keeps receiving meanwhile), so batches in
  // flight stay few.
  constexpr std::uint32_t kMaxWaiting = 64;
  // Receiving while waiting keeps two workers that wait on each other from stalling. For the same
  // reason a worker with no work left must go on calling `receive` until the others are done, or
  // those sending to it could wait here without end.
  while (mail.waiting.load(std::memory_order_relaxed) > kMaxWaiting) {
    std::this_thread::yield();
    receive();
  }
}

void FastStore::receive() {
  if (exchange_ == nullptr) return;
  CounterExchange::Mailbox& mail = exchange_->mail_[static_cast<std::size_t>(id_)];
  // Spares the lock when nothing waits. A batch missed here is found at a later call.
  if (mail.waiting.load(std::memory_order_acquire) == 0) return;
  std::vector<Batch> batches;
  {
    std::lock_guard<std::mutex> lock(mail.lock);
    // Takes the whole list in one swap, so senders are held up for that moment and not while the
    // adds are applied.
    batches.swap(mail.batches);
    mail.waiting.store(0, std::memory_order_relaxed);
  }
  for (auto& batch : batches) {
    for (std::uint32_t i = 0; i < batch.count; ++i) exchange_->apply(batch.adds[i]);
    // Keep a few empty batches for sending; let the rest go.
    if (spare_.size() < outbox_.size()) spare_.push_back(std::move(batch));
  }
}

// Leaves `waiting` alone, so `receive` may not notice these batches; `finish` goes through the
// lists without asking it. The boxes sent lose their memory, so no add may follow.
void FastStore::send_all() {
  if (exchange_ == nullptr) return;
  for (std::size_t to = 0; to < outbox_.size(); ++to) {
    if (outbox_[to].count == 0) continue;
    CounterExchange::Mailbox& mail = exchange_->mail_[to];
    std::lock_guard<std::mutex> lock(mail.lock);
    mail.batches.push_back(std::move(outbox_[to]));
  }
}

void FastStore::merge(const FastStore& other) {
  merge_counters(other, 0, counter_cells());
  merge_totals(other);
}

// Different ranges touch different counters, so threads given disjoint ranges can add the same
// store in at once without atomics.
void FastStore::merge_counters(const FastStore& other, std::uint64_t begin, std::uint64_t end) {
  // A store sharing this one's node and edge counters adds into them itself (see `route`).
  if (other.exchange_ != nullptr && other.exchange_->total_ == this) return;
  const std::uint64_t nodes = ncount.size();
  const std::uint64_t node_end = std::min(end, nodes);
  // Small counters over this store (their carries are in already), or full ones.
  if (other.carry_to_ == this) {
    // A store of `small` that had no adds, or one ended by `carry_all`.
    if (other.low_.empty()) return;  // nothing was added to them
    const CounterColumns& c = other.columns_;
    // Small counters over every node and edge of the graph hold this part's from its first
    // node's and first edge's rows on.
    const bool whole = other.over_part();
    const std::uint16_t* node_low =
        other.low_.data() +
        (whole ? static_cast<std::uint64_t>(first_node) * static_cast<std::uint64_t>(c.node_width)
               : 0);
    const std::uint16_t* edge_low =
        other.low_.data() + other.node_cells_ +
        (whole ? static_cast<std::uint64_t>(first_edge) * static_cast<std::uint64_t>(c.edge_width)
               : 0);
    // With each slot at its orbit's own number the layouts agree, and the counters add up one to
    // one.
    if (c.all()) {
      for (std::uint64_t i = begin; i < node_end; ++i) ncount[i] += node_low[i];
      for (std::uint64_t i = std::max(begin, nodes); i < end; ++i)
        ecount[i - nodes] += edge_low[i - nodes];
      return;
    }
    // Row by row: the counters of [from, to) in rows of `row` counters, whose small counters
    // are rows of `width` at `low`, slot s holding counter orbit[s] of its row.
    auto add_rows = [](Count* out, std::uint64_t from, std::uint64_t to, std::uint64_t row,
                       const std::uint16_t* low, int width, const std::int8_t* orbit) {
      // Starts at the row that holds `from`, which may begin before it. For 100 to 200 in rows of
      // 72, rows 1 (72 to 143) and 2 (144 to 215) are visited, and both stick out of the range.
      for (std::uint64_t r = from / row; r * row < to; ++r) {
        const std::uint16_t* in = low + r * static_cast<std::uint64_t>(width);
        Count* line = out + r * row;
        if (r * row >= from && (r + 1) * row <= to) {
          for (int s = 0; s < width; ++s) line[orbit[s]] += in[s];
          continue;
        }
        // A row cut by the end of the range is tested counter by counter; the rest of it falls to
        // whoever has the neighbouring range.
        for (int s = 0; s < width; ++s) {
          const std::uint64_t at = r * row + static_cast<std::uint64_t>(orbit[s]);
          if (at >= from && at < to) out[at] += in[s];
        }
      }
    };
    if (begin < node_end)
      add_rows(ncount.data(), begin, node_end, kNumNodeOrbits, node_low, c.node_width,
               c.node_orbit.data());
    if (end > nodes)
      add_rows(ecount.data(), std::max(begin, nodes) - nodes, end - nodes, kNumEdgeOrbits, edge_low,
               c.edge_width, c.edge_orbit.data());
    return;
  }
  // Both stores must have arrays of the same size here, as one index serves both.
  for (std::uint64_t i = begin; i < node_end; ++i) ncount[i] += other.ncount[i];
  for (std::uint64_t i = std::max(begin, nodes); i < end; ++i)
    ecount[i - nodes] += other.ecount[i - nodes];
}

// Transposes the block of rows. For two edges, orbit 0 takes places 0 and 1, orbit 1 places 2 and
// 3. `edge_orbit_run` must be given the same `first` and `last`, since the length of a run is
// their difference.
void FastStore::edges_by_orbit(std::int64_t first, std::int64_t last, std::vector<Count>& scratch) {
  constexpr std::size_t kWidth = kNumEdgeOrbits;
  const auto rows = static_cast<std::size_t>(last - first);
  Count* const at = ecount.data() + static_cast<std::size_t>(first - first_edge) * kWidth;
  // The transposed rows are built aside because writing them in place would overwrite counts not
  // yet read.
  scratch.resize(rows * kWidth);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t k = 0; k < kWidth; ++k) scratch[k * rows + r] = at[r * kWidth + k];
  std::copy(scratch.begin(), scratch.end(), at);
}

std::vector<std::pair<void*, std::size_t>> FastStore::counter_memory() {
  return {{ncount.data(), ncount.size() * sizeof(Count)},
          {ecount.data(), ecount.size() * sizeof(Count)},
          {low_.data(), low_.size() * sizeof(std::uint16_t)}};
}

// Uses plain adds and may enlarge the pair table, so only one thread at a time may call it on a
// store. `credits` stays set once a merged store had it.
void FastStore::merge_totals(const FastStore& other) {
  credits = credits || other.credits;
  for (int g = 0; g < kNumGraphlets; ++g) gcount[g] += other.gcount[g];
  necount.merge(other.necount);
}

}  // namespace orbtally
