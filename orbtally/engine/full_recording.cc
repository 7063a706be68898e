// The fast engine's full recording: every connected set of 3 to 5 nodes is met once and added
// to the counters of its graphlet, of its nodes and of every pair of its nodes that the store
// keeps.
#include "engine/grower.h"

namespace orbtally {
namespace {

class FullRecording final : public Grower<FullRecording> {
 public:
  static constexpr bool kMarksWholeLists = false;

  FullRecording(const FastGraph& g, const PatternTables& t, FastStore& s)
      : Grower(g, t, s, s.keep != PairKeep::kNone), non_edges_(s.keep == PairKeep::kAll) {
    if (non_edges_) {
      for (int q = 0; q < 3; ++q) {
        pair_visit_of_[q].assign(static_cast<std::size_t>(g.n), 0);
        pair_cached_[q].resize(static_cast<std::size_t>(g.n));
      }
    }
  }

  bool tracks_edges(int) const { return edges_; }
  bool admits(int, NodeId) const { return true; }

  void entered(int p, NodeId w, int mask) {
    if (!non_edges_) return;
    new_visit(p);
    for (int q = 0; q < p; ++q)
      if (!((mask >> q) & 1)) pair_counters_[p][q] = unjoined_pair(q, w);
  }

  void grow(int p, const NodeId* at, const grow::Candidates& cand, int segment) {
    if (p >= 2) record(p + 1);
    grow::Candidates child;
    child.seg[0] = {at + 1, cand.seg[segment].end};
    child.count = 1;
    for (int sj = segment + 1; sj < cand.count; ++sj) child.seg[child.count++] = cand.seg[sj];
    const NodeId w = *at;
    std::vector<NodeId>& exclusive = exclusive_[p];
    exclusive.clear();
    for (const NodeId* u = above_root(w); u != g_.end(w); ++u)
      if (mask_[*u] == 0) exclusive.push_back(*u);
    child.seg[child.count++] = {exclusive.data(), exclusive.data() + exclusive.size()};

    mark(p, w);
    if (p == 3) {
      leaves(child);
    } else {
      place(p + 1, child);
    }
    unmark(p, w);
  }

 private:
  // The counters of the unjoined pair (member at position q, w).
  Count* unjoined_pair(int q, NodeId w);
  // A new member takes position q: the pairs it forms are looked up afresh.
  void new_visit(int q);
  // Adds one instance of the k-node set at positions 0..k-1.
  void record(int k);
  void leaves(const grow::Candidates& cand);

  const bool non_edges_;  // the store keeps the unjoined pairs' counters
  // Counters of the unjoined pair (member at position q, x), looked up once per visit of a
  // member at that position: the visit's number is `visit_[q]`, and pair_visit_of_[q][x] names
  // the visit in which pair_cached_[q][x] was found.
  std::array<std::uint32_t, 3> visit_{};
  std::array<std::vector<std::uint32_t>, 3> pair_visit_of_;
  std::array<std::vector<Count*>, 3> pair_cached_;
  // Counters of the unjoined pair of positions (p, q), q < p.
  Count* pair_counters_[5][4] = {};
  // The exclusive neighbours of the member at each position.
  std::array<std::vector<NodeId>, 4> exclusive_;
};

Count* FullRecording::unjoined_pair(int q, NodeId w) {
  // Position 3 meets each partner once per visit.
  if (q == 3) return s_.necount.at(NonEdgeCounts::key(members_[q], w));
  if (pair_visit_of_[q][w] != visit_[q]) {
    pair_visit_of_[q][w] = visit_[q];
    pair_cached_[q][w] = s_.necount.at(NonEdgeCounts::key(members_[q], w));
  }
  return pair_cached_[q][w];
}

void FullRecording::new_visit(int q) {
  if (q == 3) return;
  if (++visit_[q] == 0) {  // wrapped: forget every stamp
    std::fill(pair_visit_of_[q].begin(), pair_visit_of_[q].end(), 0);
    visit_[q] = 1;
  }
}

void FullRecording::record(int k) {
  const int pattern = pattern_[k - 1];
  const PatternClass& c = t_.of(k, pattern);
  ++s_.gcount[c.gtype];
  for (int i = 0; i < k; ++i) s_.add_node(members_[i], c.ntype[i], 1);
  for (int p = 1; p < k; ++p) {
    for (int q = 0; q < p; ++q) {
      const int i = pattern_pair(p, q);
      if ((pattern >> i) & 1) {
        if (edges_) s_.add_edge(joined_edge_[p][q], c.orbit[i], 1);
      } else if (non_edges_) {
        ++pair_counters_[p][q][c.orbit[i]];
      }
    }
  }
}

// The fifth member: every candidate completes one five-node set. Its own counters and those of
// its pairs are added one by one; the counters of the four fixed members and of their pairs are
// added once per adjacency mask of the fifth member.
void FullRecording::leaves(const grow::Candidates& cand) {
  const int base = pattern_[3];
  std::array<Count, 16> by_mask{};
  for (int si = 0; si < cand.count; ++si) {
    for (const NodeId* it = cand.seg[si].begin; it != cand.seg[si].end; ++it) {
      const NodeId w = *it;
      const int m = mask_[w] & 15;
      ++by_mask[m];
      const PatternClass& c = t_.five[base | (m << 6)];
      s_.add_node(w, c.ntype[4], 1);
      if (!edges_) continue;
      for (int q = 0; q < 4; ++q) {
        if ((m >> q) & 1) {
          s_.add_edge(edge_to_[w][q], c.orbit[pattern_pair(4, q)], 1);
        } else if (non_edges_) {
          ++unjoined_pair(q, w)[c.orbit[pattern_pair(4, q)]];
        }
      }
    }
  }
  for (int m = 1; m < 16; ++m) {
    const Count h = by_mask[m];
    if (h == 0) continue;
    const PatternClass& c = t_.five[base | (m << 6)];
    s_.gcount[c.gtype] += h;
    for (int q = 0; q < 4; ++q) s_.add_node(members_[q], c.ntype[q], h);
    for (int p = 1; p < 4; ++p) {
      for (int q = 0; q < p; ++q) {
        const int i = pattern_pair(p, q);
        if ((base >> i) & 1) {
          if (edges_) s_.add_edge(joined_edge_[p][q], c.orbit[i], h);
        } else if (non_edges_) {
          pair_counters_[p][q][c.orbit[i]] += h;
        }
      }
    }
  }
}

}  // namespace

std::unique_ptr<SubgraphWalk> make_full_recording(const FastGraph& g, const PatternTables& t,
                                                  FastStore& s) {
  return std::make_unique<FullRecording>(g, t, s);
}

}  // namespace orbtally
