#include "fast_engine.h"

#include <algorithm>
#include <array>

namespace orbtally {

FastGraph::FastGraph(const GraphStore& g) : n(g.num_nodes()), m(g.num_edges()) {
  offsets.resize(static_cast<std::size_t>(n) + 1);
  neighbors.resize(static_cast<std::size_t>(2 * m));
  edge_of.resize(static_cast<std::size_t>(2 * m));
  for (NodeId v = 0; v < n; ++v) {
    offsets[v] = g.offset(v);
    const auto span = g.neighbors(v);
    std::copy(span.begin(), span.end(), neighbors.begin() + g.offset(v));
    std::sort(neighbors.begin() + g.offset(v), neighbors.begin() + g.offset(v) + span.size());
  }
  offsets[n] = 2 * m;
  // Number the edges by smaller end, then larger end. The entries u < x of x's list come first
  // and ascending, so they are met in the same order as the loop over u reaches them.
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
        mask_(static_cast<std::size_t>(g.n), 0) {
    if (edges_) edge_to_.resize(static_cast<std::size_t>(g.n));
    if (non_edges_) {
      for (int q = 0; q < 3; ++q) {
        pair_stamp_[q].assign(static_cast<std::size_t>(g.n), 0);
        pair_cache_[q].resize(static_cast<std::size_t>(g.n));
      }
    }
  }

  void root(NodeId a);

 private:
  // The neighbours of w larger than the root: the only ones a set rooted there may contain.
  const NodeId* above_root(NodeId w) const {
    return std::upper_bound(g_.begin(w), g_.end(w), root_);
  }
  void mark(int p, NodeId w);
  void unmark(int p, NodeId w);
  Count* non_edge(int q, NodeId w);
  void new_stay(int q);
  void place(int p, const Candidates& cand);
  void leaves(const Candidates& cand);
  void record(int k);

  const FastGraph& g_;
  const PatternTables& t_;
  FastStore& s_;
  const bool edges_, non_edges_;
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

  std::array<NodeId, 5> v_{};  // members by position
  std::array<int, 5> pat_{};   // pattern of positions 0..p
  std::uint32_t pe_[5][4] = {};  // edge number of joined pair (p, q)
  Count* pn_[5][4] = {};         // counters of unjoined pair (p, q)
  std::array<std::vector<NodeId>, 4> excl_;
};

void Grower::mark(int p, NodeId w) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << p);
  const NodeId* first = above_root(w);
  const NodeId* last = g_.end(w);
  if (edges_) {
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
  for (const NodeId* u = above_root(w); u != g_.end(w); ++u) mask_[*u] &= keep;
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
  for (int i = 0; i < k; ++i) ++s_.node(v_[i], c.ntype[i]);
  for (int p = 1; p < k; ++p) {
    for (int q = 0; q < p; ++q) {
      const int i = pattern_pair(p, q);
      if ((pattern >> i) & 1) {
        if (edges_) ++s_.edge(pe_[p][q])[c.orbit[i]];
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
void Grower::root(NodeId a) {
  root_ = a;
  v_[0] = a;
  new_stay(0);
  pat_[0] = 0;
  const NodeId* first = above_root(a);
  if (first == g_.end(a)) return;
  mark(0, a);
  Candidates cand;
  cand.seg[0] = {first, g_.end(a)};
  cand.count = 1;
  place(1, cand);
  unmark(0, a);
}

void Grower::place(int p, const Candidates& cand) {
  for (int si = 0; si < cand.count; ++si) {
    for (const NodeId* it = cand.seg[si].begin; it != cand.seg[si].end; ++it) {
      const NodeId w = *it;
      v_[p] = w;
      new_stay(p);
      const int m = mask_[w];
      pat_[p] = pat_[p - 1] | (m << pattern_shift(p));
      for (int q = 0; q < p; ++q) {
        if ((m >> q) & 1) {
          if (edges_) pe_[p][q] = edge_to_[w][q];
        } else if (non_edges_) {
          pn_[p][q] = non_edge(q, w);
        }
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
      ++s_.node(w, c.ntype[4]);
      if (!edges_) continue;
      for (int q = 0; q < 4; ++q) {
        if ((m >> q) & 1) {
          ++s_.edge(edge_to_[w][q])[c.orbit[6 + q]];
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
    for (int q = 0; q < 4; ++q) s_.node(v_[q], c.ntype[q]) += h;
    for (int p = 1; p < 4; ++p) {
      for (int q = 0; q < p; ++q) {
        const int i = pattern_pair(p, q);
        if ((base >> i) & 1) {
          if (edges_) s_.edge(pe_[p][q])[c.orbit[i]] += h;
        } else if (non_edges_) {
          pn_[p][q][c.orbit[i]] += h;
        }
      }
    }
  }
}

RootCounter::RootCounter(const FastGraph& g, const PatternTables& tables, FastStore& store)
    : grower_(std::make_unique<Grower>(g, tables, store)) {}

RootCounter::~RootCounter() = default;

void RootCounter::count(NodeId first, NodeId last) {
  for (NodeId a = first; a < last; ++a) grower_->root(a);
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
