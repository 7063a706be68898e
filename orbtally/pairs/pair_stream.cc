#include "pairs/pair_stream.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>

#include "base/errors.h"
#include "catalogue/catalogue.h"
#include "counts/value_tally.h"
#include "output/writers.h"
#include "parallel/parallel.h"
#include "parallel/parallel_ranges.h"

namespace orbtally {

namespace {

constexpr int kWidth = kNumNonEdgeOrbits;

struct Segment {
  const NodeId* begin;
  const NodeId* end;
};

// The candidates of a growing set: the unused tail of each ancestor's own candidates, then the
// exclusive neighbours of the newest member.
struct Candidates {
  std::array<Segment, 4> seg;
  std::array<bool, 4> joined{};  // the segment is a part of the root's own list
  int count = 0;
};

}  // namespace

//   u = position 0; a set grows one member at a time up to five members
//
// A node becomes a candidate only when it is a neighbour of the newest member and of no earlier
// member, so every connected set that contains u is produced once, along one order of additions
// (there is no order among the members: sets with members below u are met too).
class RootPairs::Grower {
 public:
  Grower(const FastGraph& g, const PatternTables& t)
      : g_(g),
        t_(t),
        mask_(static_cast<std::size_t>(g.n), 0),
        seen_(static_cast<std::size_t>(g.n), 0),
        depth_(static_cast<std::size_t>(g.n), 0),
        near_(static_cast<std::size_t>(g.n), kFar),
        pos_(static_cast<std::size_t>(g.n), 0),
        q2pos_(static_cast<std::size_t>(g.n), 0),
        icount_(static_cast<std::size_t>(g.n), 0),
        istart_(static_cast<std::size_t>(g.n), 0),
        iearly_(static_cast<std::size_t>(g.n), 0),
        fspan_(static_cast<std::size_t>(g.n)),
        rows_(static_cast<std::size_t>(g.n) * kWidth, 0),
        fifth_(static_cast<std::size_t>(g.n) * 6, 0) {
    for (int p = 0; p < 64; ++p)
      for (int m = 1; m < 16; ++m) {
        const PatternClass& c = t_.five[p | (m << 6)];
        fourth_orbits_[p][0][m] = c.orbit[pattern_pair(2, 0)];
        fourth_orbits_[p][1][m] = c.orbit[pattern_pair(3, 0)];
        if (m < 8) fifth_orbits_[p][m] = c.orbit[pattern_pair(4, 0)];
      }
  }

  void count(NodeId u, std::int64_t lo, std::int64_t hi) {
    for (NodeId x : ball_) std::fill_n(rows_.data() + std::size_t(x) * kWidth, kWidth, 0);
    u_ = u;
    ball_.clear();
    const bool listed = sel_ && sel_->listed;
    if (listed) {
      partners_.clear();
      // No unjoined pair of u is asked for: nothing to count.
      if (sel_->unjoined_at[u] == sel_->unjoined_at[u + 1]) return;
      near_targets();
    }
    v_[0] = u;
    pat_[0] = 0;
    mask_[u] |= kMember;
    mark(0, u);
    for (std::int64_t i = 0; i < g_.degree(u); ++i)
      pos_[g_.begin(u)[i]] = static_cast<std::int32_t>(i);
    hi = std::min<std::int64_t>(hi, g_.degree(u));
    if (lo < hi) {
      Candidates cand{};
      cand.seg[0] = {g_.begin(u) + lo, g_.end(u)};
      cand.joined[0] = true;
      cand.count = 1;
      place(1, cand, g_.begin(u) + hi);
    }
    unmark(0, u);
    mask_[u] &= static_cast<std::uint8_t>(~kMember);
    if (listed) {
      for (NodeId x : visited_) near_[x] = kFar;
    } else {
      find_ball();
      settle_fifths();
    }
    find_partners();
  }

  void add(const std::vector<NodeId>& partners, const std::vector<Count>& rows) {
    for (std::size_t i = 0; i < partners.size(); ++i) {
      Count* to = row(partners[i]);
      for (int k = 0; k < kWidth; ++k) to[k] += rows[i * kWidth + static_cast<std::size_t>(k)];
    }
    find_partners();
  }

  void select(const PairSelection& s) {
    sel_ = &s;
    listed_ = s.listed;
  }
  const std::vector<NodeId>& partners() const { return partners_; }
  const Count* counts(NodeId x) const {
    return rows_.data() + static_cast<std::size_t>(x) * kWidth;
  }

 private:
  // The tallies of last_two moved into the rows of the pairs of u and cleared: a fifth member
  // counted there is above u and joined to neither u nor the second member, so it lies in the ball.
  void settle_fifths() {
    const auto n = static_cast<std::size_t>(g_.n);
    for (std::size_t c = 0; c < 3; ++c) {
      Count* tally = fifth_.data() + 2 * c * n;
      const auto& o = fifth_orbit_[c];
      for (NodeId x : ball_) {
        Count* t = tally + 2 * std::size_t(x);
        if (t[0] != 0) {
          row(x)[o[0]] += t[0];
          t[0] = 0;
        }
        if (t[1] != 0) {
          Count* r = row(x);
          r[o[1]] -= t[1];
          r[o[2]] += t[1];
          t[1] = 0;
        }
      }
    }
  }

  // The nodes above u at distance 2 to 4 from it: the only ones whose pair with u can lie in a
  // set of at most five nodes, so the only rows that may be non-zero. In increasing index.
  void find_ball() {
    ball_.clear();
    frontier_.assign(1, u_);
    seen_[u_] = 1;
    visited_.assign(1, u_);
    for (int depth = 1; depth <= 4; ++depth) {
      next_.clear();
      for (NodeId y : frontier_) {
        for (const NodeId* x = g_.begin(y); x != g_.end(y); ++x) {
          if (seen_[*x]) continue;
          seen_[*x] = 1;
          visited_.push_back(*x);
          next_.push_back(*x);
          depth_[*x] = static_cast<std::uint8_t>(depth);
          if (depth >= 2 && *x > u_) ball_.push_back(*x);
        }
      }
      frontier_.swap(next_);
    }
    for (NodeId x : visited_) seen_[x] = 0;
    std::sort(ball_.begin(), ball_.end());
  }

  // The listed partners of u, their neighbours and those of the neighbours: their distance
  // to the nearest partner in near_ (kFar beyond), for the sets that cannot reach a partner
  // to be passed over. Only the partners' counters are read afterwards, so they alone are
  // cleared here; the others may keep counts of earlier nodes, never looked at.
  void near_targets() {
    frontier_.clear();
    visited_.clear();
    for (std::int64_t i = sel_->unjoined_at[u_]; i < sel_->unjoined_at[u_ + 1]; ++i) {
      const NodeId x = sel_->unjoined[i];
      std::fill_n(row(x), kWidth, 0);
      near_[x] = 0;
      frontier_.push_back(x);
      visited_.push_back(x);
    }
    for (std::uint8_t depth = 1; depth <= 2; ++depth) {
      next_.clear();
      for (NodeId y : frontier_)
        for (const NodeId* x = g_.begin(y); x != g_.end(y); ++x)
          if (near_[*x] == kFar) {
            near_[*x] = depth;
            visited_.push_back(*x);
            next_.push_back(*x);
          }
      frontier_.swap(next_);
    }
    closest_[0] = near_[u_];
  }

  // Every node of the ball with a count, those within the selection's distance; or exactly the
  // listed partners of u, counted or not (a node outside the ball never has a count).
  void find_partners() {
    partners_.clear();
    if (sel_ && sel_->listed) {
      partners_.assign(sel_->unjoined.begin() + sel_->unjoined_at[u_],
                       sel_->unjoined.begin() + sel_->unjoined_at[u_ + 1]);
      return;
    }
    const int max_depth = sel_ ? sel_->max_distance : 4;
    for (NodeId x : ball_) {
      if (depth_[x] > max_depth) continue;
      const Count* r = counts(x);
      bool any = false;
      for (int k = 0; k < kWidth && !any; ++k) any = r[k] != 0;
      if (any) partners_.push_back(x);
    }
  }

  // Bit q (q < 4): joined to the member at position q; kMember: u itself, never a candidate.
  static constexpr std::uint8_t kMember = 0x80;

  // The list's end and the masks are held in locals: the stores of bytes could otherwise alias
  // them and have them loaded again on every step.
  void mark(int p, NodeId w) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << p);
    std::uint8_t* mask = mask_.data();
    for (const NodeId *x = g_.begin(w), *end = g_.end(w); x != end; ++x) mask[*x] |= bit;
  }
  void unmark(int p, NodeId w) {
    const std::uint8_t keep = static_cast<std::uint8_t>(~(1u << p));
    std::uint8_t* mask = mask_.data();
    for (const NodeId *x = g_.begin(w), *end = g_.end(w); x != end; ++x) mask[*x] &= keep;
  }

  // The counters of the pair (u, x).
  Count* row(NodeId x) { return rows_.data() + static_cast<std::size_t>(x) * kWidth; }

  // The set of positions 0..k-1: its members above u and not joined to u take the pair orbit
  // of their position with position 0. Position 1 is always joined to u.
  void record(int k) {
    const int pattern = pat_[k - 1];
    const PatternClass& c = t_.of(k, pattern);
    for (int q = 2; q < k; ++q) {
      const int i = pattern_pair(q, 0);
      if (!((pattern >> i) & 1) && v_[q] > u_) ++row(v_[q])[c.orbit[i]];
    }
  }

  // `stop` ends the walk over the first segment early; the sets grown from the members walked
  // still see the whole of it.
  void place(int p, const Candidates& cand, const NodeId* stop = nullptr) {
    if (p == 2 && !listed_) {
      last_three(cand);
      return;
    }
    for (int si = 0; si < cand.count; ++si) {
      const NodeId* last = si == 0 && stop ? stop : cand.seg[si].end;
      for (const NodeId* it = cand.seg[si].begin; it != last; ++it) {
        const NodeId w = *it;
        v_[p] = w;
        // With listed pairs, only the sets that may still take in one of u's partners: a set
        // of p + 1 members grows by 4 - p at most, so it needs a member that near a partner.
        if (listed_) {
          closest_[p] = std::min(closest_[p - 1], near_[w]);
          if (closest_[p] > 4 - p) continue;
        }
        const int m = mask_[w] & 15;
        pat_[p] = pat_[p - 1] | (m << pattern_shift(p));
        if (p >= 2) record(p + 1);

        Candidates child;
        child.seg[0] = {it + 1, cand.seg[si].end};
        child.joined[0] = cand.joined[si];
        child.count = 1;
        for (int sj = si + 1; sj < cand.count; ++sj) {
          child.joined[child.count] = cand.joined[sj];
          child.seg[child.count++] = cand.seg[sj];
        }
        if (p == 3) {
          if (listed_ && near_[v_[2]] != 0 && near_[w] != 0)
            listed_fifth(child);
          else
            leaves(child);
          continue;
        }
        std::vector<NodeId>& excl = excl_[p];
        excl.clear();
        for (const NodeId* x = g_.begin(w); x != g_.end(w); ++x)
          if (mask_[*x] == 0) excl.push_back(*x);
        child.seg[child.count++] = {excl.data(), excl.data() + excl.size()};
        mark(p, w);
        stay2_ += p == 2;
        place(p + 1, child);
        unmark(p, w);
      }
    }
  }

  //   positions 0 and 1 fixed and marked; q2 = the candidates for position 2, in the order taken
  //
  // The last three members. For the third member v = q2[k], the fourth is any later q2[j]
  // ("old": j > k) or an exclusive neighbour of v ("new"), and the fifth any later candidate or an
  // exclusive neighbour of the fourth. An old fourth member w meets the same list for every v
  // before it, so its list is walked once here: its exclusive neighbours (joined to none of
  // positions 0 and 1), its later candidates joined to it by their adjacency to positions 0 and
  // 1, and the earlier ones joined to it. What v changes is found from v's side: the nodes joined
  // to v and to an old w (lists of the old members joined to each node). The pairs of u with
  // the old members' exclusive neighbours are credited once per v before the member, in bulk.
  void last_three(const Candidates& cand) {
    q2_.clear();
    for (int si = 0; si < cand.count; ++si)
      q2_.insert(q2_.end(), cand.seg[si].begin, cand.seg[si].end);
    const auto n2 = static_cast<std::int32_t>(q2_.size());
    if (n2 == 0) return;
    for (std::int32_t j = 0; j < n2; ++j) q2pos_[q2_[static_cast<std::size_t>(j)]] = j + 1;
    // The first candidate whose own pair with u counts (above u, not joined to it).
    own_from_ = 0;
    while (own_from_ < n2 && ((mask_[q2_[static_cast<std::size_t>(own_from_)]] & 1) ||
                              q2_[static_cast<std::size_t>(own_from_)] < u_))
      ++own_from_;
    ex2_.assign(static_cast<std::size_t>(n2), 0);
    lat2_.assign(static_cast<std::size_t>(n2) * 4, 0);
    dex_.assign(static_cast<std::size_t>(n2), 0);
    dlat_.assign(static_cast<std::size_t>(n2) * 4, 0);
    // The walk of every candidate's list: counts, and the lists of the candidates joined to each
    // node that is a candidate or joined to neither position 0 nor 1 (counted first, then filled).
    std::array<std::uint32_t, 4> seen{};  // the candidates so far by adjacency to positions 0, 1
    credit_at_.assign(static_cast<std::size_t>(n2) + 1, 0);
    credits_.clear();
    constexpr int kFifth = pattern_pair(4, 0);
    touched_.clear();
    for (std::int32_t j = 0; j < n2; ++j) {
      const NodeId w = q2_[static_cast<std::size_t>(j)];
      std::array<std::uint32_t, 4> earlier{};
      for (const NodeId *x = g_.begin(w), *end = g_.end(w); x != end; ++x) {
        const NodeId y = *x;
        const int mm = mask_[y];
        if (mm == 0) {
          ++ex2_[static_cast<std::size_t>(j)];
        } else if (q2pos_[y] != 0) {
          if (q2pos_[y] > j + 1)
            ++lat2_[static_cast<std::size_t>(j) * 4 + (mm & 3)];
          else
            ++earlier[mm & 3];
        } else {
          continue;
        }
        if (icount_[y]++ == 0) touched_.push_back(y);
      }
      // The third members before w, by their adjacency to positions 0 and 1 and to w.
      const int mw = mask_[w] & 3;
      for (int c = 1; c < 4; ++c) {
        for (int to_w = 0; to_w < 2; ++to_w) {
          const Count times = to_w ? earlier[c] : Count{seen[c]} - earlier[c];
          if (times == 0) continue;
          const int base =
              (1 | (c << pattern_shift(2))) | ((mw | (to_w ? 4 : 0)) << pattern_shift(3));
          credits_.push_back({t_.five[base | (8 << 6)].orbit[kFifth],
                              t_.five[base | (2 << 6)].orbit[kFifth],
                              t_.five[base | (10 << 6)].orbit[kFifth], times});
        }
      }
      credit_at_[static_cast<std::size_t>(j) + 1] = static_cast<std::int32_t>(credits_.size());
      ++seen[mw];
    }
    // The lists of the nodes joined to neither position 0 nor 1 cut down to those nodes: a new
    // fourth member (such a node joined to a third member) walks only them.
    std::size_t kept = 0;
    for (NodeId y : touched_) {
      if (mask_[y] != 0) continue;
      const std::size_t d = static_cast<std::size_t>(g_.degree(y));
      if (fresh_.size() < kept + d) fresh_.resize(2 * (kept + d));
      NodeId* to = fresh_.data();
      const std::uint8_t* mask = mask_.data();
      std::size_t below = 0;
      const std::size_t from = kept;
      for (const NodeId *x = g_.begin(y), *end = g_.end(y); x != end; ++x) {
        const std::size_t keep = mask[*x] == 0;
        to[kept] = *x;
        kept += keep;
        below += keep & static_cast<std::size_t>(*x < u_);
      }
      fspan_[y] = {static_cast<std::int64_t>(from), static_cast<std::int64_t>(from + below),
                   static_cast<std::int64_t>(kept)};
    }
    std::int32_t total = 0;
    for (NodeId y : touched_) {
      istart_[y] = total;
      total += icount_[y];
      icount_[y] = istart_[y];
      iearly_[y] = istart_[y];
    }
    inv_.resize(static_cast<std::size_t>(total));
    for (std::int32_t j = 0; j < n2; ++j) {
      const NodeId w = q2_[static_cast<std::size_t>(j)];
      const Credit* cb = credits_.data() + credit_at_[static_cast<std::size_t>(j)];
      const Credit* ce = credits_.data() + credit_at_[static_cast<std::size_t>(j) + 1];
      for (const NodeId *x = g_.begin(w), *end = g_.end(w); x != end; ++x) {
        const NodeId y = *x;
        const int mm = mask_[y];
        bool early = false;  // w comes before y among the candidates
        if (mm == 0) {
          if (y > u_) {
            Count* r = row(y);
            for (const Credit* c = cb; c != ce; ++c) r[c->alone] += c->times;
          }
        } else {
          const std::int32_t at = q2pos_[y];
          if (at == 0) continue;
          early = at > j + 1;
          if (early && (mm & 3) == 2 && y > u_) {
            Count* r = row(y);
            for (const Credit* c = cb; c != ce; ++c) {
              r[c->lone] -= c->times;
              r[c->joined] += c->times;
            }
          }
        }
        const std::int32_t e = icount_[y]++;
        inv_[static_cast<std::size_t>(e)] = j;
        if (early) iearly_[y] = e + 1;
      }
    }

    // The candidates after the third member by their adjacency to positions 0 and 1, all of
    // them and those before own_from_ (whose own pair with u does not count).
    std::array<std::uint32_t, 4> rest{}, idle{};
    for (std::int32_t j = 0; j < n2; ++j) {
      const int c = mask_[q2_[static_cast<std::size_t>(j)]] & 3;
      ++rest[c];
      if (j < own_from_) ++idle[c];
    }
    for (std::int32_t k = 0; k < n2; ++k) {
      const NodeId v = q2_[static_cast<std::size_t>(k)];
      v_[2] = v;
      pat_[2] = pat_[1] | ((mask_[v] & 3) << pattern_shift(2));
      --rest[mask_[v] & 3];
      if (k < own_from_) --idle[mask_[v] & 3];
      record(3);
      // The later candidates by their adjacency to positions 0..2 (those joined to v found in
      // its list), and v's exclusive neighbours; the same counts for the later candidates
      // before own_from_.
      std::array<std::uint32_t, 8> all{}, idle_all{};
      std::vector<NodeId>& excl = excl_[2];
      excl.clear();
      // v is marked at position 2 on the way (its neighbours are distinct, so no mask read
      // here sees the mark).
      const std::int32_t* q2pos = q2pos_.data();
      std::uint8_t* mask = mask_.data();
      for (const NodeId *x = g_.begin(v), *end = g_.end(v); x != end; ++x) {
        const int mm = mask[*x];
        mask[*x] = static_cast<std::uint8_t>(mm | 4);
        if (mm == 0) {
          excl.push_back(*x);
        } else {
          const std::int32_t at = q2pos[*x];
          if (at > k + 1) {
            ++all[4 | (mm & 3)];
            idle_all[4 | (mm & 3)] += at <= own_from_;
          }
        }
      }
      for (int c = 1; c < 4; ++c) {
        all[c] = rest[c] - all[4 | c];
        idle_all[c] = idle[c] - idle_all[4 | c];
      }
      all[4] = static_cast<std::uint32_t>(excl.size());
      last_two(k, excl, all, idle_all);
      unmark(2, v);
    }

    for (NodeId y : q2_) q2pos_[y] = 0;
    for (NodeId y : touched_) icount_[y] = istart_[y] = 0;
  }

  //   positions 0..2 fixed and marked; the candidates for position 3: the old ones q2[k + 1..]
  //   (see last_three), then the new ones, `excl`
  //
  // The fourth and fifth members together. The fourth is each candidate w in turn; the fifth is
  // any later candidate, or an exclusive neighbour of w (joined to w alone). The later candidates
  // are counted by their adjacency to positions 0..2 from running counts, less those joined to
  // w. The pair of u with a later candidate y is credited in bulk when y's turn comes, once for
  // every adjacency of the earlier fourth members to positions 0..2, as if y were not joined to
  // them; the earlier members joined to y move their credit. A new member's list is walked; an
  // old one's counts come from last_three, corrected by the nodes joined to v_[2].
  void last_two(std::int32_t k, const std::vector<NodeId>& excl,
                const std::array<std::uint32_t, 8>& all, const std::array<std::uint32_t, 8>& idle) {
    const auto n2 = static_cast<std::int32_t>(q2_.size());
    const std::int32_t nold = n2 - k - 1;
    const auto nq = nold + static_cast<std::int32_t>(excl.size());
    if (nq == 0) return;
    const int pat2 = pat_[2];
    constexpr int kSecond = pattern_pair(2, 0), kFifth = pattern_pair(4, 0);
    const bool second = !((pat2 >> kSecond) & 1) && v_[2] > u_;  // the pair (u, v_[2]) counts
    Count* second_row = second ? row(v_[2]) : nullptr;
    auto orbit = [&](int base, int m) { return t_.five[base | (m << 6)].orbit[kFifth]; };

    // The nodes joined to v_[2] and to an old member w: exclusive neighbours of w that are new
    // candidates, and later old candidates joined to v_[2] too.
    const NodeId v = v_[2];
    for (const NodeId *x = g_.begin(v), *end = g_.end(v); x != end; ++x) {
      const NodeId y = *x;
      const std::int32_t from = istart_[y], to = icount_[y];
      if (from == to) continue;
      const int mm = mask_[y];
      const bool fresh = (mm & ~4) == 0;  // a new candidate
      // The old members joined to y by their adjacency to positions 0..2, when the pair of u
      // with y counts (y above u, and joined to position 1 alone when old): that pair moves once
      // per class afterwards.
      const bool credit = y > u_ && (fresh || (mm & 3) == 2);
      std::array<Count, 8> by{};
      unsigned classes = 0;  // bit m: by[m] != 0
      // An old candidate: only the old members before y, which come first in its list.
      const std::int32_t last = fresh ? to : iearly_[y];
      std::uint32_t* counts = fresh ? dex_.data() : dlat_.data() + (mm & 3);
      const std::size_t stride = fresh ? 1 : 4;
      if (credit) {
        for (std::int32_t e = last; e > from; --e) {
          const std::int32_t j = inv_[static_cast<std::size_t>(e) - 1];
          if (j <= k) break;
          ++counts[static_cast<std::size_t>(j) * stride];
          const int m = mask_[q2_[static_cast<std::size_t>(j)]] & 7;
          ++by[static_cast<std::size_t>(m)];
          classes |= 1u << m;
        }
      } else {
        // The changes are read only for the members whose pair with u or that of v_[2] counts.
        const std::int32_t floor = second ? k : std::max(k, own_from_ - 1);
        for (std::int32_t e = last; e > from; --e) {
          const std::int32_t j = inv_[static_cast<std::size_t>(e) - 1];
          if (j <= floor) break;
          ++counts[static_cast<std::size_t>(j) * stride];
        }
        continue;
      }
      Count* r = row(y);
      for (; classes != 0; classes &= classes - 1) {
        const int m = std::countr_zero(classes);
        const Count times = by[static_cast<std::size_t>(m)];
        const int base = pat2 | (m << pattern_shift(3));
        if (fresh) {
          r[orbit(base, 8)] -= times;
          r[orbit(base, 4)] -= times;
          r[orbit(base, 12)] += times;
        } else {
          r[orbit(base, 2)] += times;
          r[orbit(base, 10)] -= times;
          r[orbit(base, 6)] -= times;
          r[orbit(base, 14)] += times;
        }
      }
    }

    // The fifth members of the new fourth members (joined to v_[2] alone among positions 0..2):
    // their orbits depend only on how v_[2] is joined to positions 0 and 1, so the pairs of u
    // with them are tallied per node in one of three small arrays each and moved into the rows
    // once the node is done (see settle_fifths).
    const int cls = (mask_[v] & 3) - 1;
    {
      const int nb = pat2 | (4 << pattern_shift(3));
      fifth_orbit_[static_cast<std::size_t>(cls)] = {orbit(nb, 8), orbit(nb, 4), orbit(nb, 12)};
    }
    Count* tally = fifth_.data() + std::size_t(2 * cls) * std::size_t(g_.n);

    // The fourth members so far (this one included from its turn on) by their adjacency to
    // positions 0..2.
    std::array<std::uint32_t, 8> before{};
    unsigned before_classes = 0;  // bit c: before[c] != 0
    std::int32_t i = 0;
    if (!second && k + 1 < own_from_) {
      // The old members before own_from_ with a third member whose pair with u does not count
      // either: such a set credits nothing by itself, and its fourth member only joins the
      // earlier ones, by class.
      i = own_from_ - k - 1;
      for (int c = 1; c < 8; ++c) {
        before[c] = idle[c];
        if (idle[c] != 0) before_classes |= 1u << c;
      }
      std::fill(dex_.begin() + k + 1, dex_.begin() + own_from_, 0);
      std::fill(dlat_.begin() + 4 * (k + 1), dlat_.begin() + 4 * own_from_, 0);
    }
    for (; i < nq; ++i) {
      const bool old = i < nold;
      const NodeId w =
          old ? q2_[static_cast<std::size_t>(k + 1 + i)] : excl[static_cast<std::size_t>(i - nold)];
      const int m3w = mask_[w] & 7;
      const int base = pat2 | (m3w << pattern_shift(3));
      v_[3] = w;
      pat_[3] = base;
      record(4);
      const bool own = !(m3w & 1) && w > u_;  // w's own pair with u counts
      Count* w_row = own ? row(w) : nullptr;
      // w as the fifth member of the sets of the earlier fourth members, joined to none of
      // them (those joined to it were moved while walking their lists).
      if (own) {
        for (unsigned cs = before_classes; cs != 0; cs &= cs - 1) {
          const int c = std::countr_zero(cs);
          w_row[fifth_orbits_[static_cast<std::size_t>(pat2 | (c << pattern_shift(3)))][m3w]] +=
              before[c];
        }
      }
      ++before[m3w];
      before_classes |= 1u << m3w;
      const bool fixed = second || own;
      Count exclusive = 0;
      std::array<Count, 8> joined{};
      if (old) {
        const auto j = static_cast<std::size_t>(k + 1 + i);
        if (fixed) {
          exclusive = Count{ex2_[j]} - dex_[j];
          joined[4] = dex_[j];
          for (int c = 1; c < 4; ++c) {
            joined[c] = Count{lat2_[j * 4 + c]} - dlat_[j * 4 + c];
            joined[c | 4] = dlat_[j * 4 + c];
          }
        }
        dex_[j] = 0;
        for (int c = 1; c < 4; ++c) dlat_[j * 4 + c] = 0;
      } else {
        // w's list: its exclusive neighbours, and its later candidates (joined to w too), all
        // new ones, joined to v_[2] alone among positions 0..2. Only the part above u when only
        // pairs of u with fifth members count.
        // Without branches on the masks, which follow no pattern: every node above u adds 0 or 1
        // to one of its two tallies.
        // Only the part of w's list joined to neither position 0 nor 1 (see last_three).
        const FreshSpan& f = fspan_[w];
        const NodeId* above = fresh_.data() + f.above;
        // A node of the cut list is joined to neither position 0 nor 1, so its mask is 0 or 4;
        // one joined to v_[2] is a new candidate, later than w when its index is higher (v_[2]'s
        // exclusive neighbours are taken in increasing index).
        std::int64_t lone_n = 0, joined_n = 0;
        const std::uint8_t* mask = mask_.data();
        if (fixed) {
          const NodeId* from = fresh_.data() + f.begin;
          std::int64_t to_v = 0;
          for (const NodeId* x = from; x != above; ++x) {
            const int j = mask[*x] >> 2;
            to_v += j;
            joined_n += j & (*x > w);
          }
          lone_n = (above - from) - to_v;
        }
        for (const NodeId *x = above, *end = fresh_.data() + f.end; x != end; ++x) {
          const NodeId y = *x;
          const int j = mask[y] >> 2;
          const int e = j ^ 1;
          const int l = j & (y > w);
          lone_n += e;
          joined_n += l;
          tally[2 * std::size_t(y) + std::size_t(l)] += e | l;
        }
        exclusive = lone_n;
        joined[4] = joined_n;
      }
      if (!fixed) continue;
      std::array<Count, 16> hist{};
      hist[8] = exclusive;
      for (int c = 1; c < 8; ++c) {
        hist[c | 8] = joined[c];
        hist[c] = Count{all[c]} - before[c] - joined[c];
      }
      // Every fifth member joined to some member makes a connected set, so every class has an
      // orbit, and a class with no member adds nothing.
      const auto& orbits = fourth_orbits_[static_cast<std::size_t>(base)];
      if (second)
        for (int m = 1; m < 16; ++m) second_row[orbits[0][m]] += hist[m];
      if (own)
        for (int m = 1; m < 16; ++m) w_row[orbits[1][m]] += hist[m];
    }
  }

  //   positions 0..3 fixed (w at 3); `inherited`: the candidates of positions 0..2 not used yet
  //
  // The fifth member: every candidate completes one five-node set, and so does every exclusive
  // neighbour of w (joined to w alone). Each one's own pair with u is added one by one; those of
  // positions 2 and 3 once per adjacency mask of the fifth member. The exclusive neighbours are
  // taken straight from w's list; the inherited candidates learn their adjacency to w from w's
  // marks, or from a search of w's list when they are few against its length.
  void leaves(const Candidates& inherited) {
    const NodeId w = v_[3];
    const int base = pat_[3];
    constexpr int kFifth = pattern_pair(4, 0);
    bool fixed_pairs = false;  // position 2 or 3 is above u and not joined to it
    for (int q = 2; q < 4; ++q)
      fixed_pairs = fixed_pairs || (!((base >> pattern_pair(q, 0)) & 1) && v_[q] > u_);
    if (!fixed_pairs) {
      fifth_only(inherited);
      return;
    }
    std::array<Count, 16> hist{};
    {
      const std::int8_t own = t_.five[base | (8 << 6)].orbit[kFifth];
      Count exclusive = 0;
      for (const NodeId* x = g_.begin(w); x != g_.end(w); ++x) {
        if (mask_[*x] != 0) continue;
        ++exclusive;
        if (*x > u_) ++row(*x)[own];
      }
      hist[8] = exclusive;
    }
    const std::int64_t dw = g_.degree(w);
    // A part of u's own list among the candidates (it can only be the first segment) adds to the
    // histogram alone: when it is long against w's list, its masks come from the suffix counts
    // of u's list and a walk over w's list.
    int first = 0;
    if (inherited.count > 0 && inherited.joined[0] &&
        inherited.seg[0].end - inherited.seg[0].begin > 2 * dw) {
      first = 1;
      joined_masks(inherited.seg[0], hist);
    }
    std::int64_t count = 0;
    for (int si = first; si < inherited.count; ++si)
      count += inherited.seg[si].end - inherited.seg[si].begin;
    // Four histograms taken in turn: runs of candidates with one mask do not wait on each
    // other's adds.
    std::array<std::array<std::uint32_t, 16>, 4> lanes{};
    unsigned lane = 0;
    auto fifth = [&](NodeId x, int m) {
      ++lanes[lane++ & 3][m];
      if (!(m & 1) && x > u_) ++row(x)[t_.five[base | (m << 6)].orbit[kFifth]];
    };
    if (count * static_cast<std::int64_t>(std::bit_width(static_cast<std::uint64_t>(dw))) <
        2 * dw) {
      for (int si = first; si < inherited.count; ++si)
        for (const NodeId* it = inherited.seg[si].begin; it != inherited.seg[si].end; ++it)
          fifth(*it, (mask_[*it] & 7) | (std::binary_search(g_.begin(w), g_.end(w), *it) ? 8 : 0));
    } else if (count > 0) {
      mark(3, w);
      for (int si = first; si < inherited.count; ++si)
        for (const NodeId* it = inherited.seg[si].begin; it != inherited.seg[si].end; ++it)
          fifth(*it, mask_[*it] & 15);
      unmark(3, w);
    }
    for (int m = 1; m < 16; ++m)
      hist[m] = Count{lanes[0][m]} + lanes[1][m] + lanes[2][m] + lanes[3][m] + hist[m];
    for (int q = 2; q < 4; ++q) {
      const int i = pattern_pair(q, 0);
      if (((base >> i) & 1) || v_[q] < u_) continue;
      Count* r = row(v_[q]);
      for (int m = 1; m < 16; ++m)
        if (hist[m] != 0) r[t_.five[base | (m << 6)].orbit[i]] += hist[m];
    }
  }

  //   J = u's list from position k on, none of it a member; w = position 3 (not yet marked)
  //
  // Adds the members of J to the histogram of fifth-member masks: by their adjacency to
  // positions 1 and 2, from the suffix counts of u's list (worked out once per member at
  // position 2), and to w, from a walk over w's list picking the members of J.
  void joined_masks(const Segment& joined, std::array<Count, 16>& hist) {
    const std::int64_t d = g_.degree(u_);
    if (suffix_of_ != stay2_) {
      if (static_cast<std::int64_t>(suffix_.size()) < d + 1)
        suffix_.resize(static_cast<std::size_t>(d + 1));
      suffix_[static_cast<std::size_t>(d)] = {};
      for (std::int64_t i = d - 1; i >= 0; --i) {
        suffix_[static_cast<std::size_t>(i)] = suffix_[static_cast<std::size_t>(i + 1)];
        ++suffix_[static_cast<std::size_t>(i)][(mask_[g_.begin(u_)[i]] >> 1) & 3];
      }
      suffix_of_ = stay2_;
    }
    const auto k = static_cast<std::int32_t>(joined.begin - g_.begin(u_));
    std::array<std::uint32_t, 4> with_w{};
    const NodeId w = v_[3];
    for (const NodeId* x = g_.begin(w); x != g_.end(w); ++x) {
      const int mm = mask_[*x];
      if ((mm & 1) && pos_[*x] >= k) ++with_w[(mm >> 1) & 3];
    }
    const auto& all = suffix_[static_cast<std::size_t>(k)];
    for (int c = 0; c < 4; ++c) {
      hist[1 | (c << 1) | 8] += with_w[c];
      hist[1 | (c << 1)] += all[c] - with_w[c];
    }
  }

  // `leaves` with listed pairs when neither position 2 nor 3 is a listed partner of u: only the
  // listed partners that complete the set as its fifth member count, each found among the
  // candidates (every segment is in increasing order) or among w's exclusive neighbours.
  void listed_fifth(const Candidates& inherited) {
    const NodeId w = v_[3];
    const int base = pat_[3];
    constexpr int kFifth = pattern_pair(4, 0);
    for (std::int64_t i = sel_->unjoined_at[u_]; i < sel_->unjoined_at[u_ + 1]; ++i) {
      const NodeId x = sel_->unjoined[i];
      bool candidate = false;
      for (int si = 0; si < inherited.count && !candidate; ++si)
        candidate = !inherited.joined[si] &&
                    std::binary_search(inherited.seg[si].begin, inherited.seg[si].end, x);
      const bool to_w = std::binary_search(g_.begin(w), g_.end(w), x);
      if (!candidate && !(to_w && mask_[x] == 0)) continue;
      const int m = (mask_[x] & 7) | (to_w ? 8 : 0);
      ++row(x)[t_.five[base | (m << 6)].orbit[kFifth]];
    }
  }

  // `leaves` when no pair of u with positions 2 and 3 counts: only the fifth members above u and
  // not joined to u do. The segments of u's own list are skipped, and the others (each in
  // increasing order) are entered at their first node above u.
  void fifth_only(const Candidates& inherited) {
    const NodeId w = v_[3];
    const int base = pat_[3];
    constexpr int kFifth = pattern_pair(4, 0);
    {
      const std::int8_t own = t_.five[base | (8 << 6)].orbit[kFifth];
      for (const NodeId* x = std::upper_bound(g_.begin(w), g_.end(w), u_); x != g_.end(w); ++x)
        if (mask_[*x] == 0) ++row(*x)[own];
    }
    std::array<Segment, 4> seg;
    int segments = 0;
    std::int64_t count = 0;
    for (int si = 0; si < inherited.count; ++si) {
      if (inherited.joined[si]) continue;
      const Segment& s = inherited.seg[si];
      seg[segments] = {std::upper_bound(s.begin, s.end, u_), s.end};
      count += seg[segments].end - seg[segments].begin;
      ++segments;
    }
    if (count == 0) return;
    auto fifth = [&](NodeId x, int m) {
      if (!(m & 1)) ++row(x)[t_.five[base | (m << 6)].orbit[kFifth]];
    };
    const std::int64_t dw = g_.degree(w);
    if (count * static_cast<std::int64_t>(std::bit_width(static_cast<std::uint64_t>(dw))) <
        2 * dw) {
      for (int si = 0; si < segments; ++si)
        for (const NodeId* it = seg[si].begin; it != seg[si].end; ++it)
          fifth(*it, (mask_[*it] & 7) | (std::binary_search(g_.begin(w), g_.end(w), *it) ? 8 : 0));
    } else {
      mark(3, w);
      for (int si = 0; si < segments; ++si)
        for (const NodeId* it = seg[si].begin; it != seg[si].end; ++it) fifth(*it, mask_[*it] & 15);
      unmark(3, w);
    }
  }

  const FastGraph& g_;
  const PatternTables& t_;
  NodeId u_ = 0;
  std::vector<std::uint8_t> mask_;
  std::vector<std::uint8_t> seen_;   // by the search for the ball, cleared after it
  std::vector<std::uint8_t> depth_;  // distance from u of each node of the ball
  // With listed pairs: the distance of each node to the nearest partner of u, kFar for 3 and
  // more; and the smallest among the members at positions 0..p.
  static constexpr std::uint8_t kFar = 3;
  std::vector<std::uint8_t> near_;
  std::array<std::uint8_t, 5> closest_{};
  bool listed_ = false;
  const PairSelection* sel_ = nullptr;
  std::vector<std::int32_t> pos_;  // position of each neighbour of u in u's list
  // last_three and last_two: the candidates for position 2 and each one's place in them plus
  // one (0 for the other nodes); the old candidates' counts (exclusive neighbours, later
  // candidates joined, and their changes by the third member), their bulk credits; for each
  // node, the old candidates joined to it, inv_[istart_ .. icount_), in increasing place, those
  // before the node itself ending at iearly_.
  std::vector<NodeId> q2_;
  std::int32_t own_from_ = 0;
  std::vector<std::int32_t> q2pos_, icount_, istart_, iearly_, inv_, credit_at_;
  // The nodes joined to neither position 0 nor 1 among the neighbours of each such node next to
  // a candidate: fresh_[begin .. end), those above u from `above` on.
  struct FreshSpan {
    std::int64_t begin, above, end;
  };
  std::vector<FreshSpan> fspan_;
  std::vector<NodeId> fresh_;
  std::vector<std::uint32_t> ex2_, lat2_, dex_, dlat_;
  struct Credit {
    std::int8_t alone, lone, joined;  // orbits of a fifth member: w's alone, c = 2, c = 2 and w
    Count times;
  };
  std::vector<Credit> credits_;
  std::vector<NodeId> touched_;
  // suffix_[k][c]: the neighbours of u at positions k.. of its list joined to the members at
  // positions 1 and 2 as c says (bit 0: position 1, bit 1: position 2), for the members in
  // place when `suffix_of_` was `stay2_` (a count of the members taken at position 2).
  std::vector<std::array<std::uint32_t, 4>> suffix_;
  std::uint64_t stay2_ = 0, suffix_of_ = ~std::uint64_t{0};
  std::vector<Count> rows_;  // 49 counters per node: those of its pair with u
  // Per node, for each of the three ways the third member is joined to positions 0 and 1: how
  // often the node was a new fourth member's exclusive neighbour and how often a later new
  // candidate joined to one (side by side, 3 arrays of 2n); and the three orbits each one moves.
  std::vector<Count> fifth_;
  std::array<std::array<std::int8_t, 3>, 3> fifth_orbit_{};
  std::vector<NodeId> ball_, partners_, frontier_, next_, visited_;
  // fourth_orbits_[p][0 or 1][m]: the orbit of the pair of u with position 2 or 3 in the
  // five-node pattern p | m << 6 (p: the pattern of positions 0..3, m: how the fifth member is
  // joined to them).
  std::array<std::array<std::array<std::int8_t, 16>, 2>, 64> fourth_orbits_{};
  // fifth_orbits_[p][m]: the orbit of the pair of u with position 4 in the pattern p | m << 6
  // (m: how the fifth member is joined to positions 0..2, not to position 3).
  std::array<std::array<std::int8_t, 8>, 64> fifth_orbits_{};
  std::array<NodeId, 5> v_{};
  std::array<int, 5> pat_{};
  std::array<std::vector<NodeId>, 4> excl_;
};

RootPairs::RootPairs(const FastGraph& g, const PatternTables& tables, Method method)
    : grower_(std::make_unique<Grower>(g, tables)) {
  if (method == Method::kChosen ? PairSolver::chosen(g)
                                : method == Method::kSums && PairSolver::fits(g))
    solver_ = std::make_unique<PairSolver>(g, tables);
  solving_ = solver_ != nullptr;
}
RootPairs::~RootPairs() = default;
void RootPairs::select(const PairSelection& selection) {
  grower_->select(selection);
  sel_ = &selection;
  // A listed pair farther apart than four lies in no graphlet: the solver's whole reach finds
  // the counts of every listed pair.
  if (solver_) solver_->set_max_distance(selection.listed ? 4 : selection.max_distance);
}
void RootPairs::count(NodeId u, std::int64_t lo, std::int64_t hi) {
  if (!solving_) return grower_->count(u, std::max<std::int64_t>(lo, 0), hi);
  u_ = u;
  picked_ = false;
  if (sel_ && sel_->listed) {
    // No unjoined pair of u is asked for: nothing to count.
    if (sel_->unjoined_at[u] == sel_->unjoined_at[u + 1]) return pick_listed();
    solver_->count(u, lo, hi);
    if (lo < 0) pick_listed();
    return;
  }
  solver_->count(u, lo, hi);
}
void RootPairs::add(const std::vector<NodeId>& partners, const std::vector<Count>& rows) {
  if (!solving_) return grower_->add(partners, rows);
  if (sel_ && sel_->listed) {
    if (sel_->unjoined_at[u_] != sel_->unjoined_at[u_ + 1]) solver_->add(partners, rows);
    return pick_listed();
  }
  solver_->add(partners, rows);
}
void RootPairs::pick_listed() {
  listed_.assign(sel_->unjoined.begin() + sel_->unjoined_at[u_],
                 sel_->unjoined.begin() + sel_->unjoined_at[u_ + 1]);
  listed_counts_.assign(listed_.size() * kNumNonEdgeOrbits, 0);
  if (!listed_.empty()) {
    // Both in increasing index.
    const std::vector<NodeId>& found = solver_->partners();
    std::size_t j = 0;
    for (std::size_t i = 0; i < listed_.size(); ++i) {
      while (j < found.size() && found[j] < listed_[i]) ++j;
      if (j == found.size() || found[j] != listed_[i]) continue;
      const Count* c = solver_->counts(found[j]);
      std::copy(c, c + kNumNonEdgeOrbits,
                listed_counts_.begin() + static_cast<std::ptrdiff_t>(i) * kNumNonEdgeOrbits);
    }
  }
  picked_ = true;
}
const std::vector<NodeId>& RootPairs::partners() const {
  if (picked_) return listed_;
  return solving_ ? solver_->partners() : grower_->partners();
}
const Count* RootPairs::counts(NodeId x) const {
  if (picked_) {
    const auto at = std::lower_bound(listed_.begin(), listed_.end(), x) - listed_.begin();
    return listed_counts_.data() + at * kNumNonEdgeOrbits;
  }
  return solving_ ? solver_->counts(x) : grower_->counts(x);
}
RootPairs::Method RootPairs::method_within(const FastGraph& g, std::uint64_t memory_bytes) {
  if (!PairSolver::chosen(g)) return Method::kSets;
  return shared_bytes(g, Method::kSums) + bytes(g, Method::kSums) <= memory_bytes / 4
             ? Method::kSums
             : Method::kSets;
}
std::uint64_t RootPairs::shared_bytes(const FastGraph& g, Method method) {
  return method == Method::kSets ? 0 : PairSolver::shared_bytes(g);
}
std::uint64_t RootPairs::bytes(const FastGraph& g, Method method) {
  if (method != Method::kSets) return bytes(g, Method::kSets) + PairSolver::bytes(g);
  // Per node: the masks, the pair counters and the third members' tallies, the places and
  // lists of the ball, the old candidates' counts and the suffix counts of the root's list
  // (each bounded by the number of nodes). Per neighbour slot: the cut lists, which grow to at
  // most twice what one root needs, and the old candidates joined to each node.
  const std::uint64_t per_node = 4 * sizeof(std::uint8_t) + (kWidth + 9) * sizeof(Count) +
                                 10 * sizeof(NodeId) + 11 * sizeof(std::uint32_t) +
                                 sizeof(std::array<std::uint32_t, 4>);
  return static_cast<std::uint64_t>(g.n) * per_node +
         static_cast<std::uint64_t>(g.neighbors.size()) * 3 * sizeof(NodeId);
}

namespace {

using Tallies = PairTallies;

// Full pieces of lines, kept for the blocks to come: on several workers a block's lines are made
// in pieces of about kBytes each, and a written piece goes back here (when there is room) to be
// filled again. Memory given back and taken again costs a page fault per page and its unmapping
// stops every core that runs a worker; a buffer that grows from nothing copies its lines at every
// doubling, and kept at the largest size it ever had it holds twice what it holds on average.
class Pieces {
 public:
  static constexpr std::size_t kBytes = std::size_t{1} << 18;
  // Room for a piece and one line more (a line is rarely more than a few KB).
  static constexpr std::size_t kRoom = kBytes + (std::size_t{1} << 14);

  // An empty piece, with room for a full one when one is kept, else with none.
  std::string take() {
    std::string piece;
    std::lock_guard<std::mutex> lock(lock_);
    if (!kept_.empty()) {
      piece.swap(kept_.back());
      kept_.pop_back();
      bytes_ -= piece.capacity();
    }
    return piece;
  }
  // An empty piece with room for a full one.
  std::string take_room() {
    std::string piece = take();
    piece.reserve(kRoom);
    return piece;
  }
  // Takes `piece` back, emptied, when it can hold a full one and `room` bytes are left for the
  // pieces kept; frees it otherwise.
  void give(std::string& piece, std::uint64_t room) {
    piece.clear();
    if (piece.capacity() >= kBytes) {
      std::lock_guard<std::mutex> lock(lock_);
      if (bytes_ + piece.capacity() <= room) {
        bytes_ += piece.capacity();
        kept_.push_back(std::move(piece));
      }
    }
    std::string().swap(piece);
  }

 private:
  std::mutex lock_;
  std::vector<std::string> kept_;
  std::uint64_t bytes_ = 0;
};

// The text of one or more nodes' pair lines, one part per file: the full pieces of each part in
// order, then the piece being filled.
struct Block {
  std::string ecounts, necounts, orbtallys;
  std::array<std::vector<std::string>, 3> full;
  std::uint64_t bytes() const {
    std::uint64_t sum = ecounts.size() + necounts.size() + orbtallys.size();
    for (const auto& part : full)
      for (const std::string& piece : part) sum += piece.size();
    return sum;
  }
  std::array<std::string*, 3> parts() { return {&ecounts, &necounts, &orbtallys}; }
  // Hands the text to `sink`, each part's pieces in order.
  void put(const PairLinesSink& sink) const {
    static const std::string none;
    const std::size_t n = std::max({full[0].size(), full[1].size(), full[2].size()});
    auto at = [&](std::size_t part, std::size_t i, const std::string& last) -> const std::string& {
      return i < full[part].size() ? full[part][i] : i == full[part].size() ? last : none;
    };
    for (std::size_t i = 0; i <= n; ++i)
      sink(at(0, i, ecounts), at(1, i, necounts), at(2, i, orbtallys));
  }
  // The bytes of part k, and its text written to `file`, its pieces in order.
  std::uint64_t bytes(std::size_t k) {
    std::uint64_t sum = parts()[k]->size();
    for (const std::string& piece : full[k]) sum += piece.size();
    return sum;
  }
  void put(std::size_t k, OutFile& file) {
    for (const std::string& piece : full[k]) file.put(piece);
    file.put(*parts()[k]);
  }
  // Empties part k, its pieces back to `pieces` within `room` bytes.
  void clear(std::size_t k, Pieces& pieces, std::uint64_t room) {
    for (std::string& piece : full[k]) pieces.give(piece, room);
    full[k].clear();
    pieces.give(*parts()[k], room);
  }
  // Empties the block; a large part gives its memory back.
  void clear() {
    for (std::string* part : parts()) {
      if (part->capacity() > kKeptBytes)
        std::string().swap(*part);
      else
        part->clear();
    }
  }
  static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;
};

// One worker: counts a node's unjoined pairs and formats all of its pair lines.
class LineMaker {
 public:
  // Values below `small` are counted in a table by value (kSmall or kWideSmall).
  LineMaker(const GraphStore& g, const FastGraph& fg, const PatternTables& tables,
            const FastStore& edges, const PairSelection& selection, RootPairs::Method method,
            Count small = kSmall)
      : fg_(fg),
        edges_(edges),
        sel_(selection),
        small_limit_(small),
        small_(std::tuple_size_v<Tallies> * static_cast<std::size_t>(small), 0),
        pairs_(fg, tables, method),
        lines_(g) {
    pairs_.select(selection);
  }

  // Lines made from now on are cut into pieces from `pieces`, so that a block's memory is made
  // of pieces kept from the blocks written (see Pieces).
  void cut_into(Pieces* pieces) { pieces_ = pieces; }

  // All the lines of u, counted whole.
  void make(NodeId u, Block& b) {
    pairs_.count(u);
    format(u, b);
  }

  // The lines of u from the pairs counted so far (all parts of u).
  void format(NodeId u, Block& b) {
    if (sel_.listed) {
      // Only the listed partners, each found in u's list; their lines are written even when
      // all zero.
      const NodeId* nb = fg_.neighbors.data();
      const NodeId* from = nb + fg_.offsets[u];
      for (std::int64_t l = sel_.joined_at[u]; l < sel_.joined_at[u + 1]; ++l) {
        from = std::lower_bound(from, nb + fg_.offsets[u + 1], sel_.joined[l]);
        edge_line(u, from - nb, b);
      }
    } else {
      for (std::int64_t i = fg_.offsets[u]; i < fg_.offsets[u + 1]; ++i) {
        if (fg_.neighbors[i] < u) continue;
        const Count* v = edges_.edge(fg_.edge_of[i]);
        // An edge whose component has two nodes lies in no graphlet and has no line.
        bool any = false;
        for (int k = 0; k < kNumEdgeOrbits && !any; ++k) any = v[k] != 0;
        if (any) edge_line(u, i, b);
      }
    }
    for (NodeId x : pairs_.partners()) {
      const Count* v = pairs_.counts(x);
      lines_.not_joined(u, x, v, b.necounts, b.orbtallys);
      for (int k = 0; k < kNumNonEdgeOrbits; ++k)
        if (v[k] > 0) add(kNumEdgeOrbits + k, v[k]);
      if (pieces_) cut(b);
    }
  }

  RootPairs& pairs() { return pairs_; }
  // The distributions of the lines made so far (each pair counts for both of its ordered
  // pairs), until they are handed to `flush`; the small values are held apart, in `small_`.
  Tallies tallies;
  // Adds the hashed values of these distributions into `total`, each under its own lock of
  // `locks`, and forgets them, once they hold more than a few hundred thousand values: every
  // worker's stay small, and only `total` grows with the number of distinct values (the table by
  // value, of a fixed size, stays until the end). Starting at distribution `from`, so that
  // workers flushing at the same time take different locks.
  void flush(Tallies& total, std::mutex* locks, std::size_t from) {
    std::size_t held = 0;
    for (const ValueTally& t : tallies) held += t.size();
    if (held < kFlushValues) return;
    for (std::size_t i = 0; i < tallies.size(); ++i) {
      const std::size_t k = (from + i) % tallies.size();
      if (tallies[k].empty()) continue;
      std::lock_guard<std::mutex> guard(locks[k]);
      if (total[k].empty())
        std::swap(total[k], tallies[k]);
      else
        total[k].merge(tallies[k]);
      tallies[k].clear();
    }
  }
  // What is left of the distributions, handed over whole: the tables of larger values and the
  // table by value (`limit` values per distribution). The maker counts no more lines.
  struct Left {
    Tallies tallies;
    std::vector<Count> small;
    Count limit = 0;
  };
  Left take_left() {
    Left left{std::move(tallies), std::move(small_), small_limit_};
    for (ValueTally& t : tallies) t.clear();
    small_.clear();
    small_limit_ = 0;
    return left;
  }
  // Adds what is left of distribution k into `into` and forgets it; the larger of the two tables
  // takes the other's values.
  void hand_over(std::size_t k, ValueTally& into) {
    take_small(k);
    if (tallies[k].size() > into.size()) std::swap(tallies[k], into);
    into.merge(tallies[k]);
    tallies[k].clear();
  }
  static constexpr std::size_t kFlushValues = std::size_t{1} << 18;
  // Bytes of the table of small values.
  static std::uint64_t small_bytes(Count small = kSmall) {
    return std::tuple_size_v<Tallies> * static_cast<std::uint64_t>(small) * sizeof(Count);
  }
  // Most values are small: those below kSmall are counted in a table by value, the rest hashed.
  // With memory to spare on a graph whose counters are large beside it, the table goes up to
  // kWideSmall: the values hashed cost a random access each into tables of up to a few hundred
  // thousand values (on email-Eu-core half of the values from 64 on are below 1024).
  static constexpr Count kSmall = 64;
  static constexpr Count kWideSmall = 1024;

 private:
  // The lines of the pair of u with its neighbour at position i of the neighbour lists.
  void edge_line(NodeId u, std::int64_t i, Block& b) {
    const NodeId x = fg_.neighbors[i];
    const Count* v = edges_.edge(fg_.edge_of[i]);
    lines_.joined(u, x, v, b.ecounts, &b.orbtallys);
    for (int k = 0; k < kNumEdgeOrbits; ++k)
      if (v[k] > 0) add(k, v[k]);
    if (pieces_) cut(b);
  }
  // A part that has reached a full piece is put aside and goes on in a piece with room.
  void cut(Block& b) {
    const auto parts = b.parts();
    for (std::size_t k = 0; k < parts.size(); ++k) {
      std::string& part = *parts[k];
      if (part.size() < Pieces::kBytes) continue;
      b.full[k].push_back(std::move(part));
      part = pieces_->take_room();
    }
  }

  const FastGraph& fg_;
  const FastStore& edges_;
  const PairSelection& sel_;
  // Most values are small: those are counted in a table by value, the rest hashed.
  void add(int k, Count value) {
    if (value < small_limit_)
      small_[static_cast<std::size_t>(k) * static_cast<std::size_t>(small_limit_) +
             static_cast<std::size_t>(value)] += 2;
    else
      tallies[static_cast<std::size_t>(k)].add(value, 2);
  }
  // The small values of distribution k, moved into its table.
  void take_small(std::size_t k) {
    Count* small = small_.data() + k * static_cast<std::size_t>(small_limit_);
    for (Count value = 1; value < small_limit_; ++value) {
      if (small[value] == 0) continue;
      tallies[k].add(value, small[value]);
      small[value] = 0;
    }
  }
  Count small_limit_;
  std::vector<Count> small_;

  RootPairs pairs_;
  PairLines lines_;
  Pieces* pieces_ = nullptr;
};

// Bytes a worker needs besides the lines it formats.
std::uint64_t worker_bytes(const FastGraph& fg,
                           RootPairs::Method method = RootPairs::Method::kSets) {
  return RootPairs::bytes(fg, method) + LineMaker::small_bytes();
}

// Blocks of finished nodes waiting to be written: at most this many per worker, and at most this
// many bytes of lines per worker unless nothing else waits.
constexpr int kWaitingPerWorker = 4;
constexpr std::uint64_t kWaitingBytesPerWorker = std::uint64_t{32} << 20;
// Pieces of lines kept for reuse, per worker (see Pieces).
constexpr int kKeptPiecesPerWorker = 2;
// A node of 2 x kPieceSize neighbours or more whose work is more than 1 / (kPartsPerWorker x
// workers) of all is split into parts of about that much, by its second member, so that a hub does
// not hold up the nodes after it while one worker counts it; each part walks the node's ball and
// hands its counters on, so nodes are not split further than that. Nodes with fewer than 2 x
// kPieceSize neighbours are taken together, up to kGroupWork neighbours and kGroupNodes nodes in
// one block, so that small nodes do not cost a hand-over each.
constexpr std::int64_t kPartsPerWorker = 32;
constexpr std::int64_t kPieceSize = 8;
constexpr std::int64_t kGroupWork = 32;
constexpr NodeId kGroupNodes = 4;
// The workers' counters are made on several threads from this many bytes of them in all.
constexpr std::uint64_t kMakeAsideBytes = std::uint64_t{16} << 20;

// The work of the sets grown from u through its neighbour at position i, in the units of
// `node_work`: that neighbour's list and the later neighbours of u, its first candidates.
std::int64_t second_work(const FastGraph& fg, NodeId u, std::int64_t i) {
  return fg.degree(fg.begin(u)[i]) + (fg.degree(u) - 1 - i);
}

// An estimate of the work of a node's pair counting, in proportion: the first candidates of its
// sets, through each neighbour (on the data networks the largest nodes take 0.5 to 1.6 times
// their share of it).
std::int64_t node_work(const FastGraph& fg, NodeId u) {
  std::int64_t work = 1;
  for (std::int64_t i = 0; i < fg.degree(u); ++i) work += second_work(fg, u, i);
  return work;
}

// Counted from sums, a node's work goes mostly with its partners, not its sets: each later node
// in reach has a row, sums over the node's neighbours and its equations solved, and the later
// nodes of its component are taken for them. Per such node, the work of about this many first
// candidates of sets (timed per task on 15 threads, the later nodes explained most of a node's
// time on email-Eu-core, inf-openflights and facebook_combined, the sets' candidates little).
constexpr std::int64_t kPartnerWork = 64;

// The nodes after each node in its connected component (the partners it may have).
std::vector<std::int64_t> later_in_component(const FastGraph& fg) {
  std::vector<NodeId> component(static_cast<std::size_t>(fg.n), -1), queue;
  for (NodeId s = 0; s < fg.n; ++s) {
    if (component[s] >= 0) continue;
    component[s] = s;
    queue.assign(1, s);
    for (std::size_t i = 0; i < queue.size(); ++i)
      for (const NodeId* w = fg.begin(queue[i]); w != fg.end(queue[i]); ++w)
        if (component[*w] < 0) {
          component[*w] = s;
          queue.push_back(*w);
        }
  }
  std::vector<std::int64_t> seen(static_cast<std::size_t>(fg.n), 0), later(seen.size());
  for (NodeId u = fg.n; u-- > 0;) later[u] = seen[component[u]]++;
  return later;
}

// The counts of one part of a node, on their way to the worker that finishes the node.
struct Part {
  std::vector<NodeId> partners;  // increasing
  std::vector<Count> rows;       // 49 per partner

  void clear() {
    partners.clear();
    rows.clear();
  }
  // Adds `other` in, partners of either in increasing order, through `sum`; the three trade
  // their buffers instead of copying them.
  void add(Part& other, Part& sum) {
    if (partners.empty()) {
      std::swap(*this, other);
      return;
    }
    sum.clear();
    sum.partners.reserve(partners.size() + other.partners.size());
    sum.rows.reserve(rows.size() + other.rows.size());
    std::size_t i = 0, j = 0;
    while (i < partners.size() || j < other.partners.size()) {
      const bool mine =
          j == other.partners.size() || (i < partners.size() && partners[i] <= other.partners[j]);
      const bool theirs =
          i == partners.size() || (j < other.partners.size() && other.partners[j] <= partners[i]);
      sum.partners.push_back(mine ? partners[i] : other.partners[j]);
      const std::size_t at = sum.rows.size();
      sum.rows.resize(at + kWidth, 0);
      for (int k = 0; k < kWidth; ++k) {
        if (mine) sum.rows[at + k] += rows[i * kWidth + k];
        if (theirs) sum.rows[at + k] += other.rows[j * kWidth + k];
      }
      i += mine;
      j += theirs;
    }
    std::swap(*this, sum);
  }
};

// Where the finished blocks go, in node order: to `sink`, all three parts together on the
// calling thread, or else each part to its file of `files`, every file on a thread of its own
// (the filesystem takes the writes of one file one at a time, so that three files are written
// at once).
struct LinesOut {
  const PairLinesSink* sink = nullptr;
  std::array<OutFile*, 3> files{};
};

// Nodes first..n-1 on `threads` workers; the finished blocks go to `out`.
void stream_in_parallel(const FastGraph& fg, std::vector<std::unique_ptr<LineMaker>>& makers,
                        std::uint64_t waiting_bytes, Tallies& total, NodeId first, NodeId n,
                        const LinesOut& out, bool solving) {
  const int threads = static_cast<int>(makers.size());
  // A block: the lines of the nodes first..last-1, counted by `parts` tasks (one unless it is a
  // single node split into parts).
  struct Unit {
    NodeId first, last;
    int parts = 0;
  };
  struct Task {
    std::size_t unit;
    std::int64_t lo, hi;  // the part of a split node
  };
  std::vector<Unit> units;
  std::vector<Task> tasks;
  std::vector<std::int64_t> work(static_cast<std::size_t>(n - first));
  std::vector<std::int64_t> later;
  if (solving) later = later_in_component(fg);
  auto partner_work = [&](NodeId u) { return solving ? kPartnerWork * later[u] : 0; };
  std::int64_t all_work = 0;
  for (NodeId u = first; u < n; ++u)
    all_work += work[u - first] = node_work(fg, u) + partner_work(u);
  const std::int64_t part_work = std::max<std::int64_t>(1, all_work / (kPartsPerWorker * threads));
  // Where each task's unit begins in the run's work, and its own work: tasks are handed out
  // ahead of their place by the time the other workers take to pass them (below).
  std::vector<std::int64_t> task_at, task_work;
  std::int64_t done_work = 0;
  for (NodeId u = first; u < n;) {
    const std::int64_t d = fg.degree(u);
    const std::int64_t w = work[u - first];
    if (d >= 2 * kPieceSize && w > part_work) {
      const std::int64_t pieces =
          std::min<std::int64_t>({(w + part_work - 1) / part_work, d, 4 * threads});
      units.push_back({u, u + 1});
      // Parts of about equal work, cut at second members; the first also walks the partners.
      std::int64_t lo = 0, sum = partner_work(u), cut = 0;
      for (std::int64_t i = 0, piece = 1; i < d; ++i) {
        sum += second_work(fg, u, i);
        if (i + 1 < d && sum * pieces < piece * w) continue;
        tasks.push_back({units.size() - 1, lo, i + 1});
        task_at.push_back(done_work);
        task_work.push_back(sum - cut);
        ++units.back().parts;
        lo = i + 1;
        cut = sum;
        ++piece;
      }
      done_work += w;
      ++u;
      continue;
    }
    NodeId last = u;
    std::int64_t group = 0, unit_work = 0;
    while (last < n && last - u < kGroupNodes && fg.degree(last) < 2 * kPieceSize &&
           group < kGroupWork &&
           (!solving || last == u || unit_work + work[last - first] <= part_work)) {
      unit_work += work[last - first];
      group += fg.degree(last++) + 1;
    }
    if (last == u) unit_work = work[last++ - first];
    units.push_back({u, last, 1});
    tasks.push_back({units.size() - 1, 0, RootPairs::kWhole});
    task_at.push_back(done_work);
    task_work.push_back(unit_work);
    done_work += unit_work;
    u = last;
  }
  // A large task is started as early as the others pass its work on the other workers, so that
  // it is done about when the nodes before it are, not after them while the queue fills up.
  // When that task's block has no room yet, the oldest task not taken goes instead: its unit is
  // the next to be written once those before it, all taken, are done, so the run never waits on
  // a task that is not taken.
  std::vector<std::size_t> order(tasks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::int64_t rest = threads - 1;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return task_at[a] - rest * task_work[a] < task_at[b] - rest * task_work[b];
  });
  std::vector<char> taken(tasks.size(), 0);
  const auto num_units = units.size();
  // No more slots than blocks: a small graph on many threads under a tight address-space limit
  // has little room left beside the threads' stacks.
  const std::size_t window = std::max<std::size_t>(
      1, std::min(static_cast<std::size_t>(kWaitingPerWorker * threads + 2), num_units));
  static constexpr std::size_t kNone = ~std::size_t{0};
  struct Slot {
    Block block;
    // The unit whose lines are ready in the block, set under `m`; a writer that finds its next
    // block ready takes no lock for it.
    std::atomic<std::size_t> unit = kNone;
    std::atomic<int> unwritten = 0;  // writers that have not yet written their parts of it
    // A split node: the parts counted so far and the sum of their counts, under `lock`.
    std::mutex lock;
    int done = 0;
    Part sum;
  };
  std::vector<Slot> ring(window);
  // The pieces of the blocks' lines (under their own lock) and the emptied buffers of the parts
  // of split nodes (under `m`), kept for the blocks and parts to come. The pieces are kept with
  // the blocks waiting within the bytes that may wait, and only a few per worker: the pieces
  // between their writing and their next filling. More stay taken from the allocator at the peak
  // and save no page faults (facebook_combined on 15 threads: all the bytes that may wait, peak
  // 575 MB and 157 thousand faults; two pieces per worker, 491 MB and 124 thousand).
  Pieces pieces;
  const std::uint64_t kept_pieces =
      static_cast<std::uint64_t>(kKeptPiecesPerWorker * threads) * Pieces::kRoom;
  for (auto& maker : makers) maker->cut_into(&pieces);
  // (A block's edge lines, a few KB, start in no piece.)
  auto take_pieces = [&](Block& b) {
    b.necounts = pieces.take();
    b.orbtallys = pieces.take();
  };
  std::vector<Part> kept_parts;
  auto take_part = [&](Part& p) {
    if (kept_parts.empty()) return;
    std::swap(p, kept_parts.back());
    kept_parts.pop_back();
  };
  auto keep_part = [&](Part& p) {
    if (kept_parts.size() >= static_cast<std::size_t>(threads) || p.rows.capacity() == 0) return;
    p.clear();
    kept_parts.push_back(std::move(p));
    p = Part();
  };
  // The writers: each takes its parts of every block in order; `at` is the unit it writes or
  // waits for (under `m`).
  struct Writer {
    std::vector<std::size_t> parts;
    std::size_t at = 0;
    std::condition_variable done;
  };
  std::array<Writer, 3> writers;
  std::size_t num_writers = 1;
  if (out.sink) {
    writers[0].parts = {0, 1, 2};
  } else {
    num_writers = 3;
    for (std::size_t k = 0; k < 3; ++k) writers[k].parts = {k};
  }
  std::mutex m;
  std::array<std::mutex, std::tuple_size_v<Tallies>> tally_locks;
  std::condition_variable room;
  std::size_t next = 0;             // next place in `order` whose task may not be taken
  std::size_t oldest = 0;           // first task not taken
  std::size_t left = tasks.size();  // tasks not taken
  std::size_t written = 0;          // units written
  // Bytes of finished, unwritten blocks: added to under `m`, taken off by the writers without it.
  std::atomic<std::uint64_t> waiting = 0;
  bool stop = false;
  std::exception_ptr failure;

  // A task may start when its block has a slot and the lines waiting leave room (under `m`).
  auto fits = [&](std::size_t t) {
    const std::size_t unit = tasks[t].unit;
    return unit - written < window && (waiting <= waiting_bytes || unit == written);
  };
  // Whether a task may be taken now, and which (some are left).
  auto can_take = [&](std::size_t& pick) {
    while (taken[order[next]]) ++next;
    while (taken[oldest]) ++oldest;
    pick = fits(order[next]) ? order[next] : oldest;
    return fits(pick);
  };

  // Called in a handler: keeps the first failure and stops every worker and writer.
  auto fail_run = [&] {
    std::lock_guard<std::mutex> lock(m);
    if (!failure) failure = std::current_exception();
    stop = true;
    for (Writer& w : writers) w.done.notify_all();
    room.notify_all();
  };

  // Room for a task opens only when a block is written, for one more block at a time: the
  // writer wakes one waiting worker, and a worker that takes a task wakes the next only when
  // another task may be taken too (waking them all had each but one go back to sleep).
  auto worker = [&](int id) {
    LineMaker& maker = *makers[static_cast<std::size_t>(id)];
    const std::size_t from = static_cast<std::size_t>(id) * total.size() / makers.size();
    try {
      for (;;) {
        Task task;
        {
          std::unique_lock<std::mutex> lock(m);
          std::size_t pick = 0;
          room.wait(lock, [&] { return stop || left == 0 || can_take(pick); });
          if (stop) return;
          if (left == 0) break;
          taken[pick] = 1;
          task = tasks[pick];
          if (--left == 0)
            room.notify_all();
          else if (can_take(pick))
            room.notify_one();
        }
        if (units[task.unit].parts == 1) take_pieces(ring[task.unit % window].block);
        const Unit& unit = units[task.unit];
        Slot& slot = ring[task.unit % window];
        if (unit.parts == 1) {
          for (NodeId u = unit.first; u < unit.last; ++u) maker.make(u, slot.block);
        } else {
          // The worker that counts the last part adds up the others and writes the lines.
          const NodeId u = unit.first;
          maker.pairs().count(u, task.lo, task.hi);
          Part part, others, scratch;
          {
            std::lock_guard<std::mutex> lock(m);
            take_part(part);
            take_part(scratch);
          }
          part.partners.reserve(maker.pairs().partners().size());
          part.rows.reserve(maker.pairs().partners().size() * kWidth);
          for (NodeId x : maker.pairs().partners()) {
            part.partners.push_back(x);
            const Count* r = maker.pairs().counts(x);
            part.rows.insert(part.rows.end(), r, r + kWidth);
          }
          // The parts are added up as they come, so that a split node holds two sums at most.
          bool last;
          {
            std::lock_guard<std::mutex> lock(slot.lock);
            last = ++slot.done == unit.parts;
            if (last) {
              std::swap(others, slot.sum);
              slot.done = 0;
            } else {
              slot.sum.add(part, scratch);
            }
          }
          if (last) maker.pairs().add(others.partners, others.rows);
          {
            std::lock_guard<std::mutex> lock(m);
            keep_part(part);
            keep_part(scratch);
            keep_part(others);
          }
          if (!last) continue;
          take_pieces(slot.block);
          maker.format(u, slot.block);
        }
        maker.flush(total, tally_locks.data(), from);
        std::lock_guard<std::mutex> lock(m);
        waiting += slot.block.bytes();
        slot.unwritten = static_cast<int>(num_writers);
        slot.unit = task.unit;
        // Only the writers wait, each for the next block it writes.
        for (std::size_t w = 0; w < num_writers; ++w)
          if (writers[w].at == task.unit) writers[w].done.notify_one();
      }
    } catch (...) {
      fail_run();
    }
  };

  // The parts of writer w of every block, in order. The last writer of a block frees its slot.
  auto write = [&](std::size_t w) {
    Writer& me = writers[w];
    try {
      for (std::size_t i = 0; i < num_units; ++i) {
        Slot& slot = ring[i % window];
        if (slot.unit != i) {
          std::unique_lock<std::mutex> lock(m);
          me.at = i;
          me.done.wait(lock, [&] { return stop || slot.unit == i; });
          if (stop) return;
        }
        std::uint64_t bytes = 0;
        if (out.sink) {
          slot.block.put(*out.sink);
          bytes = slot.block.bytes();
        } else {
          for (std::size_t k : me.parts) {
            bytes += slot.block.bytes(k);
            slot.block.put(k, *out.files[k]);
          }
        }
        const std::uint64_t now = waiting -= bytes;
        const std::uint64_t keep =
            std::min(waiting_bytes - std::min(now, waiting_bytes), kept_pieces);
        for (std::size_t k : me.parts) slot.block.clear(k, pieces, keep);
        if (--slot.unwritten > 0) continue;
        std::lock_guard<std::mutex> lock(m);
        slot.unit = kNone;
        written = i + 1;
        room.notify_one();
      }
    } catch (...) {
      fail_run();
    }
  };

  std::vector<std::thread> pool, writing;
  pool.reserve(static_cast<std::size_t>(threads));
  writing.reserve(num_writers);
  // The writers of the second and third files on threads of their own, started first so that
  // the number of writers is known to every worker; those that cannot be started leave their
  // parts to the calling thread, which writes the first file.
  try {
    for (std::size_t w = 1; w < num_writers; ++w) writing.emplace_back(write, w);
  } catch (const std::system_error&) {
    for (std::size_t w = writing.size() + 1; w < num_writers; ++w)
      writers[0].parts.push_back(writers[w].parts[0]);
    num_writers = writing.size() + 1;
  }
  std::exception_ptr no_worker;
  try {
    // Fewer threads than asked for when the system will not start more.
    for (int id = 0; id < threads; ++id) pool.emplace_back(worker, id);
  } catch (const std::system_error&) {
    if (pool.empty()) no_worker = std::current_exception();
  }
  if (no_worker) {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
      for (Writer& w : writers) w.done.notify_all();
    }
    for (std::thread& t : writing) t.join();
    std::rethrow_exception(no_worker);
  }
  write(0);
  for (std::thread& t : writing) t.join();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void check_pair_memory(const FastGraph& fg, std::uint64_t memory_bytes) {
  const std::uint64_t each = std::max<std::uint64_t>(1, worker_bytes(fg));
  if (each <= memory_bytes) return;
  char text[512];
  std::snprintf(text, sizeof text,
                "\nERROR: the counters of the non-adjacent pairs of one node need up to %" PRIu64
                " MB, more than the %" PRIu64
                " MB available. Rerun with --pairs=edges (edge orbits only) or --pairs=none "
                "(node orbits only).\n",
                (each + (1 << 20) - 1) >> 20, memory_bytes >> 20);
  throw RunError(text, 1);
}

namespace {

// The (value, number) entries of `a` and `b`, both in increasing value, into `out` in increasing
// value, the numbers of a value in both added.
void merge_entries(const std::vector<std::pair<Count, Count>>& a,
                   const std::vector<std::pair<Count, Count>>& b,
                   std::vector<std::pair<Count, Count>>& out) {
  out.clear();
  out.reserve(a.size() + b.size());
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].first < b[j].first) {
      out.push_back(a[i++]);
    } else if (b[j].first < a[i].first) {
      out.push_back(b[j++]);
    } else {
      out.emplace_back(a[i].first, a[i].second + b[j].second);
      ++i;
      ++j;
    }
  }
  out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
}

// With `left`, what is left of each worker's distributions at the end goes there instead of into
// `tallies`, for the caller to add up.
void stream_lines(const GraphStore& g, const FastGraph& fg, const PatternTables& tables,
                  const FastStore& edges, int threads, std::uint64_t memory_bytes, NodeId first,
                  NodeId last, const LinesOut& out, PairTallies& tallies,
                  const PairSelection& selection, std::vector<LineMaker::Left>* left = nullptr) {
  check_pair_memory(fg, memory_bytes);
  // The solver's tables, when it counts, are made once for all workers.
  const RootPairs::Method method = RootPairs::method_within(fg, memory_bytes);
  memory_bytes -= RootPairs::shared_bytes(fg, method);
  const std::uint64_t each = std::max<std::uint64_t>(1, worker_bytes(fg, method));
  // As many workers as fit, each with room for its lines waiting to be written.
  const int fit = static_cast<int>(std::min<std::uint64_t>(
      memory_bytes / (each + each / 2), static_cast<std::uint64_t>(std::max(threads, 1))));
  const int workers = kThreadsEnabled ? std::max(fit, 1) : 1;
  const std::uint64_t waiting_bytes =
      std::min(kWaitingBytesPerWorker * static_cast<std::uint64_t>(workers),
               (memory_bytes - static_cast<std::uint64_t>(workers) * each) / 2);
  // The wider table of small values where it is a small part of a worker and the memory left
  // holds it twice over.
  const std::uint64_t wide = LineMaker::small_bytes(LineMaker::kWideSmall);
  const std::uint64_t spare =
      memory_bytes - static_cast<std::uint64_t>(workers) * each - waiting_bytes;
  const Count small = RootPairs::bytes(fg, method) >= 2 * wide &&
                              static_cast<std::uint64_t>(workers) * wide <= spare / 2
                          ? LineMaker::kWideSmall
                          : LineMaker::kSmall;

  // The solver's tables made on every worker's thread before the counters take them.
  std::shared_ptr<const void> solver_tables;
  if (method == RootPairs::Method::kSums) solver_tables = PairSolver::share_tables(fg, workers);

  // Blocks of lines grow and are released on every worker: from a fixed size on they are mapped
  // and unmapped on their own, so that the allocator does not keep the largest of them around
  // in every thread's arena.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(Block::kKeptBytes));
  // Integer sums: the workers' distributions add up to the same whatever nodes each one took.
  // Each worker's counters (a few MB of zeros on a graph of some thousand nodes) are made side
  // by side when they are large: their pages are taken one by one, which on one thread held up
  // the start of the pair lines by about as long as a few dozen of them take to write. Those
  // that find no room while the making threads' stacks take theirs are made afterwards, one by one.
  std::vector<std::unique_ptr<LineMaker>> makers(static_cast<std::size_t>(workers));
  auto make = [&](std::int64_t id) {
    if (!makers[static_cast<std::size_t>(id)])
      makers[static_cast<std::size_t>(id)] =
          std::make_unique<LineMaker>(g, fg, tables, edges, selection, method, small);
  };
  if (workers > 1 && each * static_cast<std::uint64_t>(workers) >= kMakeAsideBytes) {
    try {
      for_each_item(workers, workers, make);
    } catch (const std::bad_alloc&) {
    }
  }
  for (int id = 0; id < workers; ++id) make(id);
  if (workers == 1) {
    Block b;
    for (NodeId u = first; u < last; ++u) {
      makers[0]->make(u, b);
      if (out.sink) {
        (*out.sink)(b.ecounts, b.necounts, b.orbtallys);
      } else {
        for (std::size_t k = 0; k < 3; ++k) out.files[k]->put(*b.parts()[k]);
      }
      b.clear();
    }
  } else {
    stream_in_parallel(fg, makers, waiting_bytes, tallies, first, last, out,
                       method == RootPairs::Method::kSums && !selection.listed);
  }
  // What is left of the workers' distributions goes to the caller as it is, or is added up
  // distribution by distribution on the workers' threads: a worker that added its own into the
  // run's as it ended waited on the others' locks after the last lines were written.
  if (left) {
    for (auto& maker : makers) left->push_back(maker->take_left());
  } else {
    for_each_item(static_cast<std::int64_t>(tallies.size()), workers, [&](std::int64_t k) {
      const auto q = static_cast<std::size_t>(k);
      for (auto& maker : makers) maker->hand_over(q, tallies[q]);
    });
  }
  for_each_item(workers, workers,
                [&](std::int64_t id) { makers[static_cast<std::size_t>(id)].reset(); });
}

}  // namespace

void stream_pair_lines(const GraphStore& g, const FastGraph& fg, const PatternTables& tables,
                       const FastStore& edges, int threads, std::uint64_t memory_bytes,
                       NodeId first, NodeId last, const PairLinesSink& sink, PairTallies& tallies,
                       const PairSelection& selection) {
  LinesOut out;
  out.sink = &sink;
  stream_lines(g, fg, tables, edges, threads, memory_bytes, first, last, out, tallies, selection);
}

void write_streamed_pairs(const GraphStore& g, const FastGraph& fg, const PatternTables& tables,
                          const FastStore& edges, int threads, std::uint64_t memory_bytes,
                          const std::string& stem, OutFile& ecounts, OutFile& necounts,
                          OutFile& orbtallys, const PairSelection& selection) {
  Tallies total;
  std::vector<LineMaker::Left> left;
  LinesOut out;
  out.files = {&ecounts, &necounts, &orbtallys};
  stream_lines(g, fg, tables, edges, threads, memory_bytes, 0, fg.n, out, total, selection, &left);
  ecounts.close();
  necounts.close();
  orbtallys.close();

  // Each distribution from the run's table and what is left in every worker's, each sorted on its
  // own and the sorted runs merged (adding them into one table cost a random access per value).
  using Entries = std::vector<std::pair<Count, Count>>;
  auto entries_of = [&](int, std::size_t k, Entries& entries) {
    std::vector<Entries> runs;
    auto take = [&](ValueTally& t) {
      if (t.empty()) return;
      runs.push_back(t.sorted());
      t.clear();
    };
    take(total[k]);
    for (LineMaker::Left& worker : left) take(worker.tallies[k]);
    // The workers' tables by value, added up value by value.
    Entries small;
    for (const LineMaker::Left& worker : left) {
      const Count* row = worker.small.data() + k * static_cast<std::size_t>(worker.limit);
      if (small.size() + 1 < static_cast<std::size_t>(worker.limit))
        small.resize(static_cast<std::size_t>(worker.limit) - 1);
      for (Count value = 1; value < worker.limit; ++value) {
        small[static_cast<std::size_t>(value) - 1].first = value;
        small[static_cast<std::size_t>(value) - 1].second += row[value];
      }
    }
    std::erase_if(small, [](const std::pair<Count, Count>& e) { return e.second == 0; });
    if (!small.empty()) runs.push_back(std::move(small));
    // Merged two by two, the equal values' numbers added.
    while (runs.size() > 1) {
      std::vector<Entries> merged((runs.size() + 1) / 2);
      for (std::size_t r = 0; r + 1 < runs.size(); r += 2)
        merge_entries(runs[r], runs[r + 1], merged[r / 2]);
      if (runs.size() % 2) merged.back() = std::move(runs.back());
      runs.swap(merged);
    }
    if (!runs.empty()) entries.swap(runs[0]);
  };
  write_pair_distributions(g, stem, total.size(), threads, entries_of);
}

}  // namespace orbtally
