// The fast engine's node-and-edge counting: only the four-node sets in which every node has two
// neighbours (C4, DIAM, K4) are grown; the five-node sets around each are counted from
// common-neighbour counts and credited to its nodes and edges as exact multiples of the true
// counts, which `settle` divides out (fast_tables.h, derived_orbits.h).
#include <bit>
#include <cassert>
#include <utility>

#include "base/popcount.h"
#include "engine/grower.h"

namespace orbtally {
namespace {

// Marks on the nodes of the graph for one stretch of the work (a root, a choice of its first
// members): a node is marked while its entry holds the current stamp, so a new stretch costs one
// bump of the stamp rather than a pass over every node. The entries are made on first need.
class NodeMarks {
 public:
  void make(std::size_t n) {
    if (visit_.empty()) visit_.assign(n, 0);
  }
  // Forgets every mark.
  void next() {
    if (++stamp_ == 0) {
      std::fill(visit_.begin(), visit_.end(), 0);
      stamp_ = 1;
    }
  }
  bool marked(NodeId v) const { return visit_[v] == stamp_; }
  void mark(NodeId v) { visit_[v] = stamp_; }
  // Marks v; false when it was marked already.
  bool take(NodeId v) {
    if (visit_[v] == stamp_) return false;
    visit_[v] = stamp_;
    return true;
  }

 private:
  std::vector<std::uint32_t> visit_;
  std::uint32_t stamp_ = 1;
};

// The common neighbours of a node with the members at positions 1 and 2 and with both, from its
// row `own` and theirs (`second`, `third`, and their AND `both`; see NodeEdgeCounting::RowRef):
// over words [0, inner), the root's neighbours, and over [inner, words), the others.
struct RowCounts {
  std::array<Count, 3> inner{}, outer{};  // with position 1, position 2, both
};
template <typename Popcount>
inline RowCounts count_rows(const std::uint64_t* own, const std::uint64_t* second,
                            const std::uint64_t* third, const std::uint64_t* both, int inner,
                            int words, Popcount popcount) {
  RowCounts c;
  auto over = [&](int first, int last, std::array<Count, 3>& sum) {
    for (int i = first; i < last; ++i) {
      const std::uint64_t u = own[i];
      sum[0] += popcount(u & second[i]);
      sum[1] += popcount(u & third[i]);
      sum[2] += popcount(u & both[i]);
    }
  };
  over(0, inner, c.inner);
  over(inner, words, c.outer);
  return c;
}
const bool kHasPopcnt = has_popcnt();
#ifdef ORBTALLY_POPCNT_TARGET
[[gnu::target("popcnt")]] RowCounts count_rows_popcnt(const std::uint64_t* own,
                                                      const std::uint64_t* second,
                                                      const std::uint64_t* third,
                                                      const std::uint64_t* both, int inner,
                                                      int words) {
  return count_rows(own, second, third, both, inner, words, InstructionPopcount{});
}
#endif
RowCounts count_rows(const std::uint64_t* own, const std::uint64_t* second,
                     const std::uint64_t* third, const std::uint64_t* both, int inner, int words) {
#ifdef ORBTALLY_POPCNT_TARGET
  if (kHasPopcnt) return count_rows_popcnt(own, second, third, both, inner, words);
#endif
  return count_rows(own, second, third, both, inner, words, PlainPopcount{});
}

// The bits set in words [0, words) of `row`.
template <typename Popcount>
inline Count count_bits(const std::uint64_t* row, int words, Popcount popcount) {
  Count c = 0;
  for (int i = 0; i < words; ++i) c += popcount(row[i]);
  return c;
}
#ifdef ORBTALLY_POPCNT_TARGET
[[gnu::target("popcnt")]] Count count_bits_popcnt(const std::uint64_t* row, int words) {
  return count_bits(row, words, InstructionPopcount{});
}
#endif
Count count_bits(const std::uint64_t* row, int words) {
#ifdef ORBTALLY_POPCNT_TARGET
  if (kHasPopcnt) return count_bits_popcnt(row, words);
#endif
  return count_bits(row, words, PlainPopcount{});
}

// From the counts of the nodes whose mask over four members contains B, by B, to the counts of
// the nodes of mask exactly B (Moebius inversion over the subsets): one member at a time, the
// count of B with the member takes away from B without it. For the member of bit 3 the second
// half from the first, for bit 2 each second quarter from the quarter before, and so on, in whole
// runs that the compiler keeps in registers.
inline void invert_masks(std::array<Count, 16>& f) {
  for (int b = 0; b < 8; ++b) f[b] -= f[b + 8];
  for (int b = 0; b < 16; b += 8)
    for (int k = b; k < b + 4; ++k) f[k] -= f[k + 4];
  for (int b = 0; b < 16; b += 4)
    for (int k = b; k < b + 2; ++k) f[k] -= f[k + 2];
  for (int b = 0; b < 16; b += 2) f[b] -= f[b + 1];
}

class NodeEdgeCounting final : public Grower<NodeEdgeCounting> {
 public:
  // The common-neighbour counts need every neighbour's mask, not only those above the root.
  static constexpr bool kMarksWholeLists = true;

  // `g` is the graph numbered by decreasing degree (FastGraph::by_degree) of `numbered`, the one
  // whose node numbers the store counts by.
  NodeEdgeCounting(const FastGraph& g, const FastGraph& numbered, const PatternTables& t,
                   FastStore& s)
      : Grower(g, t, s, true), triangles_(numbered.triangles), node_of_(numbered.node_of_rank) {
    s.credits = true;
    // seen[y]: y is an orbit of the fourth member's edge to position 2 in a four- or five-node
    // set; those orbits take the columns of the gathered rows (see `to_third_slot`).
    std::array<bool, kNumEdgeOrbits> seen{};
    // joined_inside_[pattern][B]: members of the four-node set (not in B) joined to every member
    // in B, inverted to exact masks (see `attach`).
    for (int pattern = 0; pattern < 64; ++pattern) {
      for (int b = 1; b < 16; ++b) {
        int count = 0;
        for (int outside = 0; outside < 4; ++outside) {
          if ((b >> outside) & 1) continue;
          bool all = true;
          for (int q = 0; q < 4; ++q) {
            if (!((b >> q) & 1)) continue;
            const int bit = outside > q ? pattern_pair(outside, q) : pattern_pair(q, outside);
            all = all && ((pattern >> bit) & 1);
          }
          count += all;
        }
        joined_inside_[pattern][b] = count;
      }
      invert_masks(joined_inside_[pattern]);
      const bool to_third = (pattern >> pattern_pair(3, 2)) & 1;
      if (to_third && t.four[pattern].gtype >= 0)
        seen[static_cast<std::size_t>(t.four[pattern].orbit[pattern_pair(3, 2)])] = true;
      for (int m = 1; m < 16; ++m) {
        const PatternClass& c = t.five[static_cast<std::size_t>(pattern | (m << 6))];
        const int y3 = to_third && c.gtype >= 0 ? c.orbit[pattern_pair(3, 2)] : -1;
        const int j = c.gtype < 0 ? 0 : c.ntype[3];
        fourth_orbit_[pattern][m] = static_cast<std::int8_t>(j);
        fourth_bits_[pattern][j >> 6] |= std::uint64_t{1} << (j & 63);
        for (int q = 0; q < 2; ++q) {
          const int y = c.gtype < 0 ? kNumEdgeOrbits : c.orbit[pattern_pair(3, q)];
          fourth_edge_orbit_[pattern][q][m] = static_cast<std::int8_t>(y);
          if (y < kNumEdgeOrbits)
            fourth_edge_bits_[pattern][q][y >> 6] |= std::uint64_t{1} << (y & 63);
        }
        if (y3 >= 0) seen[static_cast<std::size_t>(y3)] = true;
        FirstOrbits& o = first_orbits_[pattern];
        o.graphlet[m] = static_cast<std::int8_t>(c.gtype < 0 ? 0 : c.gtype);
        for (int q = 0; q < 3; ++q) {
          const int jq = c.gtype < 0 ? 0 : c.ntype[q];
          o.node[q][m] = static_cast<std::int8_t>(jq);
          o.bits[q][jq >> 6] |= std::uint64_t{1} << (jq & 63);
          const int y = c.gtype < 0 ? 0 : c.orbit[q];
          o.edge[q][m] = static_cast<std::int8_t>(y);
          o.edge_bits[q][y >> 6] |= std::uint64_t{1} << (y & 63);
        }
      }
    }
    for (int y = 0; y < kNumEdgeOrbits; ++y) {
      if (!seen[static_cast<std::size_t>(y)]) continue;
      to_third_column_[static_cast<std::size_t>(y)] = static_cast<std::int8_t>(to_third_width_);
      to_third_orbit_[static_cast<std::size_t>(to_third_width_++)] = static_cast<std::int8_t>(y);
    }
    // The last column takes the classes of no five-node set, and is never read.
    for (int pattern = 0; pattern < 64; ++pattern) {
      if (!((pattern >> pattern_pair(3, 2)) & 1)) continue;
      for (int m = 1; m < 16; ++m) {
        const PatternClass& c = t.five[static_cast<std::size_t>(pattern | (m << 6))];
        const int column =
            c.gtype < 0 ? to_third_width_
                        : to_third_column_[static_cast<std::size_t>(c.orbit[pattern_pair(3, 2)])];
        to_third_columns_[pattern][m] = static_cast<std::int8_t>(column);
        if (column < to_third_width_)
          to_third_bits_[pattern][column >> 6] |= std::uint64_t{1} << (column & 63);
      }
    }
    ++to_third_width_;
    if (gather_) to_third_at_.resize(static_cast<std::size_t>(g_.m));
    // The slots of a worker's small counters that take those credits, where the store holds
    // every orbit the pattern's sets credit there.
    const CounterColumns& columns = s.small_columns();
    for (int pattern = 0; pattern < 64; ++pattern) {
      if (!((pattern >> pattern_pair(3, 2)) & 1) || t.four[pattern].gtype < 0) continue;
      const int four =
          columns.edge_slot[static_cast<std::size_t>(t.four[pattern].orbit[pattern_pair(3, 2)])];
      bool held = four >= 0;
      small_slots_[pattern][0] = static_cast<std::int8_t>(four);
      for (int m = 1; m < 16; ++m) {
        const PatternClass& c = t.five[static_cast<std::size_t>(pattern | (m << 6))];
        const int slot =
            c.gtype < 0 ? -1
                        : columns.edge_slot[static_cast<std::size_t>(c.orbit[pattern_pair(3, 2)])];
        held = held && slot >= 0;
        small_slots_[pattern][m] = static_cast<std::int8_t>(slot);
      }
      by_small_row_[pattern] = held;
    }
  }

  // Adds the credits gathered for the fourth members' edges to position 2, and clears them.
  void release_to_third();

  // Edge numbers give the triangles on the edges among positions 0..2 (marked by positions 0
  // and 1) and on the fourth member's edge to position 2 (see `attach`).
  bool tracks_edges(int p) const { return edges_ || p < 3; }
  // A member of a four-node set in which every node has two neighbours has two neighbours
  // itself: a pendant at position 1 or 2 closes no such set.
  bool admits(int, NodeId w) const { return g_.degree(w) >= 2; }
  void entered(int p, [[maybe_unused]] NodeId w, int) {
    // The roots go by decreasing degree (the graph is numbered so) and every member lies above
    // its root: no member's list is longer than the root's, so position 2's list is always
    // marked, never looked up as a hub's would be.
    assert(g_.degree(w) <= g_.degree(root_));
    // What is worked out once per root (its shared leaves, the members' places above it, its
    // rows) stays for the next part of the same root: on several threads a worker often counts
    // a few shares of one root in turn, whose fourth members are much the same.
    if (p == 0 && w != state_root_) {
      state_root_ = w;
      shared_ready_ = false;
      above_marks_.next();
      rows_ready_ = false;
    }
  }

  // Only three-node sets of the root and two of its neighbours close a four-node set that
  // counts (see `fourth`), and the fourth member is looked for in the members' lists; the
  // orbits of three-node sets are derived.
  void grow(int p, const NodeId* at, const grow::Candidates& cand, int segment) {
    if (p == 2) {
      fourth();
      return;
    }
    // Position 2 is a neighbour of the root after position 1: none after the last.
    if (at + 1 == cand.seg[segment].end) return;
    mark(1, *at);
    start_near_lists();
    grow::Candidates child;
    child.seg[0] = {at + 1, cand.seg[segment].end};
    child.count = 1;
    if (!shared_ready_) find_shared_leaves();
    if (const int group = shared_group(*at); group >= 0) {
      child.seg[0] = group_seconds(group, *at);
    } else if (closing_seconds(*at, child.seg[0])) {
      child.seg[0] = {closing_.data(), closing_.data() + closing_.size()};
    }
    place(2, child);
    release_fourths();
    unmark(1, *at);
  }

 private:
  // A fourth member's counts come from the rows (see `RowRef`) when its degree is at least
  // kRowsAbove times the words of its row that can meet those of positions 1 and 2.
  static constexpr Count kRowsAbove = 2;
  // Common neighbours of the members at positions 0..2 in `members` (a bit set).
  Count common_of_three(int members) const;
  void three_node_sums();
  void fourth();
  void close(NodeId w);
  void record_four();
  void attach(NodeId w);
  void release_held();
  // Asks for the cache lines that closing a set with fourth member w reads first.
  void ask_for(NodeId w) const {
    __builtin_prefetch(g_.begin(w));
    __builtin_prefetch(&edge_to_[w]);
  }

  // Rows of the root's neighbourhood: for a node v, the bit set of its neighbours, in which the
  // root's neighbours take bits 0.. in the order of its list and every other node the next free
  // bit after them on its first meeting in a row (so a row made before it holds no bit of it,
  // rightly: that node is not among the row's node's neighbours). In a dense neighbourhood the
  // rows of the members are a few words, and the common-neighbour counts of a fourth member with
  // the root and positions 1 and 2 are popcounts of their ANDs. A row is made for a fourth member
  // on its second meeting under the root, at the cost of one walk of its list.
  struct RowRef {
    std::uint32_t row;    // first word in `rows_`
    std::uint32_t words;  // its words; the later ones are zero
    Count inner;          // neighbours among the root's
  };
  // Whether the root's rows are in use, set up on the first need under the root.
  bool rows_for_root();
  // The row of v, or nullptr when it has none: made on the first need (`at_once`) or the second,
  // unless the bits or the memory of the rows are spent.
  const RowRef* row_of(NodeId v, bool at_once) {
    if (row_marks_.marked(v)) {
      const RowRef& ref = row_ref_[v];
      if (ref.row != kNoRow) return &ref;
      at_once = true;
    }
    return make_row(v, at_once);
  }
  [[gnu::noinline]] const RowRef* make_row(NodeId v, bool at_once);
  // Whether the rows of positions 1 and 2 are there (made on the first need under them).
  bool rows_for_triple() {
    if (!pair_ready_) make_pair_row();
    return pair_rows_;
  }
  void make_pair_row();
  // The fourth members of positions 0..2 (a path centred at the root when `path`, else a
  // triangle) from the rows of positions 1 and 2, into `out`; returns the end of those written.
  NodeId* fourths_from_rows(bool path, NodeId* out) const;
  // The common-neighbour counts of a fourth member with every subset C of positions 0..2, from
  // its row.
  [[gnu::noinline]] void counts_from_rows(const RowRef& own, std::array<Count, 8>& with_w) const;

  // The near list of w under positions 0 and 1: the neighbours of w joined to either of them.
  void start_near_lists() {
    near_used_ = 0;
    if (near_at_.empty()) {
      near_marks_.make(static_cast<std::size_t>(g_.n));
      near_at_.assign(static_cast<std::size_t>(g_.n), 0);
      near_size_.assign(static_cast<std::size_t>(g_.n), 0);
    }
    near_marks_.next();
  }
  bool has_near_list(NodeId w) const { return near_marks_.marked(w); }

  // above_root(v), searched once per root: the same members take position 1 or 2 with many
  // others.
  const NodeId* above_root_cached(NodeId v) {
    if (above_at_.empty()) {
      above_marks_.make(static_cast<std::size_t>(g_.n));
      above_at_.assign(static_cast<std::size_t>(g_.n), 0);
    }
    if (above_marks_.take(v)) {
      above_at_[v] = static_cast<std::uint32_t>(above_root(v) - g_.begin(v));
    }
    return g_.begin(v) + above_at_[v];
  }

  // The node credits of the fourth members under the current positions 0 and 1 (see
  // `release_fourths`), at most kMaxSlots of them at a time (kMaxEdgeSlots with edge orbits,
  // whose slots are three times larger).
  static constexpr std::size_t kMaxSlots = 4096, kMaxEdgeSlots = 1024;
  struct Slot {
    std::array<Count, kNumNodeOrbits> node{};
    std::array<std::uint64_t, 2> bits{};
    void add(int j, Count h) {
      node[j] += h;
      bits[j >> 6] |= std::uint64_t{1} << (j & 63);
    }
  };
  Slot* slot_of(NodeId w) {
    if (slot_at_.empty()) {
      slot_marks_.make(static_cast<std::size_t>(g_.n));
      slot_at_.assign(static_cast<std::size_t>(g_.n), 0);
    }
    if (!slot_marks_.marked(w)) {
      if (slot_nodes_.size() == (edges_ ? kMaxEdgeSlots : kMaxSlots)) release_fourths();
      slot_marks_.mark(w);
      slot_at_[w] = static_cast<std::uint32_t>(slot_nodes_.size());
      slot_nodes_.push_back(w);
      if (slots_.size() < slot_nodes_.size())
        slots_.resize(std::min(2 * slot_nodes_.size(), edges_ ? kMaxEdgeSlots : kMaxSlots));
      if (edges_) {
        if (edge_slots_.size() < slots_.size()) edge_slots_.resize(slots_.size());
        EdgeSlot& edge = edge_slots_[slot_at_[w]];
        edge.joined = mask_[w] & 3;
        for (int q = 0; q < 2; ++q)
          if ((edge.joined >> q) & 1) edge.number[q] = edge_to_[w][q];
      }
    }
    return &slots_[slot_at_[w]];
  }
  // With edge orbits, the credits of a fourth member's edges to positions 0 and 1 too, which are
  // the same edges for every position 2 under them (by slot, as `slots_`).
  struct EdgeSlot {
    // By position 0 or 1: the edge's credits (the last column for the classes of no five-node
    // set, never read), which are non-zero, its number, and whether the member is joined to it.
    std::array<std::array<Count, kNumEdgeOrbits + 1>, 2> edge{};
    std::array<std::array<std::uint64_t, 2>, 2> bits{};
    std::array<std::uint32_t, 2> number{};
    int joined = 0;
  };
  void release_fourths();
  // Adds the counts of the orbits marked in `bits` to node v's counters, or edge e's, straight
  // into a row of a worker's small counters where the store has one, and clears both.
  // `kSmall`: the store is a worker's (see `FastStore::small`), whose rows are looked up once.
  template <bool kSmall>
  [[gnu::always_inline]] void add_marked_node(NodeId v, Count* counts,
                                              std::array<std::uint64_t, 2>& bits);
  template <bool kSmall>
  [[gnu::always_inline]] void add_marked_edge(std::uint32_t e, Count* counts,
                                              std::array<std::uint64_t, 2>& bits);
  // release_fourths and release_held into a worker's small counters (kSmall) or other ones.
  template <bool kSmall>
  void release_fourths_into();
  template <bool kSmall>
  void release_held_into();
  // The slot of edge e among those gathered (see `to_third_`), made on its first credit.
  std::size_t to_third_slot(std::uint32_t e) {
    ThirdAt& at = to_third_at_[e];
    if (at.stamp != to_third_stamp_) {
      if (to_third_edges_.size() >= s_.gathered_edges) release_to_third();
      at.stamp = to_third_stamp_;
      at.slot = static_cast<std::uint32_t>(to_third_edges_.size());
      to_third_edges_.push_back(e);
      const std::size_t width = static_cast<std::size_t>(to_third_width_);
      if (to_third_.size() < to_third_edges_.size() * width) {
        to_third_.resize(std::max(2 * to_third_.size(), to_third_edges_.size() * width), 0);
        to_third_used_.resize(to_third_.size() / width);
      }
    }
    return at.slot;
  }

  bool closing_seconds(NodeId second, grow::Segment later);
  void find_shared_leaves();
  // The group of shared leaves of v under the root, or -1.
  int shared_group(NodeId v) const {
    return g_.degree(v) == 2 && shared_marks_.marked(v) ? shared_of_[v] : -1;
  }
  grow::Segment group_seconds(int group, NodeId second);
  void credit_shared_leaves(int group);
  // The entry of u in the list of v.
  std::uint32_t edge_between(NodeId v, NodeId u) const {
    return g_.edge_of[static_cast<std::size_t>(std::lower_bound(g_.begin(v), g_.end(v), u) -
                                               g_.neighbors.data())];
  }
  // The node of the store of a member.
  NodeId node(NodeId w) const { return node_of_[w]; }

  const std::vector<std::int32_t>& triangles_;  // by edge number
  const std::vector<NodeId>& node_of_;

  std::array<std::array<Count, 16>, 64> joined_inside_{};
  // fourth_orbit_[pattern][m]: the orbit of position 3 in the five-node set of the four-node
  // pattern and a fifth node joined to positions m; fourth_bits_[pattern]: those orbits as bits.
  std::array<std::array<std::int8_t, 16>, 64> fourth_orbit_{};
  std::array<std::array<std::uint64_t, 2>, 64> fourth_bits_{};
  // The same for the graphlet, positions 0..2 and their pairs (by pattern_pair; see
  // `release_held`).
  struct FirstOrbits {
    std::array<std::int8_t, 16> graphlet{};
    std::array<std::array<std::int8_t, 16>, 3> node{}, edge{};
    std::array<std::array<std::uint64_t, 2>, 3> bits{}, edge_bits{};
  };
  std::array<FirstOrbits, 64> first_orbits_{};
  // fourth_edge_orbit_[pattern][q][m]: the orbit of the pair of positions 3 and q (q < 2) in
  // the same five-node set (kNumEdgeOrbits for none), and those orbits as bits.
  std::array<std::array<std::array<std::int8_t, 16>, 2>, 64> fourth_edge_orbit_{};
  std::array<std::array<std::array<std::uint64_t, 2>, 2>, 64> fourth_edge_bits_{};
  std::vector<NodeId> fourths_;  // the fourth members of the current positions 0..2
  // above_root(v) as an offset into v's list, valid while v is marked for the root.
  NodeMarks above_marks_;
  std::vector<std::uint32_t> above_at_;
  // Slots of fourth members, by first meeting under the current positions 0 and 1 (node orbits
  // alone): a fourth member meets many positions 2 under them, and its counters are met once, at
  // release. slot_at_[w] is valid while w is marked in `slot_marks_`; `fourth_slot_` is
  // the slot of the set being closed.
  std::vector<Slot> slots_;
  std::vector<NodeId> slot_nodes_;
  NodeMarks slot_marks_;
  std::vector<std::uint32_t> slot_at_;
  Slot* fourth_slot_ = nullptr;
  std::vector<EdgeSlot> edge_slots_;
  EdgeSlot* fourth_edges_ = nullptr;
  // With edge orbits, the credits of the fourth members' edges to position 2: such an edge is met
  // once under positions 0 and 1, but again under many other positions 1 of the same root, and
  // an add to its counters is a read from memory every time. The credits gather by edge in
  // `to_third_`, a row of to_third_width_ columns per slot (the orbits such an edge takes, by
  // to_third_column_, and a last one never read), and are added at the end of the root, or
  // once s_.gathered_edges edges are gathered. to_third_at_[e] is valid while its stamp is
  // to_third_stamp_; to_third_used_ holds each row's columns that may be non-zero, and
  // to_third_columns_[pattern][m] the column of the five-node class (see `fourth_orbit_`).
  struct ThirdAt {
    std::uint32_t stamp = 0, slot = 0;
  };
  // Whether the credits gather: only with edge orbits in a store that adds into counters of its
  // own, not a worker's small counters, whose rows are narrower than a gathered one.
  const bool gather_ = edges_ && s_.adds_in_place();
  std::vector<ThirdAt> to_third_at_;
  std::uint32_t to_third_stamp_ = 1;
  std::vector<std::uint32_t> to_third_edges_;
  std::vector<Count> to_third_;
  std::vector<std::array<std::uint64_t, 2>> to_third_used_;
  std::size_t to_third_at_slot_ = 0;  // the slot of the set being closed
  int to_third_width_ = 0;
  std::array<std::int8_t, kNumEdgeOrbits> to_third_column_{}, to_third_orbit_{};
  std::array<std::array<std::int8_t, 16>, 64> to_third_columns_{};
  std::array<std::array<std::uint64_t, 2>, 64> to_third_bits_{};
  // Where the credits do not gather and the store is a worker's of small counters, they go
  // straight into the edge's row of them (`third_small_`, found by `record_four` for the set
  // being closed; nullptr when the edge's adds go elsewhere): small_slots_[pattern][m] is the
  // slot of the five-node class (m = 0: of the four-node set), for the patterns whose every
  // class has one (by_small_row_).
  std::array<std::array<std::int8_t, 16>, 64> small_slots_{};
  std::array<bool, 64> by_small_row_{};
  std::uint16_t* third_small_ = nullptr;
  // Near lists (see `attach`) for the current positions 0 and 1, end to end in `near_`; the
  // list of w starts at near_at_[w] and holds near_size_[w] nodes while w is marked in
  // `near_marks_`.
  std::vector<NodeId> near_;
  std::size_t near_used_ = 0;
  NodeMarks near_marks_;
  std::vector<std::uint32_t> near_at_, near_size_;
  // The neighbours of the root after position 1 that may close a set with it (see
  // `closing_seconds`), marked while they are there.
  std::vector<NodeId> closing_;
  NodeMarks closing_marks_;
  // Shared leaves under the root (see `find_shared_leaves`): groups of neighbours of degree two
  // joined to the same other node, not joined to the root and above it.
  struct LeafGroup {
    NodeId partner;
    std::int64_t first, last;   // the leaves, in `leaves_`
    std::int64_t others_first;  // the other common neighbours, in `others_`; -1 before they
    std::int64_t others_last;   // are needed
    Count common;               // common neighbours of the root and the partner
  };
  bool shared_ready_ = false;
  NodeId state_root_ = -1;  // the root whose leaves, places above it and rows are held
  NodeMarks shared_marks_;
  std::vector<std::int32_t> shared_of_;
  std::vector<std::pair<NodeId, NodeId>> pending_;  // (partner, leaf)
  std::vector<NodeId> leaves_, others_;
  std::vector<LeafGroup> groups_;
  // The root's rows (see `RowRef`): the bit of each node met (a neighbour of the root: its place
  // in the root's list), the rows made under the root, valid while marked in `row_marks_`, and
  // copies of the rows of positions 1 and 2 with their AND, made with their first fourth member
  // (`pair_ready_`).
  static constexpr int kMaxRowWords = 64;                     // bits of rows: 4096
  static constexpr std::uint32_t kNoRow = ~std::uint32_t{0};  // met once, no row yet
  std::uint32_t row_bits() const {
    return std::min(s_.row_bits, static_cast<std::uint32_t>(64 * kMaxRowWords));
  }
  bool rows_ready_ = false, pair_ready_ = false, pair_rows_ = false;
  int inner_words_ = 0;   // words of the root's neighbours; 0 when rows are not in use
  int triple_words_ = 0;  // words of the rows of positions 1 and 2
  std::uint32_t next_bit_ = 0;
  std::vector<std::uint32_t> bit_of_;  // valid for the root's neighbours and in `outer_marks_`
  // By bit past the root's neighbours: its node, and whether that node is above the root.
  std::array<NodeId, 64 * kMaxRowWords> node_of_bit_{};
  std::array<std::uint64_t, kMaxRowWords> outer_above_{};
  NodeMarks outer_marks_, row_marks_;
  std::vector<RowRef> row_ref_;
  std::vector<std::uint64_t> rows_;
  // The rows of positions 1 and 2 and their AND, zero after their words.
  std::array<std::uint64_t, kMaxRowWords> second_row_{}, third_row_{}, pair_row_{};
  // common_[C]: common neighbours of the members at positions in C, for C within {0, 1, 2};
  // worked out for positions 0..2 when their first four-node set is closed.
  std::array<Count, 8> common_{};
  bool sums_ready_ = false;
  // Credits of the members at positions 0..2 and of their pairs (by pattern_pair), gathered
  // over one loop of position 3 (four-node sets and, by attachment, five-node sets).
  struct Held {
    std::array<std::array<Count, kNumNodeOrbits>, 3> node{};
    std::array<std::array<Count, kNumEdgeOrbits>, 3> edge{};
    // five[fourth_mask][m]: five-node sets of the loop so far whose fourth member joins the
    // positions fourth_mask of 0..2 and whose fifth joins positions m of 0..3; credited to
    // positions 0..2 at release.
    std::array<std::array<Count, 16>, 8> five{};
    // Which of the above are non-zero: node and edge orbits by bit, five[fourth_mask] by bit.
    std::array<std::array<std::uint64_t, 2>, 3> node_bits{}, edge_bits{};
    unsigned five_bits = 0;
    void add_node(int q, int j, Count h) {
      node[q][j] += h;
      node_bits[q][j >> 6] |= std::uint64_t{1} << (j & 63);
    }
    void add_edge(int i, int y, Count h) {
      edge[i][y] += h;
      edge_bits[i][y >> 6] |= std::uint64_t{1} << (y & 63);
    }
  } held_;
};

// The four-node set at positions 0..3, an `attached` one: positions 0..2 stay for the whole loop
// over position 3, so their credits gather in `held_`.
void NodeEdgeCounting::record_four() {
  const int pattern = pattern_[3];
  const PatternClass& c = t_.four[pattern];
  ++s_.gcount[c.gtype];
  for (int q = 0; q < 3; ++q) held_.add_node(q, c.ntype[q], 1);
  fourth_slot_ = slot_of(members_[3]);
  fourth_slot_->add(c.ntype[3], 1);
  if (!edges_) return;
  fourth_edges_ = &edge_slots_[slot_at_[members_[3]]];
  for (int i = 0; i < 3; ++i)
    if ((pattern >> i) & 1) held_.add_edge(i, c.orbit[i], 1);
  for (int q = 0; q < 2; ++q) {
    const int y = c.orbit[pattern_pair(3, q)];
    if ((pattern >> pattern_pair(3, q)) & 1) {
      fourth_edges_->edge[q][y] += 1;
      fourth_edges_->bits[q][y >> 6] |= std::uint64_t{1} << (y & 63);
    }
  }
  if (((pattern >> pattern_pair(3, 2)) & 1) && !gather_) {
    third_small_ = by_small_row_[pattern] ? s_.small_edge_row(joined_edge_[3][2]) : nullptr;
    if (third_small_ != nullptr) {
      s_.add_small(third_small_ + small_slots_[pattern][0], 1);
    } else {
      s_.add_edge(joined_edge_[3][2], c.orbit[pattern_pair(3, 2)], 1);
    }
  } else if ((pattern >> pattern_pair(3, 2)) & 1) {
    to_third_at_slot_ = to_third_slot(joined_edge_[3][2]);
    const int column = to_third_column_[static_cast<std::size_t>(c.orbit[pattern_pair(3, 2)])];
    to_third_[to_third_at_slot_ * static_cast<std::size_t>(to_third_width_) +
              static_cast<std::size_t>(column)] += 1;
    to_third_used_[to_third_at_slot_][column >> 6] |= std::uint64_t{1} << (column & 63);
  }
}

//   positions 0..2 = the root and two of its neighbours: a path centred at the root (ends 1
//   and 2) or a triangle; x a further node with mask m over positions 0..2
//
// The fourth member when the engine counts attachments: only the four-node sets in which every
// node has two neighbours are met, so x must be joined to both ends of a path, or to two nodes
// of a triangle. Were position 2 taken from position 1's exclusive neighbours (a path centred at
// position 1), no node joined to the root would be a candidate any more, and no such set could
// close: those three-node sets are not grown at all. With position 2 a neighbour of the root,
// the candidates are the root's neighbours above position 2 and every other node above the root
// joined to position 1 or 2. So the shortest lists that hold every such x are walked instead of
// the candidates, each x taken once.
void NodeEdgeCounting::fourth() {
  const int pattern = pattern_[2];
  const NodeId last = members_[2];
  auto above = [&](int q, NodeId bound) {
    const NodeId v = members_[q];
    if (bound == root_) return grow::Segment{above_root_cached(v), g_.end(v)};
    return grow::Segment{std::upper_bound(g_.begin(v), g_.end(v), bound), g_.end(v)};
  };
  // A neighbour of the root is a candidate only above position 2.
  auto candidate = [&](NodeId x, int m) { return x > root_ && (!(m & 1) || x > last); };
  auto two_or_more = [](int m) { return (m & (m - 1)) != 0; };
  // Position 2's marks are set only once they are needed: before a walk that reads them, or
  // before the first set closed from position 2's own list.
  bool marked = false;
  auto ensure_marked = [&] {
    if (!marked) mark(2, last);
    marked = true;
  };
  sums_ready_ = false;
  pair_ready_ = false;
  s_.prefetch_node(node(last));
  // The fourth members are gathered first (without a branch per list entry), then closed in
  // turn, each one's list and edge numbers asked for two sets ahead. Position 2's counters are
  // asked for now, for `release_held`.
  auto room = [&](std::ptrdiff_t size) {
    if (fourths_.size() < static_cast<std::size_t>(size))
      fourths_.resize(static_cast<std::size_t>(size));
    return fourths_.data();
  };
  NodeId* out = nullptr;
  NodeId* kept = nullptr;
  if (rows_for_triple()) {
    out = kept = room(64 * triple_words_);
    kept = fourths_from_rows(pattern == 0b011, out);
    if (kept != out) ensure_marked();
  } else if (pattern == 0b011) {
    const grow::Segment ends[2] = {above(1, root_), above(2, root_)};
    if (ends[1].end - ends[1].begin < ends[0].end - ends[0].begin) {
      // Every node of position 2's list is joined to it.
      out = kept = room(ends[1].end - ends[1].begin);
      for (const NodeId* x = ends[1].begin; x != ends[1].end; ++x) {
        const int m = mask_[*x] & 3;
        *kept = *x;
        kept += (m & 2) && candidate(*x, m);
      }
      if (kept != out) ensure_marked();
    } else {
      ensure_marked();
      out = kept = room(ends[0].end - ends[0].begin);
      for (const NodeId* x = ends[0].begin; x != ends[0].end; ++x) {
        const int m = mask_[*x] & 7;
        *kept = *x;
        kept += (m & 6) == 6 && candidate(*x, m);
      }
    }
  } else {
    ensure_marked();
    // A triangle: every x joined to two of its nodes lies in at least one of the two shortest
    // lists; one met in the first is skipped in the second.
    std::array<grow::Segment, 3> lists = {above(0, last), above(1, root_), above(2, root_)};
    std::array<int, 3> order = {0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return lists[a].end - lists[a].begin < lists[b].end - lists[b].begin;
    });
    const int first = order[0], second = order[1];
    out = kept =
        room((lists[first].end - lists[first].begin) + (lists[second].end - lists[second].begin));
    for (const NodeId* x = lists[first].begin; x != lists[first].end; ++x) {
      const int m = mask_[*x] & 7;
      *kept = *x;
      kept += two_or_more(m) && candidate(*x, m);
    }
    for (const NodeId* x = lists[second].begin; x != lists[second].end; ++x) {
      const int m = mask_[*x] & 7;
      *kept = *x;
      kept += !((m >> first) & 1) && two_or_more(m) && candidate(*x, m);
    }
  }
  // With edge orbits, the gathered row of the edge to position 2 too (see `to_third_`), a
  // different one for every set: its slot two sets ahead, its row one ahead; or, where the
  // credits are not gathered, the edge's counters one ahead.
  const std::ptrdiff_t ahead = gather_ ? 3 : 2;
  for (std::ptrdiff_t i = 0; i < std::min(ahead, kept - out); ++i) ask_for(out[i]);
  auto ask_for_slot = [&](NodeId w) {
    if (gather_ && (mask_[w] & 4)) __builtin_prefetch(&to_third_at_[edge_to_[w][2]]);
  };
  auto ask_for_row = [&](NodeId w) {
    if (!edges_ || !(mask_[w] & 4)) return;
    if (!gather_) {
      s_.prefetch_edge(edge_to_[w][2]);
      return;
    }
    const ThirdAt& at = to_third_at_[edge_to_[w][2]];
    if (at.stamp != to_third_stamp_) return;
    const Count* row = to_third_.data() + at.slot * static_cast<std::size_t>(to_third_width_);
    for (int k = 0; k < to_third_width_; k += 8) __builtin_prefetch(row + k, 1);
  };
  if (kept - out > 1) ask_for_slot(out[1]);
  if (kept != out) {
    ask_for_slot(out[0]);
    ask_for_row(out[0]);
  }
  for (NodeId* w = out; w != kept; ++w) {
    if (kept - w > ahead) ask_for(w[ahead]);
    if (kept - w > 2) ask_for_slot(w[2]);
    if (kept - w > 1) ask_for_row(w[1]);
    close(*w);
  }
  release_held();
  if (marked) unmark(2, last);
}

// The four-node set of positions 0..2 and w.
void NodeEdgeCounting::close(NodeId w) {
  const int m = mask_[w] & 7;
  const int pattern = pattern_[2] | (m << pattern_shift(3));
  // `fourth` passes only sets in which every node has two neighbours (`attached` graphlets).
  // Paths, stars and paws are neither recorded nor attached to: their orbits, and those of the
  // five-node sets around them, are derived or met again through such sets.
  if (!sums_ready_) {
    three_node_sums();
    sums_ready_ = true;
  }
  members_[3] = w;
  pattern_[3] = pattern;
  for (int q = 0; q < 3; ++q)
    if (((m >> q) & 1) && tracks_edges(q)) joined_edge_[3][q] = edge_to_[w][q];
  if (m & 4) __builtin_prefetch(&triangles_[joined_edge_[3][2]]);
  record_four();
  attach(w);
}

Count NodeEdgeCounting::common_of_three(int members) const {
  int shortest = -1;
  for (int q = 0; q < 3; ++q)
    if (((members >> q) & 1) &&
        (shortest < 0 || g_.degree(members_[q]) < g_.degree(members_[shortest])))
      shortest = q;
  Count common = 0;
  for (const NodeId* x = g_.begin(members_[shortest]); x != g_.end(members_[shortest]); ++x)
    common += (mask_[*x] & members) == members;
  return common;
}

// Common-neighbour counts of every subset of the three-node set at positions 0..2.
void NodeEdgeCounting::three_node_sums() {
  for (int q = 0; q < 3; ++q) common_[1 << q] = g_.degree(members_[q]);
  common_[3] = triangles_[joined_edge_[1][0]];
  if (pair_ready_ && pair_rows_) {
    // The AND of the rows of positions 1 and 2, within the root's neighbours and in all.
    common_[5] = triangles_[joined_edge_[2][0]];
    common_[6] = ((pattern_[2] >> pattern_pair(2, 1)) & 1)
                     ? triangles_[joined_edge_[2][1]]
                     : count_bits(pair_row_.data(), triple_words_);
    common_[7] = count_bits(pair_row_.data(), std::min(triple_words_, inner_words_));
    return;
  }
  for (const auto& [p, q] : {std::pair{2, 0}, std::pair{2, 1}}) {
    const int members = (1 << p) | (1 << q);
    common_[members] = ((pattern_[2] >> pattern_pair(p, q)) & 1) ? triangles_[joined_edge_[p][q]]
                                                                 : common_of_three(members);
  }
  common_[7] = common_of_three(7);
}

// For a mask over positions 0..2: a one in the eight-bit field C - 1 of every C within it.
constexpr std::array<std::uint64_t, 8> kByteFields = [] {
  std::array<std::uint64_t, 8> t{};
  for (int low_mask = 0; low_mask < 8; ++low_mask)
    for (int c = 1; c < 8; ++c)
      if ((low_mask & c) == c) t[low_mask] += std::uint64_t{1} << (8 * (c - 1));
  return t;
}();
// Neighbours summed into the eight-bit fields before they are read out: none can overflow.
constexpr std::ptrdiff_t kByteRun = 255;

bool NodeEdgeCounting::rows_for_root() {
  if (rows_ready_) return inner_words_ != 0;
  rows_ready_ = true;
  const int d = g_.degree(root_);
  inner_words_ = d < static_cast<int>(row_bits()) ? (d + 63) / 64 : 0;
  if (inner_words_ == 0) return false;
  if (bit_of_.empty()) {
    bit_of_.assign(static_cast<std::size_t>(g_.n), 0);
    outer_marks_.make(static_cast<std::size_t>(g_.n));
    row_marks_.make(static_cast<std::size_t>(g_.n));
    row_ref_.resize(static_cast<std::size_t>(g_.n));
  }
  const NodeId* first = g_.begin(root_);
  for (const NodeId* x = first; x != g_.end(root_); ++x)
    bit_of_[*x] = static_cast<std::uint32_t>(x - first);
  next_bit_ = static_cast<std::uint32_t>(64 * inner_words_);
  outer_above_.fill(0);
  outer_marks_.next();
  row_marks_.next();
  rows_.clear();
  return true;
}

const NodeEdgeCounting::RowRef* NodeEdgeCounting::make_row(NodeId v, bool at_once) {
  RowRef& ref = row_ref_[v];
  row_marks_.mark(v);
  ref.row = kNoRow;
  if (!at_once) return nullptr;
  // At most one fresh bit per neighbour: the row's words are bounded before they are known.
  const auto degree = static_cast<std::uint32_t>(g_.degree(v));
  if (next_bit_ + degree > row_bits() || rows_.size() + kMaxRowWords > s_.row_words) return nullptr;
  ref.row = static_cast<std::uint32_t>(rows_.size());
  rows_.resize(rows_.size() + (next_bit_ + degree + 63) / 64, 0);
  std::uint64_t* row = rows_.data() + ref.row;
  std::uint32_t top = 0;
  Count inner = 0;
  for (const NodeId* x = g_.begin(v); x != g_.end(v); ++x) {
    // The root's neighbours carry bit 0 of the marks.
    if (mask_[*x] & 1) {
      ++inner;
    } else if (outer_marks_.take(*x)) {
      node_of_bit_[next_bit_] = *x;
      if (*x > root_) outer_above_[next_bit_ >> 6] |= std::uint64_t{1} << (next_bit_ & 63);
      bit_of_[*x] = next_bit_++;
    }
    const std::uint32_t i = bit_of_[*x];
    top = std::max(top, i);
    row[i >> 6] |= std::uint64_t{1} << (i & 63);
  }
  ref.words = degree == 0 ? 0 : top / 64 + 1;
  ref.inner = inner;
  rows_.resize(ref.row + ref.words);
  return &ref;
}

void NodeEdgeCounting::make_pair_row() {
  pair_ready_ = true;
  pair_rows_ = false;
  if (!rows_for_root()) return;
  const RowRef* second = row_of(members_[1], true);
  if (second == nullptr) return;
  const RowRef second_ref = *second;
  const RowRef* third = row_of(members_[2], true);
  if (third == nullptr) return;
  pair_rows_ = true;
  const int words = static_cast<int>(std::max(second_ref.words, third->words));
  for (int i = 0; i < words; ++i) {
    const auto at = static_cast<std::uint32_t>(i);
    second_row_[i] = at < second_ref.words ? rows_[second_ref.row + at] : 0;
    third_row_[i] = at < third->words ? rows_[third->row + at] : 0;
    pair_row_[i] = second_row_[i] & third_row_[i];
  }
  triple_words_ = words;
}

//   R(v) = the row of v, N = the root's neighbours (the first words of a row)
//
// The fourth members of a path centred at the root are the nodes joined to both ends, R(1) AND
// R(2); those of a triangle, the nodes joined to two of its members: R(1) OR R(2) within N, and
// R(1) AND R(2) outside it. Of N only those after position 2 are candidates (their bits follow
// its own), of the others only those above the root.
NodeId* NodeEdgeCounting::fourths_from_rows(bool path, NodeId* out) const {
  const NodeId* inner_nodes = g_.begin(root_);
  const std::uint32_t from = bit_of_[members_[2]] + 1;
  const int inner = std::min(triple_words_, inner_words_);
  for (int i = static_cast<int>(from >> 6); i < inner; ++i) {
    std::uint64_t u = path ? pair_row_[i] : second_row_[i] | third_row_[i];
    if (i == static_cast<int>(from >> 6)) u &= ~std::uint64_t{0} << (from & 63);
    for (; u != 0; u &= u - 1) *out++ = inner_nodes[64 * i + std::countr_zero(u)];
  }
  for (int i = inner; i < triple_words_; ++i) {
    for (std::uint64_t u = pair_row_[i] & outer_above_[i]; u != 0; u &= u - 1)
      *out++ = node_of_bit_[64 * static_cast<std::size_t>(i) + std::countr_zero(u)];
  }
  return out;
}

//   R(v) = the row of v
//
// The common neighbours of w and a subset C of positions 0..2 are the bits of the AND of R(w)
// and the rows of C less the root, among the root's neighbours when C holds the root.
void NodeEdgeCounting::counts_from_rows(const RowRef& ref, std::array<Count, 8>& with_w) const {
  const int words = std::min(static_cast<int>(ref.words), triple_words_);
  const RowCounts c = count_rows(rows_.data() + ref.row, second_row_.data(), third_row_.data(),
                                 pair_row_.data(), std::min(words, inner_words_), words);
  with_w[1] = ref.inner;
  with_w[2] = c.inner[0] + c.outer[0];
  with_w[3] = c.inner[0];
  with_w[4] = c.inner[1] + c.outer[1];
  with_w[5] = c.inner[1];
  with_w[6] = c.inner[2] + c.outer[2];
  with_w[7] = c.inner[2];
}

//   S = positions 0..3 (w at 3), x any node outside S
//
// No symmetry breaking on x: every five-node set T is met once per connected four-node subset
// S of T, which `settle` divides out. The outside nodes are counted by the subset of S they
// join (their mask): the common-neighbour count of every subset B of S, less the members of S
// inside it, is the number of outside nodes whose mask contains B; Moebius inversion over the
// subsets turns those into exact-mask counts.
void NodeEdgeCounting::attach(NodeId w) {
  const Count dw = g_.degree(w);
  const Count d012 =
      Count{g_.degree(members_[0])} + g_.degree(members_[1]) + g_.degree(members_[2]);
  int log_dw = 1;
  while ((Count{1} << log_dw) < dw) ++log_dw;
  std::array<Count, 8> with_w{};  // with_w[C]: neighbours of w whose mask contains C
  // Eight-bit fields, one per C, summed in one register: no store on the way.
  auto sum_fields = [&](const NodeId* x, const NodeId* last) {
    while (x != last) {
      const NodeId* stop = x + std::min(kByteRun, last - x);
      std::uint64_t fields = 0;
      for (; x != stop; ++x) fields += kByteFields[mask_[*x] & 7];
      for (int c = 1; c < 8; ++c) with_w[c] += static_cast<Count>((fields >> (8 * (c - 1))) & 0xff);
    }
  };
  const int base = pattern_[3];
  const RowRef* own = nullptr;
  if (rows_for_triple() && (own = row_of(w, false)) != nullptr &&
      dw >= kRowsAbove * std::min(static_cast<int>(own->words), triple_words_)) {
    counts_from_rows(*own, with_w);
  } else if (dw <= d012 * log_dw) {
    // A neighbour of w joined to neither position 0 nor 1 adds only to with_w[4], the common
    // neighbours of w and position 2, which is a triangle count when the two are joined. The
    // same w meets many positions 2 under one pair of positions 0 and 1, so its neighbours
    // joined to either of them (its near list) are kept from the first walk of its whole list,
    // and later walks take the near list alone.
    const bool joined_to_third = (base >> pattern_pair(3, 2)) & 1;
    if (joined_to_third && has_near_list(w)) {
      const NodeId* first = near_.data() + near_at_[w];
      sum_fields(first, first + near_size_[w]);
      with_w[4] = triangles_[joined_edge_[3][2]];
    } else if (has_near_list(w) || near_used_ + static_cast<std::size_t>(dw) >
                                       std::numeric_limits<std::uint32_t>::max()) {
      sum_fields(g_.begin(w), g_.end(w));
    } else {
      if (near_.size() < near_used_ + static_cast<std::size_t>(dw))
        near_.resize(std::max(2 * near_.size(), near_used_ + static_cast<std::size_t>(dw)));
      NodeId* out = near_.data() + near_used_;
      NodeId* kept = out;
      for (const NodeId* x = g_.begin(w); x != g_.end(w);) {
        const NodeId* stop = x + std::min(kByteRun, g_.end(w) - x);
        std::uint64_t fields = 0;
        for (; x != stop; ++x) {
          const int m = mask_[*x] & 7;
          fields += kByteFields[m];
          *kept = *x;
          kept += (m & 3) != 0;
        }
        for (int c = 1; c < 8; ++c)
          with_w[c] += static_cast<Count>((fields >> (8 * (c - 1))) & 0xff);
      }
      near_marks_.mark(w);
      near_at_[w] = static_cast<std::uint32_t>(near_used_);
      near_size_[w] = static_cast<std::uint32_t>(kept - out);
      near_used_ += static_cast<std::size_t>(kept - out);
    }
  } else {
    // w's list is long: look the neighbours of the three others up in it.
    // by_mask[low_mask]: neighbours of w whose mask over positions 0..2 is low_mask.
    std::array<Count, 8> by_mask{};
    for (int q = 0; q < 3; ++q) {
      for (const NodeId* x = g_.begin(members_[q]); x != g_.end(members_[q]); ++x) {
        const int low_mask = mask_[*x] & 7;
        if ((low_mask & -low_mask) != (1 << q)) continue;  // met first through its lowest member
        if (std::binary_search(g_.begin(w), g_.end(w), *x)) ++by_mask[low_mask];
      }
    }
    for (int c = 1; c < 8; ++c)
      for (int low_mask = 1; low_mask < 8; ++low_mask)
        if ((low_mask & c) == c) with_w[c] += by_mask[low_mask];
  }
  // The inversion is linear, so the members of S counted in each B are taken away after it, as
  // inverted once per pattern in `joined_inside_`. Slot 0 of the second half (no member of
  // positions 0..2) is w's degree; slot 0 of the first is never read.
  with_w[0] = dw;
  std::array<Count, 16> f;
  for (int b = 0; b < 8; ++b) f[b] = common_[b];
  for (int b = 0; b < 8; ++b) f[8 + b] = with_w[b];
  invert_masks(f);
  for (int b = 0; b < 16; ++b) f[b] -= joined_inside_[base][b];
  // Positions 0..2 stay for the whole loop over w: their share waits in `held_`.
  std::array<Count, 16>& later = held_.five[base >> pattern_shift(3)];
  held_.five_bits |= 1u << (base >> pattern_shift(3));
  for (int m = 1; m < 16; ++m) later[m] += f[m];
  // Every class added, the empty ones too: no branch on the counts.
  Slot& slot = *fourth_slot_;
  const std::array<std::int8_t, 16>& orbit = fourth_orbit_[base];
  for (int m = 1; m < 16; ++m) slot.node[orbit[m]] += f[m];
  slot.bits[0] |= fourth_bits_[base][0];
  slot.bits[1] |= fourth_bits_[base][1];
  if (!edges_) return;
  EdgeSlot& edges = *fourth_edges_;
  for (int q = 0; q < 2; ++q) {
    if (!((base >> pattern_pair(3, q)) & 1)) continue;
    const std::array<std::int8_t, 16>& pair_orbit = fourth_edge_orbit_[base][q];
    std::array<Count, kNumEdgeOrbits + 1>& edge = edges.edge[q];
    for (int m = 1; m < 16; ++m) edge[pair_orbit[m]] += f[m];
    edges.bits[q][0] |= fourth_edge_bits_[base][q][0];
    edges.bits[q][1] |= fourth_edge_bits_[base][q][1];
  }
  if (!((base >> pattern_pair(3, 2)) & 1)) return;
  if (!gather_ && third_small_ != nullptr) {
    // Every class added, the empty ones too, without a look-up per add.
    const std::array<std::int8_t, 16>& at = small_slots_[base];
    for (int m = 1; m < 16; ++m) s_.add_small(third_small_ + at[m], f[m]);
    return;
  }
  if (!gather_) {
    unsigned present = 0;
    for (int m = 1; m < 16; ++m) present |= static_cast<unsigned>(f[m] != 0) << m;
    for (; present != 0; present &= present - 1) {
      const int m = std::countr_zero(present);
      const PatternClass& c = t_.five[base | (m << 6)];
      s_.add_edge(joined_edge_[3][2], c.orbit[pattern_pair(3, 2)], f[m]);
    }
    return;
  }
  // The slot taken by `record_four` for this set.
  Count* row = to_third_.data() + to_third_at_slot_ * static_cast<std::size_t>(to_third_width_);
  const std::array<std::int8_t, 16>& column = to_third_columns_[base];
  for (int m = 1; m < 16; ++m) row[column[m]] += f[m];
  to_third_used_[to_third_at_slot_][0] |= to_third_bits_[base][0];
  to_third_used_[to_third_at_slot_][1] |= to_third_bits_[base][1];
}

void NodeEdgeCounting::release_to_third() {
  const std::size_t width = static_cast<std::size_t>(to_third_width_);
  for (std::size_t i = 0; i < to_third_edges_.size(); ++i) {
    Count* row = to_third_.data() + i * width;
    for (int word = 0; word < 2; ++word) {
      for (std::uint64_t bits = to_third_used_[i][word]; bits != 0; bits &= bits - 1) {
        const int column = 64 * word + std::countr_zero(bits);
        if (row[column] == 0) continue;
        s_.add_edge(to_third_edges_[i], to_third_orbit_[static_cast<std::size_t>(column)],
                    row[column]);
        row[column] = 0;
      }
      to_third_used_[i][word] = 0;
    }
    row[width - 1] = 0;
  }
  to_third_edges_.clear();
  if (++to_third_stamp_ == 0) {
    std::fill(to_third_at_.begin(), to_third_at_.end(), ThirdAt{});
    to_third_stamp_ = 1;
  }
}

//   positions 0 and 1 = the root and one of its neighbours; `later` = the root's neighbours
//   after position 1, the candidates for position 2
//
// A set closes at a position 2 only if position 2 is joined to position 1 (a triangle) or shares
// with it a neighbour above the root that is not a neighbour of the root before position 2 (the
// fourth member of a path centred at the root). The walks of length two from position 1 over
// such neighbours give every position 2 that can close a set (and perhaps some that cannot), in
// `closing_`. Taking every node of `later` instead costs about its degree for each (the search
// for the fourth member), and most of them close nothing when the root's neighbours are many and
// seldom joined: the walks are taken when they are the shorter, so that a hub at the root costs
// the neighbours of its neighbours, not every pair of them. Returns false when `later` is the
// cheaper.
bool NodeEdgeCounting::closing_seconds(NodeId second, grow::Segment later) {
  // Both costs summed side by side, the smaller one first, until one of them is complete.
  std::int64_t walk = 0, plain = 0;
  const NodeId* first = above_root(second);
  const NodeId* walked = first;
  const NodeId* tried = later.begin;
  for (;;) {
    if (walk <= plain) {
      if (walked == g_.end(second)) break;
      walk += 1 + g_.degree(*walked++);
    } else {
      if (tried == later.end) return false;
      plain += 16 + g_.degree(*tried++);
    }
  }
  if (walk == plain && tried == later.end) return false;
  closing_marks_.make(static_cast<std::size_t>(g_.n));
  closing_marks_.next();
  closing_.clear();
  auto take = [&](NodeId y) {
    // A neighbour of the root after position 1, not yet taken.
    if (y <= second || !(mask_[y] & 1) || !closing_marks_.take(y)) return;
    closing_.push_back(y);
  };
  for (const NodeId* x = first; x != g_.end(second); ++x) {
    take(*x);
    // A neighbour x of the root closes a path centred at the root only as a member after
    // position 2: its own list gives only positions 2 before it.
    const NodeId* y = g_.begin(*x);
    if (mask_[*x] & 1) {
      for (; y != g_.end(*x) && *y < *x; ++y) take(*y);
    } else {
      for (; y != g_.end(*x); ++y) take(*y);
    }
  }
  std::sort(closing_.begin(), closing_.end());
  return true;
}

//   a = the root, b = a node not joined to a and above it, l = a leaf: a neighbour of a of
//   degree two whose other neighbour is b
//
// Two hubs sharing many leaves close a four-cycle a-l-b-l' with every pair of them, and all
// those cycles are alike: no other node is joined to l or l', so the five-node sets around one
// are counted from the degrees of a and b and their common neighbours alone. Such pairs of leaves
// are credited together, once per group (`credit_shared_leaves`, when its first leaf takes
// position 1), and a leaf at position 1 takes as position 2 only the common neighbours of a and
// b that are not leaves of the group (`group_seconds`): the leaves cost their number, not the
// square of it.
void NodeEdgeCounting::find_shared_leaves() {
  shared_ready_ = true;
  if (shared_of_.empty()) {
    shared_marks_.make(static_cast<std::size_t>(g_.n));
    shared_of_.assign(static_cast<std::size_t>(g_.n), -1);
  }
  shared_marks_.next();
  pending_.clear();
  leaves_.clear();
  others_.clear();
  groups_.clear();
  for (const NodeId* v = above_root(root_); v != g_.end(root_); ++v) {
    if (g_.degree(*v) != 2) continue;
    const NodeId* ends = g_.begin(*v);
    const NodeId partner = ends[0] == root_ ? ends[1] : ends[0];
    if (partner > root_ && !(mask_[partner] & 1)) pending_.emplace_back(partner, *v);
  }
  std::sort(pending_.begin(), pending_.end());
  for (std::size_t i = 0; i < pending_.size();) {
    std::size_t j = i;
    while (j < pending_.size() && pending_[j].first == pending_[i].first) ++j;
    if (j - i >= 2) {
      const auto group = static_cast<std::int32_t>(groups_.size());
      groups_.push_back(
          {pending_[i].first, static_cast<std::int64_t>(leaves_.size()), 0, -1, -1, 0});
      for (std::size_t k = i; k < j; ++k) {
        leaves_.push_back(pending_[k].second);
        shared_marks_.mark(pending_[k].second);
        shared_of_[pending_[k].second] = group;
      }
      groups_.back().last = static_cast<std::int64_t>(leaves_.size());
    }
    i = j;
  }
}

// The candidates for position 2 after a shared leaf at position 1: the common neighbours of the
// root and the partner above it, less the leaves of its group, which are credited together.
grow::Segment NodeEdgeCounting::group_seconds(int group, NodeId second) {
  LeafGroup& lg = groups_[static_cast<std::size_t>(group)];
  if (lg.others_first < 0) {
    lg.others_first = static_cast<std::int64_t>(others_.size());
    for (const NodeId* y = g_.begin(lg.partner); y != g_.end(lg.partner); ++y) {
      if (!(mask_[*y] & 1)) continue;
      ++lg.common;
      if (*y > root_ && shared_group(*y) != group) others_.push_back(*y);
    }
    lg.others_last = static_cast<std::int64_t>(others_.size());
  }
  if (second == leaves_[static_cast<std::size_t>(lg.first)]) credit_shared_leaves(group);
  const NodeId* first = others_.data() + lg.others_first;
  const NodeId* last = others_.data() + lg.others_last;
  return {std::upper_bound(first, last, second), last};
}

//   positions: 0 = the root, 1 and 2 = two leaves of the group, 3 = the partner; x outside
//
// Every pair of leaves l_i < l_j of the group makes the same four-cycle with the same outside
// nodes: x joined to the root alone, to the partner alone, or to both (the other common
// neighbours). The leaf l_i is at position 1 in c - 1 - i of the cycles and at position 2 in i.
void NodeEdgeCounting::credit_shared_leaves(int group) {
  const LeafGroup& lg = groups_[static_cast<std::size_t>(group)];
  const Count c = lg.last - lg.first;
  const Count cycles = c * (c - 1) / 2;
  const NodeId partner = lg.partner;
  constexpr int kCycle = (1 << pattern_pair(1, 0)) | (1 << pattern_pair(2, 0)) |
                         (1 << pattern_pair(3, 1)) | (1 << pattern_pair(3, 2));
  // Outside nodes by mask over positions 0..3 (bit 0 the root, bit 3 the partner).
  const std::array<std::pair<int, Count>, 4> outside = {{
      {0, 1},
      {0b0001, Count{g_.degree(root_)} - lg.common},
      {0b1000, Count{g_.degree(partner)} - lg.common},
      {0b1001, lg.common - 2},
  }};
  for (const auto& [m, h] : outside) {
    if (h == 0) continue;
    const PatternClass& k = m == 0 ? t_.four[kCycle] : t_.five[kCycle | (m << pattern_shift(4))];
    s_.gcount[k.gtype] += cycles * h;
    s_.add_node(node(root_), k.ntype[0], cycles * h);
    s_.add_node(node(partner), k.ntype[3], cycles * h);
    for (std::int64_t i = 0; i < c; ++i) {
      const NodeId leaf = leaves_[static_cast<std::size_t>(lg.first + i)];
      const Count as_first = (c - 1 - i) * h, as_second = i * h;
      if (as_first != 0) s_.add_node(node(leaf), k.ntype[1], as_first);
      if (as_second != 0) s_.add_node(node(leaf), k.ntype[2], as_second);
      if (!edges_) continue;
      const std::uint32_t to_root = edge_between(leaf, root_);
      const std::uint32_t to_partner = edge_between(leaf, partner);
      if (as_first != 0) {
        s_.add_edge(to_root, k.orbit[pattern_pair(1, 0)], as_first);
        s_.add_edge(to_partner, k.orbit[pattern_pair(3, 1)], as_first);
      }
      if (as_second != 0) {
        s_.add_edge(to_root, k.orbit[pattern_pair(2, 0)], as_second);
        s_.add_edge(to_partner, k.orbit[pattern_pair(3, 2)], as_second);
      }
    }
  }
}

template <bool kSmall>
inline void NodeEdgeCounting::add_marked_node(NodeId v, Count* counts,
                                              std::array<std::uint64_t, 2>& bits) {
  if constexpr (kSmall) {
    if (std::uint16_t* row = s_.small_node_row(v); row != nullptr) {
      const std::array<std::int8_t, kNumNodeOrbits>& slot = s_.small_columns().node_slot;
      for (int word = 0; word < 2; ++word) {
        for (std::uint64_t left = bits[word]; left != 0; left &= left - 1) {
          const int j = 64 * word + std::countr_zero(left);
          if (counts[j] == 0) continue;
          if (slot[static_cast<std::size_t>(j)] >= 0) {
            s_.add_small(row + slot[static_cast<std::size_t>(j)], counts[j]);
          } else {
            s_.add_node(v, j, counts[j]);
          }
          counts[j] = 0;
        }
        bits[word] = 0;
      }
      return;
    }
  }
  for (int word = 0; word < 2; ++word) {
    for (std::uint64_t left = bits[word]; left != 0; left &= left - 1) {
      const int j = 64 * word + std::countr_zero(left);
      if (counts[j] == 0) continue;
      s_.add_node(v, j, counts[j]);
      counts[j] = 0;
    }
    bits[word] = 0;
  }
}

template <bool kSmall>
inline void NodeEdgeCounting::add_marked_edge(std::uint32_t e, Count* counts,
                                              std::array<std::uint64_t, 2>& bits) {
  if constexpr (kSmall) {
    if (std::uint16_t* row = s_.small_edge_row(e); row != nullptr) {
      const std::array<std::int8_t, kNumEdgeOrbits>& slot = s_.small_columns().edge_slot;
      for (int word = 0; word < 2; ++word) {
        for (std::uint64_t left = bits[word]; left != 0; left &= left - 1) {
          const int y = 64 * word + std::countr_zero(left);
          if (counts[y] == 0) continue;
          if (slot[static_cast<std::size_t>(y)] >= 0) {
            s_.add_small(row + slot[static_cast<std::size_t>(y)], counts[y]);
          } else {
            s_.add_edge(e, y, counts[y]);
          }
          counts[y] = 0;
        }
        bits[word] = 0;
      }
      return;
    }
  }
  for (int word = 0; word < 2; ++word) {
    for (std::uint64_t left = bits[word]; left != 0; left &= left - 1) {
      const int y = 64 * word + std::countr_zero(left);
      if (counts[y] == 0) continue;
      s_.add_edge(e, y, counts[y]);
      counts[y] = 0;
    }
    bits[word] = 0;
  }
}

// Adds the credits gathered for the fourth members under positions 0 and 1, and clears them.
void NodeEdgeCounting::release_fourths() {
  if (s_.adds_in_place()) {
    release_fourths_into<false>();
  } else {
    release_fourths_into<true>();
  }
}

template <bool kSmall>
void NodeEdgeCounting::release_fourths_into() {
  for (std::size_t i = 0; i < slot_nodes_.size(); ++i) {
    Slot& slot = slots_[i];
    add_marked_node<kSmall>(node(slot_nodes_[i]), slot.node.data(), slot.bits);
    if (!edges_) continue;
    EdgeSlot& edges = edge_slots_[i];
    for (int q = 0; q < 2; ++q) {
      if (!((edges.joined >> q) & 1)) continue;
      add_marked_edge<kSmall>(edges.number[q], edges.edge[q].data(), edges.bits[q]);
      edges.edge[q][kNumEdgeOrbits] = 0;
    }
  }
  slot_nodes_.clear();
  slot_marks_.next();
}

// Adds the credits gathered for positions 0..2 and their pairs, and clears them.
void NodeEdgeCounting::release_held() {
  if (s_.adds_in_place()) {
    release_held_into<false>();
  } else {
    release_held_into<true>();
  }
}

template <bool kSmall>
void NodeEdgeCounting::release_held_into() {
  for (unsigned fourth_masks = held_.five_bits; fourth_masks != 0;
       fourth_masks &= fourth_masks - 1) {
    const int fourth_mask = std::countr_zero(fourth_masks);
    const int base = pattern_[2] | (fourth_mask << pattern_shift(3));
    // Every class added, the empty ones too: no branch on the counts.
    std::array<Count, 16>& five = held_.five[fourth_mask];
    const FirstOrbits& o = first_orbits_[base];
    for (int m = 1; m < 16; ++m) {
      const Count h = five[m];
      s_.gcount[o.graphlet[m]] += h;
      for (int q = 0; q < 3; ++q) held_.node[q][o.node[q][m]] += h;
    }
    for (int q = 0; q < 3; ++q)
      for (int word = 0; word < 2; ++word) held_.node_bits[q][word] |= o.bits[q][word];
    if (edges_) {
      for (int i = 0; i < 3; ++i) {
        if (!((base >> i) & 1)) continue;
        for (int m = 1; m < 16; ++m) held_.edge[i][o.edge[i][m]] += five[m];
        for (int word = 0; word < 2; ++word) held_.edge_bits[i][word] |= o.edge_bits[i][word];
      }
    }
    five.fill(0);
  }
  held_.five_bits = 0;
  for (int q = 0; q < 3; ++q)
    add_marked_node<kSmall>(node(members_[q]), held_.node[q].data(), held_.node_bits[q]);
  if (!edges_) return;
  constexpr int kP[3] = {1, 2, 2}, kQ[3] = {0, 0, 1};
  for (int i = 0; i < 3; ++i)
    add_marked_edge<kSmall>(joined_edge_[kP[i]][kQ[i]], held_.edge[i].data(), held_.edge_bits[i]);
}

// The roots of the node-and-edge counting in the order of decreasing degree: the sets rooted at
// node a are those whose member of the highest degree (the smallest number among equals) is a.
// The low-degree members are then the fourth members, whose lists are walked for every set met,
// while a hub costs the walks of length two from its neighbours (`closing_seconds`). The callers
// split a root by its neighbours above it in their numbering; each part takes the same share of
// the root's neighbours of lower degree, the last one all that remain; `root_share` splits
// them in the walk's own order.
class ByDegree final : public SubgraphWalk {
 public:
  ByDegree(const FastGraph& g, const PatternTables& t, FastStore& s)
      : g_(g), ranked_(*g.by_degree), walk_(ranked_, g, t, s) {}

  void root(NodeId a, std::int64_t lo, std::int64_t hi) override {
    const std::int64_t above = g_.end(a) - std::upper_bound(g_.begin(a), g_.end(a), a);
    const NodeId r = g_.rank_of_node[a];
    if (lo == 0 && hi >= above) {
      walk_.root(r);
    } else {
      const std::int64_t lower = walk_.second_members(r);
      walk_.root(r, lo * lower / above,
                 hi >= above ? std::numeric_limits<std::int64_t>::max() : hi * lower / above);
    }
    walk_.release_to_third();
  }
  std::int64_t second_members(NodeId a) const override {
    return walk_.second_members(g_.rank_of_node[a]);
  }
  void root_share(NodeId a, std::int64_t share, std::int64_t shares) override {
    walk_.root_share(g_.rank_of_node[a], share, shares);
    walk_.release_to_third();
  }

 private:
  const FastGraph& g_;
  const FastGraph& ranked_;
  NodeEdgeCounting walk_;
};

}  // namespace

std::unique_ptr<SubgraphWalk> make_node_edge_counting(const FastGraph& g, const PatternTables& t,
                                                      FastStore& s) {
  return std::make_unique<ByDegree>(g, t, s);
}

}  // namespace orbtally
