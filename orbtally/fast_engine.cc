#include "fast_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <utility>

#include "catalogue.h"
#include "count_range.h"
#include "derived_orbits.h"
#include "errors.h"
#include "parallel_ranges.h"

namespace orbtally {

void FastGraph::number_edges_in_parallel(std::int64_t block, int threads) {
  std::vector<std::uint32_t> first_edge(static_cast<std::size_t>(n) + 1, 0);
  auto upper = [this](NodeId u) { return std::upper_bound(begin(u), end(u), u); };
  for_each_block(n, block, threads, [&](std::int64_t lo, std::int64_t hi) {
    for (auto u = static_cast<NodeId>(lo); u < hi; ++u)
      first_edge[u + 1] = static_cast<std::uint32_t>(end(u) - upper(u));
  });
  for (NodeId u = 0; u < n; ++u) first_edge[u + 1] += first_edge[u];
  for_each_block(n, block, threads, [&](std::int64_t lo, std::int64_t hi) {
    for (auto u = static_cast<NodeId>(lo); u < hi; ++u) {
      std::uint32_t next = first_edge[u];
      for (const NodeId* y = upper(u); y != end(u); ++y, ++next) {
        const NodeId x = *y;
        edge_of[y - neighbors.data()] = next;
        edge_of[std::lower_bound(begin(x), end(x), u) - neighbors.data()] = next;
      }
    }
  });
}

FastGraph::FastGraph(const GraphStore& g, bool with_triangles, int threads)
    : n(g.num_nodes()), m(g.num_edges()) {
  offsets.resize(static_cast<std::size_t>(n) + 1);
  neighbors.resize(static_cast<std::size_t>(2 * m));
  edge_of.resize(static_cast<std::size_t>(2 * m));
  // Every step below writes only the entries of its own nodes, so blocks of nodes can go to
  // any thread in any order; blocks are small enough that a hub does not hold one thread long.
  const std::int64_t block = std::max<std::int64_t>(256, n / (64 * std::max(threads, 1)));
  for_each_block(n, block, threads, [&](std::int64_t first, std::int64_t last) {
    for (auto v = static_cast<NodeId>(first); v < last; ++v) {
      offsets[v] = g.offset(v);
      const auto span = g.neighbors(v);
      std::copy(span.begin(), span.end(), neighbors.begin() + g.offset(v));
      std::sort(neighbors.begin() + g.offset(v), neighbors.begin() + g.offset(v) + span.size());
    }
  });
  offsets[n] = 2 * m;
  // Number the edges by smaller end, then larger end: u's edges to larger nodes are the tail of
  // its ascending list and take the numbers after those of every smaller u. The entry of the
  // same edge in x's list is where u stands in it.
  if (threads <= 1) {
    // One thread: the entries u < x of x's list come first and ascending, so they are met in
    // the same order as the loop over u reaches them.
    std::vector<std::int64_t> cursor(offsets.begin(), offsets.end() - 1);
    std::uint32_t next = 0;
    for (NodeId u = 0; u < n; ++u) {
      for (std::int64_t i = offsets[u]; i < offsets[u + 1]; ++i) {
        const NodeId x = neighbors[i];
        if (x < u) continue;
        edge_of[i] = next;
        edge_of[cursor[x]++] = next;
        ++next;
      }
    }
  } else {
    number_edges_in_parallel(block, threads);
  }
  if (!with_triangles) return;
  has_triangles = true;
  // Common neighbours of u and x: from the end with the longer list (ties by number), whose
  // neighbours are marked, walk the shorter list.
  triangles.assign(static_cast<std::size_t>(m), 0);
  auto longer = [this](NodeId u, NodeId x) {
    return degree(u) > degree(x) || (degree(u) == degree(x) && u > x);
  };
  // One row of marks per worker, the node whose neighbours are marked; no more rows than the
  // mean degree, so that they take no more memory than the neighbour lists.
  const int markers =
      static_cast<int>(std::clamp<std::int64_t>(n > 0 ? 2 * m / n : 1, 1, std::max(threads, 1)));
  std::vector<std::vector<NodeId>> marks(static_cast<std::size_t>(markers));
  for_each_block_of_worker(n, block, markers, [&](int worker, std::int64_t lo, std::int64_t hi) {
    std::vector<NodeId>& mark = marks[static_cast<std::size_t>(worker)];
    if (mark.empty()) mark.assign(static_cast<std::size_t>(n), -1);
    for (auto u = static_cast<NodeId>(lo); u < hi; ++u) {
      for (const NodeId* y = begin(u); y != end(u); ++y) mark[*y] = u;
      for (std::int64_t i = offsets[u]; i < offsets[u + 1]; ++i) {
        const NodeId x = neighbors[i];
        if (!longer(u, x)) continue;
        std::int32_t common = 0;
        for (const NodeId* y = begin(x); y != end(x); ++y) common += mark[*y] == u;
        triangles[edge_of[i]] = common;
      }
    }
  });
}

namespace {

struct Segment {
  const NodeId* begin;
  const NodeId* end;
};

// The candidates of a growing set: the unused tail of each ancestor's own candidates, then the
// exclusive neighbours of the newest member.
struct Candidates {
  std::array<Segment, 4> seg;
  int count = 0;
};

}  // namespace

class Grower {
 public:
  Grower(const FastGraph& g, const PatternTables& t, FastStore& s)
      : g_(g),
        t_(t),
        s_(s),
        edges_(s.keep != PairKeep::kNone),
        non_edges_(s.keep == PairKeep::kAll),
        attach_(s.keep != PairKeep::kAll && g.has_triangles),
        edge_ids_(edges_ || attach_),
        mask_(static_cast<std::size_t>(g.n), 0) {
    if (attach_) s.credits = true;
    // inside_[pattern][B]: members of the four-node set (not in B) joined to every member in B.
    for (int pattern = 0; pattern < 64; ++pattern) {
      for (int b = 1; b < 16; ++b) {
        int count = 0;
        for (int s4 = 0; s4 < 4; ++s4) {
          if ((b >> s4) & 1) continue;
          bool all = true;
          for (int q = 0; q < 4; ++q) {
            if (!((b >> q) & 1)) continue;
            const int bit = s4 > q ? pattern_pair(s4, q) : pattern_pair(q, s4);
            all = all && ((pattern >> bit) & 1);
          }
          count += all;
        }
        inside_[pattern][b] = count;
      }
    }
    if (edge_ids_) edge_to_.resize(static_cast<std::size_t>(g.n));
    if (non_edges_) {
      for (int q = 0; q < 3; ++q) {
        pair_stamp_[q].assign(static_cast<std::size_t>(g.n), 0);
        pair_cache_[q].resize(static_cast<std::size_t>(g.n));
      }
    }
  }

  // The sets rooted at a whose second member is one of the neighbours of a above a numbered
  // lo..hi-1 (in increasing order); all of them by default.
  void root(NodeId a, std::int64_t lo = 0,
            std::int64_t hi = std::numeric_limits<std::int64_t>::max());

 private:
  // The neighbours of w larger than the root: the only ones a set rooted there may contain.
  const NodeId* above_root(NodeId w) const {
    return std::upper_bound(g_.begin(w), g_.end(w), root_);
  }
  // The neighbours whose marks the engine keeps: all of them when it counts attachments.
  const NodeId* marked_from(NodeId w) const { return attach_ ? g_.begin(w) : above_root(w); }
  // Common neighbours of the members at positions 0..2 in `members` (a bit set), with those
  // three marked.
  Count common_of_three(int members) const;
  void three_node_sums();
  void attach(NodeId w);
  void release_held();
  void mark(int p, NodeId w);
  void unmark(int p, NodeId w);
  Count* non_edge(int q, NodeId w);
  void new_stay(int q);
  void place(int p, const Candidates& cand, const NodeId* stop = nullptr);
  void fourth();
  void close(NodeId w);
  void leaves(const Candidates& cand);
  void record(int k);

  const FastGraph& g_;
  const PatternTables& t_;
  FastStore& s_;
  const bool edges_, non_edges_, attach_;
  const bool edge_ids_;  // edge numbers are tracked: for the edge counters or the triangles
  NodeId root_ = 0;
  // Bit q: the node is joined to the member at position q (q < 4), for nodes above the root.
  std::vector<std::uint8_t> mask_;
  // Number of the edge from the node to the member at position q, valid where bit q is set.
  std::vector<std::array<std::uint32_t, 4>> edge_to_;
  // Counters of the unjoined pair (member at position q, x), looked up once per stay of a
  // member at that position: the stay's number is `stay_[q]`, and pair_stamp_[q][x] names the
  // stay in which pair_cache_[q][x] was found.
  std::array<std::uint32_t, 3> stay_{};
  std::array<std::vector<std::uint32_t>, 3> pair_stamp_;
  std::array<std::vector<Count*>, 3> pair_cache_;

  std::array<NodeId, 5> v_{};    // members by position
  std::array<int, 5> pat_{};     // pattern of positions 0..p
  std::uint32_t pe_[5][4] = {};  // edge number of joined pair (p, q)
  Count* pn_[5][4] = {};         // counters of unjoined pair (p, q)
  std::array<std::vector<NodeId>, 4> excl_;
  std::array<std::array<int, 16>, 64> inside_{};
  // sums3_[C]: common neighbours of the members at positions in C, for C within {0, 1, 2};
  // worked out for positions 0..2 when their first four-node set is closed.
  std::array<Count, 8> sums3_{};
  bool sums_ready_ = false;
  // Credits of the members at positions 0..2 and of their pairs (by pattern_pair), gathered
  // over one loop of position 3 (four-node sets and, by attachment, five-node sets).
  struct Held {
    std::array<std::array<Count, kNumNodeOrbits>, 3> node{};
    std::array<std::array<Count, kNumEdgeOrbits>, 3> edge{};
    // five[wm][m]: five-node sets of the loop so far whose fourth member joins positions wm
    // of 0..2 and whose fifth joins positions m of 0..3; credited to positions 0..2 at release.
    std::array<std::array<Count, 16>, 8> five{};
    // Which of the above are non-zero: node and edge orbits by bit, five[wm] by bit wm.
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

void Grower::mark(int p, NodeId w) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << p);
  const NodeId* first = marked_from(w);
  const NodeId* last = g_.end(w);
  if (edge_ids_) {
    const std::uint32_t* e = g_.edge_of.data() + (first - g_.neighbors.data());
    for (const NodeId* u = first; u != last; ++u, ++e) {
      mask_[*u] |= bit;
      edge_to_[*u][p] = *e;
    }
  } else {
    for (const NodeId* u = first; u != last; ++u) mask_[*u] |= bit;
  }
}

void Grower::unmark(int p, NodeId w) {
  const std::uint8_t keep = static_cast<std::uint8_t>(~(1u << p));
  for (const NodeId* u = marked_from(w); u != g_.end(w); ++u) mask_[*u] &= keep;
}

Count* Grower::non_edge(int q, NodeId w) {
  // Position 3 meets each partner once per stay.
  if (q == 3) return s_.necount.at(NonEdgeCounts::key(v_[q], w));
  if (pair_stamp_[q][w] != stay_[q]) {
    pair_stamp_[q][w] = stay_[q];
    pair_cache_[q][w] = s_.necount.at(NonEdgeCounts::key(v_[q], w));
  }
  return pair_cache_[q][w];
}

void Grower::new_stay(int q) {
  if (!non_edges_ || q == 3) return;
  if (++stay_[q] == 0) {  // wrapped: forget every stamp
    std::fill(pair_stamp_[q].begin(), pair_stamp_[q].end(), 0);
    stay_[q] = 1;
  }
}

// Adds one instance of the k-node set at positions 0..k-1.
void Grower::record(int k) {
  const int pattern = pat_[k - 1];
  const PatternClass& c = t_.of(k, pattern);
  ++s_.gcount[c.gtype];
  if (attach_ && k == 4) {
    // Positions 0..2 stay for the whole loop over position 3: their credits gather in `held_`.
    for (int q = 0; q < 3; ++q) held_.add_node(q, c.ntype[q], 1);
    s_.add_node(v_[3], c.ntype[3], 1);
    if (!edges_) return;
    for (int i = 0; i < 3; ++i)
      if ((pattern >> i) & 1) held_.add_edge(i, c.orbit[i], 1);
    for (int q = 0; q < 3; ++q) {
      const int i = pattern_pair(3, q);
      if ((pattern >> i) & 1) s_.add_edge(pe_[3][q], c.orbit[i], 1);
    }
    return;
  }
  for (int i = 0; i < k; ++i) s_.add_node(v_[i], c.ntype[i], 1);
  for (int p = 1; p < k; ++p) {
    for (int q = 0; q < p; ++q) {
      const int i = pattern_pair(p, q);
      if ((pattern >> i) & 1) {
        if (edges_) s_.add_edge(pe_[p][q], c.orbit[i], 1);
      } else if (non_edges_) {
        ++pn_[p][q][c.orbit[i]];
      }
    }
  }
}

//   root = position 0; a set grows one member at a time up to five members
//   (position p is filled from the candidates of positions 0..p-1)
//
// Symmetry breaking: every member is larger than the root, and a node becomes a candidate only
// when it is a neighbour of the newest member and of no earlier member; so a connected set is
// produced once, from its smallest node, along one order of additions.
void Grower::root(NodeId a, std::int64_t lo, std::int64_t hi) {
  root_ = a;
  v_[0] = a;
  new_stay(0);
  pat_[0] = 0;
  const NodeId* first = above_root(a);
  const std::int64_t size = g_.end(a) - first;
  hi = std::min(hi, size);
  if (lo >= hi) return;
  mark(0, a);
  Candidates cand;
  cand.seg[0] = {first + lo, g_.end(a)};
  cand.count = 1;
  place(1, cand, first + hi);
  unmark(0, a);
}

void Grower::place(int p, const Candidates& cand, const NodeId* stop) {
  for (int si = 0; si < cand.count; ++si) {
    // `stop` ends the walk over the first segment early; the sets grown from the members
    // walked still see the whole of it.
    const NodeId* last = si == 0 && stop ? stop : cand.seg[si].end;
    for (const NodeId* it = cand.seg[si].begin; it != last; ++it) {
      const NodeId w = *it;
      // A member of a four-node set in which every node has two neighbours has two
      // neighbours itself: a pendant at position 1 or 2 closes no such set.
      if (attach_ && g_.degree(w) < 2) continue;
      v_[p] = w;
      new_stay(p);
      const int m = mask_[w];
      pat_[p] = pat_[p - 1] | (m << pattern_shift(p));
      for (int q = 0; q < p; ++q) {
        if ((m >> q) & 1) {
          if (edge_ids_) pe_[p][q] = edge_to_[w][q];
        } else if (non_edges_) {
          pn_[p][q] = non_edge(q, w);
        }
      }
      if (attach_) {
        // Only three-node sets of the root and two of its neighbours close a four-node set that
        // counts (see `fourth`), and the fourth member is looked for in the members' lists; the
        // orbits of three-node sets are derived.
        if (p == 2) {
          fourth();
          continue;
        }
        mark(1, w);
        Candidates child;
        child.seg[0] = {it + 1, cand.seg[si].end};
        child.count = 1;
        place(2, child);
        unmark(1, w);
        continue;
      }
      if (p >= 2) record(p + 1);

      Candidates child;
      child.seg[0] = {it + 1, cand.seg[si].end};
      child.count = 1;
      for (int sj = si + 1; sj < cand.count; ++sj) child.seg[child.count++] = cand.seg[sj];
      std::vector<NodeId>& excl = excl_[p];
      excl.clear();
      const NodeId* first = above_root(w);
      for (const NodeId* u = first; u != g_.end(w); ++u)
        if (mask_[*u] == 0) excl.push_back(*u);
      child.seg[child.count++] = {excl.data(), excl.data() + excl.size()};

      mark(p, w);
      if (p == 3) {
        leaves(child);
      } else {
        place(p + 1, child);
      }
      unmark(p, w);
    }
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
void Grower::fourth() {
  const int pattern = pat_[2];
  const NodeId last = v_[2];
  auto above = [&](int q, NodeId bound) {
    return Segment{std::upper_bound(g_.begin(v_[q]), g_.end(v_[q]), bound), g_.end(v_[q])};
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
  if (pattern == 0b011) {
    const Segment ends[2] = {above(1, root_), above(2, root_)};
    if (ends[1].end - ends[1].begin < ends[0].end - ends[0].begin) {
      // Every node of position 2's list is joined to it.
      for (const NodeId* x = ends[1].begin; x != ends[1].end; ++x) {
        const int m = mask_[*x] & 3;
        if ((m & 2) && candidate(*x, m)) {
          ensure_marked();
          close(*x);
        }
      }
    } else {
      ensure_marked();
      for (const NodeId* x = ends[0].begin; x != ends[0].end; ++x) {
        const int m = mask_[*x] & 7;
        if ((m & 6) == 6 && candidate(*x, m)) close(*x);
      }
    }
  } else {
    ensure_marked();
    // A triangle: every x joined to two of its nodes lies in at least one of the two shortest
    // lists; one met in the first is skipped in the second.
    std::array<Segment, 3> lists = {above(0, last), above(1, root_), above(2, root_)};
    std::array<int, 3> order = {0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return lists[a].end - lists[a].begin < lists[b].end - lists[b].begin;
    });
    const int first = order[0], second = order[1];
    for (const NodeId* x = lists[first].begin; x != lists[first].end; ++x) {
      const int m = mask_[*x] & 7;
      if (two_or_more(m) && candidate(*x, m)) close(*x);
    }
    for (const NodeId* x = lists[second].begin; x != lists[second].end; ++x) {
      const int m = mask_[*x] & 7;
      if (!((m >> first) & 1) && two_or_more(m) && candidate(*x, m)) close(*x);
    }
  }
  release_held();
  if (marked) unmark(2, last);
}

// The four-node set of positions 0..2 and w.
void Grower::close(NodeId w) {
  const int m = mask_[w] & 7;
  const int pattern = pat_[2] | (m << pattern_shift(3));
  // `fourth` passes only sets in which every node has two neighbours (`attached` graphlets).
  // Paths, stars and paws are neither recorded nor attached to: their orbits, and those of the
  // five-node sets around them, are derived or met again through such sets.
  if (!sums_ready_) {
    three_node_sums();
    sums_ready_ = true;
  }
  v_[3] = w;
  pat_[3] = pattern;
  for (int q = 0; q < 3; ++q)
    if ((m >> q) & 1) pe_[3][q] = edge_to_[w][q];
  record(4);
  attach(w);
}

// The fifth member: every candidate completes one five-node set. Its own counters and those of
// its pairs are added one by one; the counters of the four fixed members and of their pairs are
// added once per adjacency mask of the fifth member.
void Grower::leaves(const Candidates& cand) {
  const int base = pat_[3];
  std::array<Count, 16> hist{};
  for (int si = 0; si < cand.count; ++si) {
    for (const NodeId* it = cand.seg[si].begin; it != cand.seg[si].end; ++it) {
      const NodeId w = *it;
      const int m = mask_[w] & 15;
      ++hist[m];
      const PatternClass& c = t_.five[base | (m << 6)];
      s_.add_node(w, c.ntype[4], 1);
      if (!edges_) continue;
      for (int q = 0; q < 4; ++q) {
        if ((m >> q) & 1) {
          s_.add_edge(edge_to_[w][q], c.orbit[6 + q], 1);
        } else if (non_edges_) {
          ++non_edge(q, w)[c.orbit[6 + q]];
        }
      }
    }
  }
  for (int m = 1; m < 16; ++m) {
    const Count h = hist[m];
    if (h == 0) continue;
    const PatternClass& c = t_.five[base | (m << 6)];
    s_.gcount[c.gtype] += h;
    for (int q = 0; q < 4; ++q) s_.add_node(v_[q], c.ntype[q], h);
    for (int p = 1; p < 4; ++p) {
      for (int q = 0; q < p; ++q) {
        const int i = pattern_pair(p, q);
        if ((base >> i) & 1) {
          if (edges_) s_.add_edge(pe_[p][q], c.orbit[i], h);
        } else if (non_edges_) {
          pn_[p][q][c.orbit[i]] += h;
        }
      }
    }
  }
}

Count Grower::common_of_three(int members) const {
  int shortest = -1;
  for (int q = 0; q < 3; ++q)
    if (((members >> q) & 1) && (shortest < 0 || g_.degree(v_[q]) < g_.degree(v_[shortest])))
      shortest = q;
  Count common = 0;
  for (const NodeId* x = g_.begin(v_[shortest]); x != g_.end(v_[shortest]); ++x)
    common += (mask_[*x] & members) == members;
  return common;
}

// Common-neighbour counts of every subset of the three-node set at positions 0..2.
void Grower::three_node_sums() {
  for (int q = 0; q < 3; ++q) sums3_[1 << q] = g_.degree(v_[q]);
  sums3_[3] = g_.triangles[pe_[1][0]];
  for (const auto& [p, q] : {std::pair{2, 0}, std::pair{2, 1}}) {
    const int members = (1 << p) | (1 << q);
    sums3_[members] =
        ((pat_[2] >> pattern_pair(p, q)) & 1) ? g_.triangles[pe_[p][q]] : common_of_three(members);
  }
  sums3_[7] = common_of_three(7);
}

// For a mask mm over positions 0..2: a one in the sixteen-bit field of every C within mm,
// fields C = 1..4 in the low word and C = 5..7 in the high word.
constexpr std::array<std::uint64_t, 8> field_table(bool high) {
  std::array<std::uint64_t, 8> t{};
  for (int mm = 0; mm < 8; ++mm)
    for (int c = high ? 5 : 1; c < (high ? 8 : 5); ++c)
      if ((mm & c) == c) t[mm] += std::uint64_t{1} << (16 * ((c - 1) % 4));
  return t;
}
constexpr std::array<std::uint64_t, 8> kLowFields = field_table(false);
constexpr std::array<std::uint64_t, 8> kHighFields = field_table(true);

//   S = positions 0..3 (w at 3), x any node outside S
//
// No symmetry breaking on x: every five-node set T is met once per connected four-node subset
// S of T, which `settle` divides out. The outside nodes are counted by the subset of S they
// join (their mask): the common-neighbour count of every subset B of S, less the members of S
// inside it, is the number of outside nodes whose mask contains B; Moebius inversion over the
// subsets turns those into exact-mask counts.
void Grower::attach(NodeId w) {
  // by_mask[mm]: neighbours of w whose mask over positions 0..2 is mm.
  std::array<Count, 8> by_mask{};
  const Count dw = g_.degree(w);
  const Count d012 = Count{g_.degree(v_[0])} + g_.degree(v_[1]) + g_.degree(v_[2]);
  int log_dw = 1;
  while ((Count{1} << log_dw) < dw) ++log_dw;
  std::array<Count, 8> with_w{};  // with_w[C]: neighbours of w whose mask contains C
  const bool in_fields = dw <= d012 * log_dw && dw < 65536;
  if (in_fields) {
    // Sixteen-bit fields, one per C, summed in two registers: no store on the way.
    std::uint64_t lo = 0, hi = 0;
    for (const NodeId* x = g_.begin(w); x != g_.end(w); ++x) {
      const int mm = mask_[*x] & 7;
      lo += kLowFields[mm];
      hi += kHighFields[mm];
    }
    for (int c = 1; c < 8; ++c)
      with_w[c] = static_cast<Count>(((c < 5 ? lo : hi) >> (16 * ((c - 1) % 4))) & 0xffff);
  } else if (dw <= d012 * log_dw) {
    for (const NodeId* x = g_.begin(w); x != g_.end(w); ++x) ++by_mask[mask_[*x] & 7];
  } else {
    // w's list is long: look the neighbours of the three others up in it.
    for (int q = 0; q < 3; ++q) {
      for (const NodeId* x = g_.begin(v_[q]); x != g_.end(v_[q]); ++x) {
        const int mm = mask_[*x] & 7;
        if ((mm & -mm) != (1 << q)) continue;  // met first through its lowest member
        if (std::binary_search(g_.begin(w), g_.end(w), *x)) ++by_mask[mm];
      }
    }
  }
  if (!in_fields) {
    for (int c = 1; c < 8; ++c)
      for (int mm = 1; mm < 8; ++mm)
        if ((mm & c) == c) with_w[c] += by_mask[mm];
  }
  std::array<Count, 16> f{};
  for (int b = 1; b < 8; ++b) f[b] = sums3_[b];
  f[8] = dw;
  for (int c = 1; c < 8; ++c) f[8 | c] = with_w[c];
  const int base = pat_[3];
  for (int b = 1; b < 16; ++b) f[b] -= inside_[base][b];
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 16; ++b)
      if ((b >> i) & 1) f[b ^ (1 << i)] -= f[b];
  // Positions 0..2 stay for the whole loop over w: their share waits in `held_`.
  std::array<Count, 16>& later = held_.five[base >> pattern_shift(3)];
  held_.five_bits |= 1u << (base >> pattern_shift(3));
  unsigned present = 0;
  for (int m = 1; m < 16; ++m) {
    later[m] += f[m];
    present |= static_cast<unsigned>(f[m] != 0) << m;
  }
  for (; present != 0; present &= present - 1) {
    const int m = std::countr_zero(present);
    const Count h = f[m];
    const PatternClass& c = t_.five[base | (m << 6)];
    s_.add_node(w, c.ntype[3], h);
    if (!edges_) continue;
    for (int q = 0; q < 3; ++q)
      if ((base >> pattern_pair(3, q)) & 1) s_.add_edge(pe_[3][q], c.orbit[pattern_pair(3, q)], h);
  }
}

// Adds the credits gathered for positions 0..2 and their pairs, and clears them.
void Grower::release_held() {
  for (unsigned wms = held_.five_bits; wms != 0; wms &= wms - 1) {
    const int wm = std::countr_zero(wms);
    const int base = pat_[2] | (wm << pattern_shift(3));
    for (int m = 1; m < 16; ++m) {
      const Count h = held_.five[wm][m];
      if (h == 0) continue;
      held_.five[wm][m] = 0;
      const PatternClass& c = t_.five[base | (m << 6)];
      s_.gcount[c.gtype] += h;
      for (int q = 0; q < 3; ++q) held_.add_node(q, c.ntype[q], h);
      if (!edges_) continue;
      for (int i = 0; i < 3; ++i)
        if ((base >> i) & 1) held_.add_edge(i, c.orbit[i], h);
    }
  }
  held_.five_bits = 0;
  for (int q = 0; q < 3; ++q) {
    for (int word = 0; word < 2; ++word) {
      for (std::uint64_t bits = held_.node_bits[q][word]; bits != 0; bits &= bits - 1) {
        const int j = 64 * word + std::countr_zero(bits);
        s_.add_node(v_[q], j, held_.node[q][j]);
        held_.node[q][j] = 0;
      }
      held_.node_bits[q][word] = 0;
    }
  }
  if (!edges_) return;
  constexpr int kP[3] = {1, 2, 2}, kQ[3] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t e = pe_[kP[i]][kQ[i]];
    for (int word = 0; word < 2; ++word) {
      for (std::uint64_t bits = held_.edge_bits[i][word]; bits != 0; bits &= bits - 1) {
        const int y = 64 * word + std::countr_zero(bits);
        s_.add_edge(e, y, held_.edge[i][y]);
        held_.edge[i][y] = 0;
      }
      held_.edge_bits[i][word] = 0;
    }
  }
}

void settle(const FastGraph& g, const PatternTables& tables, FastStore& store, int threads,
            const SettleRange* part) {
  if (!store.credits) return;
  store.credits = false;
  const NodeId first = part ? part->first : 0, last = part ? part->last : g.n;
  if (part) part->share();
  constexpr int kFirstFiveGtype = 8, kFirstFiveNtype = 14, kFirstFiveEtype = 12;
  // Every five-node credit comes from an attached four-node set S and a node joined to S, so the
  // credits of a node (or of an edge) are at most the attached sets it lies in times the nodes
  // joined to one such set: four times the largest degree, and fewer than n.
  int largest = 0;
  for (NodeId v = 0; v < g.n; ++v) largest = std::max(largest, g.degree(v));
  const Wide joined = std::min<Wide>(Wide{4} * largest, g.n);
  std::vector<int> attached_orbits;
  for (int j = 0; j < kFirstFiveNtype; ++j)
    if (kShapes[ntype2gtype[j]].nodes == 4 && tables.attached[ntype2gtype[j]])
      attached_orbits.push_back(j);
  auto sets_at = [&](NodeId v) {
    Wide sets = 0;
    for (int j : attached_orbits) sets += store.node(v, j);
    return sets;
  };
  Wide all_sets = 0;
  for (int g4 = 0; g4 < kFirstFiveGtype; ++g4)
    if (kShapes[g4].nodes == 4 && tables.attached[g4]) all_sets += store.gcount[g4];
  Wide most_sets = 0;
  for (NodeId v = first; v < last; ++v) most_sets = std::max(most_sets, sets_at(v));
  if (part) most_sets = part->largest(most_sets);
  // Nodes and edges need their own caps only when the largest may pass 2^63 - 1.
  const bool close = most_sets * joined > kMaxCount;

  for (int g5 = kFirstFiveGtype; g5 < kNumGraphlets; ++g5) {
    if (tables.attached_subsets[g5] == 0) continue;  // derived
    store.gcount[g5] = settled(store.gcount[g5], tables.attached_subsets[g5], all_sets * joined,
                               {CountOverflow::Kind::kGraphlet, g5});
  }
  for (NodeId v = first; v < last; ++v) {
    const Wide bound = close ? sets_at(v) * joined : 0;
    Count* row = store.node_row(v);
    for (int j = kFirstFiveNtype; j < kNumNodeOrbits; ++j) {
      if (tables.node_credit[j] == 0) continue;
      row[j] = settled(row[j], tables.node_credit[j], bound, {CountOverflow::Kind::kNode, j, v});
    }
  }
  if (!store.ecount.empty()) {
    for (NodeId u = first; u < last; ++u) {
      for (std::int64_t i = g.offsets[u]; i < g.offsets[u + 1]; ++i) {
        const NodeId x = g.neighbors[i];
        if (x < u) continue;
        const Wide bound = close ? std::min(sets_at(u), sets_at(x)) * joined : 0;
        Count* row = store.edge_row(g.edge_of[i]);
        for (int y = kFirstFiveEtype; y < kNumEdgeOrbits; ++y) {
          if (tables.edge_credit[y] == 0) continue;
          row[y] = settled(row[y], tables.edge_credit[y], bound,
                           {CountOverflow::Kind::kEdge, y, u, x});
        }
      }
    }
  }
  derive_orbits(g, tables, store, threads, part);
}

RootCounter::RootCounter(const FastGraph& g, const PatternTables& tables, FastStore& store)
    : grower_(std::make_unique<Grower>(g, tables, store)) {}

RootCounter::~RootCounter() = default;

void RootCounter::count(NodeId first, NodeId last) {
  for (NodeId a = first; a < last; ++a) grower_->root(a);
}

void RootCounter::count_part(NodeId a, std::int64_t lo, std::int64_t hi) {
  grower_->root(a, lo, hi);
}

void count_roots(const FastGraph& g, const PatternTables& tables, NodeId first, NodeId last,
                 FastStore& store, const std::function<void(NodeId)>& before_root) {
  Grower grower(g, tables, store);
  for (NodeId a = first; a < last; ++a) {
    if (before_root) before_root(a);
    grower.root(a);
  }
}

}  // namespace orbtally
