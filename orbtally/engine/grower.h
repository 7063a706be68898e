// The enumeration shared by the fast engine's two ways of counting: a set grows from its root,
// one member at a time, by the exclusive-extension rule (fast_engine.h). What happens to each
// grown set is the part's business:
//   FullRecording     records every set of 3 to 5 nodes with the orbits of its nodes and pairs
//                     (full_recording.cc);
//   NodeEdgeCounting  grows only the four-node sets in which every node has two neighbours and
//                     counts the five-node sets around each from common-neighbour counts
//                     (node_edge_counting.cc).
// The part is chosen when the engine is built, and each is compiled against the skeleton on
// its own, so neither pays for the other's branches.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "catalogue/fast_tables.h"
#include "engine/fast_graph.h"
#include "engine/fast_store.h"

namespace orbtally {

// Counts the subgraphs rooted at one node (their smallest) into a store.
class SubgraphWalk {
 public:
  virtual ~SubgraphWalk() = default;
  // The sets rooted at a whose second member is one of the neighbours of a above a numbered
  // lo..hi-1 (in increasing order); all of them by default.
  virtual void root(NodeId a, std::int64_t lo = 0,
                    std::int64_t hi = std::numeric_limits<std::int64_t>::max()) = 0;
  // The number of second members the sets rooted at a can take, in the walk's own order, and the
  // sets rooted at a whose second member lies in share `share` of `shares` equal shares of them
  // (the last takes what rounding leaves).
  virtual std::int64_t second_members(NodeId a) const = 0;
  virtual void root_share(NodeId a, std::int64_t share, std::int64_t shares) = 0;
};

// The part `share` of `shares` of `count` things: [lo, hi), the last open-ended.
inline std::pair<std::int64_t, std::int64_t> share_of(std::int64_t count, std::int64_t share,
                                                      std::int64_t shares) {
  return {share * count / shares, share + 1 >= shares ? std::numeric_limits<std::int64_t>::max()
                                                      : (share + 1) * count / shares};
}

// Every set met one by one, every pair the store keeps counted.
std::unique_ptr<SubgraphWalk> make_full_recording(const FastGraph& g, const PatternTables& t,
                                                  FastStore& s);
// Node and edge orbits only, as credits that `settle` turns into counts; needs triangle counts.
std::unique_ptr<SubgraphWalk> make_node_edge_counting(const FastGraph& g, const PatternTables& t,
                                                      FastStore& s);

namespace grow {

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

}  // namespace grow

//   root = position 0; a set grows one member at a time up to five members
//   (position p is filled from the candidates of positions 0..p-1)
//
// Symmetry breaking: every member is larger than the root, and a node becomes a candidate only
// when it is a neighbour of the newest member and of no earlier member; so a connected set is
// produced once, from its smallest node, along one order of additions.
//
// `Part` derives from Grower<Part> and provides:
//   static constexpr bool kMarksWholeLists  marks cover every neighbour, not only those above
//                                           the root
//   bool tracks_edges(int p) const          the marks of position p carry the edge numbers of
//                                           its joined pairs
//   bool admits(int p, NodeId w) const      w may take position p
//   void entered(int p, NodeId w, int mask) w has taken position p (after the skeleton's own
//                                           bookkeeping)
//   void grow(int p, const NodeId* at, const Candidates& cand, int segment)
//                                           goes on from the set at positions 0..p, whose
//                                           newest member is *at in cand.seg[segment]
template <class Part>
class Grower : public SubgraphWalk {
 public:
  void root(NodeId a, std::int64_t lo = 0,
            std::int64_t hi = std::numeric_limits<std::int64_t>::max()) final {
    root_ = a;
    members_[0] = a;
    part().entered(0, a, 0);
    pattern_[0] = 0;
    const NodeId* first = above_root(a);
    const std::int64_t size = g_.end(a) - first;
    hi = std::min(hi, size);
    if (lo >= hi) return;
    mark(0, a);
    grow::Candidates cand;
    cand.seg[0] = {first + lo, g_.end(a)};
    cand.count = 1;
    place(1, cand, first + hi);
    unmark(0, a);
  }
  std::int64_t second_members(NodeId a) const final {
    return g_.end(a) - std::upper_bound(g_.begin(a), g_.end(a), a);
  }
  void root_share(NodeId a, std::int64_t share, std::int64_t shares) final {
    const auto [lo, hi] = share_of(second_members(a), share, shares);
    root(a, lo, hi);
  }

 protected:
  Grower(const FastGraph& g, const PatternTables& t, FastStore& s, bool track_edges)
      : g_(g),
        t_(t),
        s_(s),
        edges_(s.keep != PairKeep::kNone),
        mask_(static_cast<std::size_t>(g.n), 0) {
    if (track_edges) edge_to_.resize(static_cast<std::size_t>(g.n));
  }

  Part& part() { return static_cast<Part&>(*this); }

  // The neighbours of w larger than the root: the only ones a set rooted there may contain.
  const NodeId* above_root(NodeId w) const {
    return std::upper_bound(g_.begin(w), g_.end(w), root_);
  }
  const NodeId* marked_from(NodeId w) const {
    if constexpr (Part::kMarksWholeLists) {
      return g_.begin(w);
    } else {
      return above_root(w);
    }
  }

  // Sets bit p in the mask of w's neighbours (and their edge to w, when tracked).
  void mark(int p, NodeId w) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << p);
    const NodeId* first = marked_from(w);
    const NodeId* last = g_.end(w);
    if (part().tracks_edges(p)) {
      const std::uint32_t* e = g_.edge_of.data() + (first - g_.neighbors.data());
      for (const NodeId* u = first; u != last; ++u, ++e) {
        mask_[*u] |= bit;
        edge_to_[*u][p] = *e;
      }
    } else {
      for (const NodeId* u = first; u != last; ++u) mask_[*u] |= bit;
    }
  }
  void unmark(int p, NodeId w) {
    const std::uint8_t keep = static_cast<std::uint8_t>(~(1u << p));
    for (const NodeId* u = marked_from(w); u != g_.end(w); ++u) mask_[*u] &= keep;
  }

  // Walks the candidates for position p; `stop` ends the walk over the first segment early (the
  // sets grown from the members walked still see the whole of it).
  void place(int p, const grow::Candidates& cand, const NodeId* stop = nullptr) {
    for (int si = 0; si < cand.count; ++si) {
      const NodeId* last = si == 0 && stop ? stop : cand.seg[si].end;
      for (const NodeId* it = cand.seg[si].begin; it != last; ++it) {
        const NodeId w = *it;
        if (!part().admits(p, w)) continue;
        members_[p] = w;
        const int m = mask_[w];
        pattern_[p] = pattern_[p - 1] | (m << pattern_shift(p));
        for (int q = 0; q < p; ++q)
          if (((m >> q) & 1) && part().tracks_edges(q)) joined_edge_[p][q] = edge_to_[w][q];
        part().entered(p, w, m);
        part().grow(p, it, cand, si);
      }
    }
  }

  const FastGraph& g_;
  const PatternTables& t_;
  FastStore& s_;
  const bool edges_;  // the store keeps edge counters
  NodeId root_ = 0;
  // Bit q: the node is joined to the member at position q (q < 4).
  std::vector<std::uint8_t> mask_;
  // Number of the edge from the node to the member at position q, valid where bit q is set.
  std::vector<std::array<std::uint32_t, 4>> edge_to_;
  std::array<NodeId, 5> members_{};  // by position
  std::array<int, 5> pattern_{};     // pattern of positions 0..p
  // Edge number of the joined pair of positions (p, q), q < p.
  std::uint32_t joined_edge_[5][4] = {};
};

}  // namespace orbtally
