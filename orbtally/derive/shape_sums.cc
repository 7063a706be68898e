#include "derive/shape_sums.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "parallel/parallel.h"
#include "parallel/parallel_ranges.h"

namespace orbtally {
namespace {

// Nodes per block of the passes over every node that are split over threads.
constexpr std::int64_t kNodeBlock = 4096;

// C(d, k) modulo the range of U, for k <= 4 and d below 2^31.
template <typename U>
U choose(U d, int k) {
  if (d < static_cast<U>(k)) return 0;
  UWide product = 1;
  for (int i = 0; i < k; ++i) product *= static_cast<UWide>(d - static_cast<U>(i));
  for (int i = 2; i <= k; ++i) product /= static_cast<UWide>(i);
  return static_cast<U>(product);
}

// What the walk pass leaves for the triangle pass, by edge: the non-induced four-cycles through
// it, and the paths of four edges with it in the middle counted from its upper end (those from
// its lower end go straight into the copy sums). The path middles are held for the edges of the
// copy sums only (from their `edge_first` on).
template <typename U>
struct WalkSums {
  std::vector<U> squares;
  std::vector<U> upper_middles;  // empty without edges
};

// Whether x comes after y in the order of the walks: by degree, then by number. Each edge's walks
// are taken from its later end, so a node's list is walked only from nodes of no smaller degree.
inline bool later(const FastGraph& g, NodeId x, NodeId y) {
  const int dx = g.degree(x), dy = g.degree(y);
  return dx != dy ? dx > dy : x > y;
}

// The number of common neighbours of x and y (the degree when they are one node): a short list
// is looked up in a long one, lists of like length are merged.
inline std::int64_t common(const FastGraph& g, NodeId x, NodeId y) {
  if (x == y) return g.degree(x);
  const NodeId *a = g.begin(x), *a_end = g.end(x), *b = g.begin(y), *b_end = g.end(y);
  if (a_end - a > b_end - b) {
    std::swap(a, b);
    std::swap(a_end, b_end);
  }
  std::int64_t k = 0;
  if ((a_end - a) * 16 < b_end - b) {
    for (; a != a_end && b != b_end; ++a) {
      b = std::lower_bound(b, b_end, *a);
      k += b != b_end && *b == *a;
    }
    return k;
  }
  while (a != a_end && b != b_end) {
    if (*a < *b) {
      ++a;
    } else if (*b < *a) {
      ++b;
    } else {
      ++k, ++a, ++b;
    }
  }
  return k;
}

// Walk counts around each node u along the edges u-v taken from u (v before u in the order of
// `later`), with A the adjacency matrix:
//   P2[b] = walks u-a-b (b != u), R[c] = sum of P2 over c's neighbours other than u,
//   X(u, v) = sum of R over v's neighbours other than u (walks u-a-b-c-v with b, c != u),
//   Q(uv) = R[v] - (d_v - 1) (the four-cycles through uv), TW(uv) = sum of the degrees of the
//   common neighbours of u and v.
// A neighbour a of u far above u in degree is not walked: the P2 it adds (one on each of its
// neighbours) is looked up in the lists of the nodes read, and R at such a node c is taken as
// the walks u-a'-b-c from u's side, (A^3)[u, c] = sum over a' of the common neighbours of a' and
// c, less d_u when c is joined to u.
template <typename U, typename UE>
class WalkCounter {
 public:
  WalkCounter(const FastGraph& g, int far_degree, std::vector<U>& squares, std::vector<U>& walks4,
              UE* common_degrees)
      : g_(g),
        far_degree_(far_degree),
        squares_(squares),
        walks4_(walks4),
        common_degrees_(common_degrees) {}

  void root(NodeId u) {
    const int du = g_.degree(u);
    if (du < 2) return;  // its edges' walks are taken from the other end, or are none
    bool owns = false;
    for (const NodeId* v = g_.begin(u); v != g_.end(u) && !owns; ++v) owns = later(g_, u, *v);
    if (!owns) return;
    // The per-node scratch is made by the first root that walks: a worker given only roots
    // without walks (the leaves of a star) takes none.
    if (p2_.empty()) {
      const auto n = static_cast<std::size_t>(g_.n);
      p2_.assign(n, 0);
      r_.assign(n, 0);
      mark_.assign(n, -1);
      filled_.assign(n, -1);
    }
    u_ = u;
    skipped_.clear();
    touched_.clear();
    std::int64_t far_lists = 0;
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) {
      mark_[*a] = u;
      if (far(*a)) {
        skipped_.push_back(*a);
        far_lists += g_.degree(*a);
      }
    }
    // Far neighbours are looked up only while that costs less than walking their lists.
    if (!skipped_.empty() &&
        lookups(u) * static_cast<std::int64_t>(skipped_.size()) * 8 > far_lists)
      skipped_.clear();
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) {
      if (!skipped_.empty() && std::find(skipped_.begin(), skipped_.end(), *a) != skipped_.end())
        continue;
      for (const NodeId* b = g_.begin(*a); b != g_.end(*a); ++b)
        if (*b != u && p2_[*b]++ == 0) touched_.push_back(*b);
    }
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId v = g_.neighbors[i];
      if (!later(g_, u, v)) continue;
      const std::uint32_t e = g_.edge_of[i];
      U x = 0, tw = 0;
      for (const NodeId* c = g_.begin(v); c != g_.end(v); ++c) {
        if (*c == u) continue;
        x += r(*c);
        if (mark_[*c] == u) tw += static_cast<U>(g_.degree(*c));
      }
      walks4_[e] = x;
      squares_[e] = r(v) - static_cast<U>(g_.degree(v) - 1);
      if (common_degrees_ != nullptr) common_degrees_[e] = static_cast<UE>(tw);
    }
    for (NodeId b : touched_) p2_[b] = 0;
  }

 private:
  // A node whose list is not walked from u.
  bool far(NodeId x) const {
    const int dx = g_.degree(x);
    return dx >= far_degree_ && dx > kFarRatio * g_.degree(u_);
  }

  // P2 at e != u: the walks through the neighbours walked, and one for each one not walked
  // that is joined to e.
  U p2(NodeId e) const {
    U k = static_cast<U>(p2_[e]);
    for (NodeId h : skipped_) k += std::binary_search(g_.begin(e), g_.end(e), h);
    return k;
  }

  U r(NodeId c) {
    if (filled_[c] == u_) return r_[c];
    filled_[c] = u_;
    U sum = 0;
    if (far(c) && from_root_side_cheaper(c)) {
      for (const NodeId* a = g_.begin(u_); a != g_.end(u_); ++a)
        sum += static_cast<U>(common(g_, *a, c));
      if (mark_[c] == u_) sum -= static_cast<U>(g_.degree(u_));
    } else if (skipped_.empty()) {
      for (const NodeId* e = g_.begin(c); e != g_.end(c); ++e)
        if (*e != u_) sum += static_cast<U>(p2_[*e]);
    } else {
      for (const NodeId* e = g_.begin(c); e != g_.end(c); ++e)
        if (*e != u_) sum += p2(*e);
    }
    return r_[c] = sum;
  }

  // The entries of P2 read by the edges of u, at most (none at far nodes, whose R may be taken
  // from u's side).
  std::int64_t lookups(NodeId u) const {
    std::int64_t k = 0;
    for (const NodeId* v = g_.begin(u); v != g_.end(u); ++v) {
      if (!later(g_, u, *v)) continue;
      for (const NodeId* c = g_.begin(*v); c != g_.end(*v); ++c)
        if (!far(*c)) k += g_.degree(*c);
    }
    return k;
  }

  // Whether R at c costs less from u's side (the common neighbours of each neighbour of u and
  // c) than by walking c's list.
  bool from_root_side_cheaper(NodeId c) const {
    const std::int64_t dc = g_.degree(c);
    std::int64_t cost = 0;
    for (const NodeId* a = g_.begin(u_); a != g_.end(u_); ++a) {
      if (*a == c) continue;
      const std::int64_t da = g_.degree(*a);
      const std::int64_t small = std::min(da, dc), big = std::max(da, dc);
      cost += small * 16 < big ? small * 16 : small + big;
    }
    return cost < dc * static_cast<std::int64_t>(1 + 8 * skipped_.size());
  }

  static constexpr int kFarRatio = 16;

  const FastGraph& g_;
  const int far_degree_;
  std::vector<U>& squares_;
  std::vector<U>& walks4_;
  UE* common_degrees_;  // each at most D^2
  // P2 at a node counts the common neighbours of u and that node, fewer than 2^31.
  std::vector<std::uint32_t> p2_;
  std::vector<U> r_;
  std::vector<NodeId> mark_, filled_;
  std::vector<NodeId> touched_, skipped_;
  NodeId u_ = 0;
};

// The node and edge sums from the walk counts of each edge, with t triangles:
//   X(u, v) = X(v, u) + (d_v - d_u) t_uv + 2 (t_v - t_u)   ((A^4)[u, v] is symmetric)
//   R_u[v] = Q(uv) + d_v - 1
// Cycles through u: sum of X(u, v) over u's neighbours counts u-a-b-c-d-u twice, less the tuples
// with a = d (a triangle at a), a = c or b = d (a triangle on an edge at u), plus those with both
// (a triangle at u). Cycles through uv: X(u, v), less a = v, b = v and a = c, plus b = v with
// a = c. Paths e1-y-u-y'-e2 with u in the middle: pairs of u's neighbours times their other
// neighbours, less those where a pendant is the other neighbour (joined neighbours) or the two
// pendants meet (the four-cycles at u, half the sum of Q over u's edges). Paths e1-v-u-y'-e2
// with the middle edge uv oriented u-middle: the same, with y = v fixed.
// The common-neighbour degrees of every edge are read from `common`, or when it is null from the
// lower ends' path middles of the copy sums, which then hold every edge.
template <typename U, typename UE>
class WalkSolver {
 public:
  WalkSolver(const FastGraph& g, const std::vector<U>& tri_node, const std::vector<U>& squares,
             const std::vector<U>& walks4, const UE* common, CopySums<U, UE>& copies,
             WalkSums<U>& out)
      : g_(g),
        tri_(tri_node),
        q_(squares),
        x_(walks4),
        common_(common),
        copies_(copies),
        out_(out) {}

  // X(u, v) for the list entry i of u.
  U x(NodeId u, std::int64_t i) const {
    const NodeId v = g_.neighbors[i];
    const std::uint32_t e = g_.edge_of[i];
    if (later(g_, u, v)) return x_[e];
    const U t = static_cast<U>(g_.triangles[e]);
    return x_[e] + (static_cast<U>(g_.degree(v)) - static_cast<U>(g_.degree(u))) * t +
           2 * (tri_[v] - tri_[u]);
  }

  void node(NodeId u) const {
    if (g_.degree(u) < 2) return;
    U w = 0, twice_pairs = 0;
    U s = 0, sq = 0, ta = 0, ct = 0, cd = 0;
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId a = g_.neighbors[i];
      const U da = static_cast<U>(g_.degree(a));
      const U t = static_cast<U>(g_.triangles[g_.edge_of[i]]);
      w += x(u, i);
      twice_pairs += q_[g_.edge_of[i]];
      s += da - 1;
      sq += (da - 1) * (da - 1);
      ta += t * da;
      ct += tri_[a] - t;
      cd += (da - 1) * t;
    }
    const auto at = static_cast<std::size_t>(u - copies_.node_first);
    copies_.node[kFiveCycleAt][at] = (w - 2 * ct - 2 * cd + 2 * tri_[u]) / 2;
    copies_.node[kFivePathMiddle][at] = (s * s - sq) / 2 - (ta - 3 * tri_[u]) - twice_pairs / 2;
  }

  // The edges of u to larger nodes, both ways round; without `common` the lower end's path
  // middles hold the common-neighbour degrees of each edge on entry and are overwritten.
  void edges(NodeId u, const std::vector<U>& s_of) const {
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId v = g_.neighbors[i];
      if (v < u) continue;
      const std::uint32_t e = g_.edge_of[i];
      const std::uint32_t at = e - copies_.edge_first;
      std::vector<UE>& lower = copies_.edge[kFivePathMiddleEdge];
      const U tw = static_cast<U>(common_ != nullptr ? common_[e] : lower[at]);
      const U du = static_cast<U>(g_.degree(u)), dv = static_cast<U>(g_.degree(v));
      const U t = static_cast<U>(g_.triangles[e]);
      const bool leaf = g_.degree(u) < 2 || g_.degree(v) < 2;  // on no cycle
      copies_.edge[kFiveCycleOn][at] =
          static_cast<UE>(leaf ? 0 : x(u, i) - 2 * (tri_[v] - t) - t * (dv - 1) - (tw - t) + t);
      lower[at] =
          static_cast<UE>(g_.degree(u) < 2 ? 0 : middles(s_of[u], dv, tw, t, q_[e] + dv - 1));
      out_.upper_middles[at] = g_.degree(v) < 2 ? 0 : middles(s_of[v], du, tw, t, q_[e] + du - 1);
    }
  }

 private:
  // Paths e1-v-u-y'-e2 for u's sum s, d_v, d_u, the edge's TW and t, and R_u[v].
  static U middles(U s, U dv, U tw, U t, U r) {
    const U a = (dv - 1) * (s - (dv - 1));
    const U b = tw + t * dv - 3 * t;
    const U c = r - (dv - 1);
    return a - b - c;
  }

  const FastGraph& g_;
  const std::vector<U>& tri_;
  const std::vector<U>& q_;
  const std::vector<U>& x_;
  const UE* common_;
  CopySums<U, UE>& copies_;
  WalkSums<U>& out_;
};

//   v = the node of the pass; {v, a, b} a triangle at v; d degrees, t triangles on an edge or at
//   a node, D the sum of a node's neighbours' degrees, q four-cycles through an edge
//
// Each shape's copies on one triangle are counted by choosing the other nodes and taking out the
// choices that reuse a node of the triangle or each other (all modulo 2^64; every sum is the
// count of a set of copies, so it ends up exact). The node sums of v take each triangle at v
// once; the edge sums of v's edges to larger nodes take each triangle on them once. Stars,
// wedges and short paths follow from degrees and neighbour-degree sums alone; the five-node
// cycles and paths come from the walk pass, which has written them already.
template <typename U, typename UE>
class CopyCounter {
 public:
  CopyCounter(const FastGraph& g, const std::vector<U>& tri_node,
              const std::vector<U>& neighbour_degrees, const WalkSums<U>& walks,
              CopySums<U, UE>& out)
      : g_(g),
        tv_(tri_node),
        dd_(neighbour_degrees),
        q_(walks.squares),
        upper_middles_(walks.upper_middles),
        out_(out) {}

  void root(NodeId v) {
    const bool edges = !out_.edge[0].empty();
    const U dv = d(v);
    // The marks of v's neighbours are read only to find the triangles at v: a worker that
    // meets no triangle (any worker on a graph without them) takes no memory for them.
    const bool on_triangles = tv_[v] != 0;
    if (on_triangles && mark_.empty()) {
      mark_.assign(static_cast<std::size_t>(g_.n), -1);
      edge_to_.assign(static_cast<std::size_t>(g_.n), 0);
    }
    U bowtie_pairs = 0;
    for (std::int64_t i = g_.offsets[v]; i < g_.offsets[v + 1]; ++i) {
      if (on_triangles) {
        mark_[g_.neighbors[i]] = v;
        edge_to_[g_.neighbors[i]] = g_.edge_of[i];
      }
      bowtie_pairs += choose2(t(g_.edge_of[i]));
    }
    std::array<U, kNumNodeShapes> n{};
    // three of v's neighbours
    n[kStarCentreThree] = choose(dv, 3);
    // four of v's neighbours
    n[kStarCentreFour] = choose(dv, 4);
    // Filled in by the walk pass.
    const auto node_at = static_cast<std::size_t>(v - out_.node_first);
    n[kFiveCycleAt] = out_.node[kFiveCycleAt][node_at];
    n[kFivePathMiddle] = out_.node[kFivePathMiddle][node_at];
    // the triangles at v
    n[kTriangleAt] = tv_[v];
    // two of v's neighbours
    n[kWedgeCentre] = choose2(dv);
    // a neighbour a, then a neighbour of a other than v
    n[kPathOfTwo] = dd_[v] - dv;
    // a triangle at v, then one of v's dv - 2 neighbours outside it
    n[kPawCentreCopy] = tv_[v] * (dv - 2);
    // v-a-b-c summed over a below; here less c = v, twice per triangle at v
    n[kPathEnd] = 0 - 2 * tv_[v];
    // two triangles at v, less the pairs that share an edge at v
    n[kBowtieCentre] = choose2(tv_[v]) - bowtie_pairs;
    for (std::int64_t i = g_.offsets[v]; i < g_.offsets[v + 1]; ++i) {
      const NodeId a = g_.neighbors[i];
      const std::uint32_t va = g_.edge_of[i];
      const U da = d(a), tva = t(va);
      // two of a's neighbours other than v
      n[kStarLeafThree] += choose(da - 1, 2);
      // a triangle on v-a, then one of a's da - 2 neighbours outside it
      n[kPawPetalCopy] += tva * (da - 2);
      // a triangle at a that avoids v
      n[kPawStemCopy] += tv_[a] - tva;
      // x-v-a-y with x != a and y != v, less x = y (a triangle on v-a)
      n[kPathSecond] += (dv - 1) * (da - 1) - tva;
      // v-a-b-c: b among a's other neighbours, c among b's other than a
      n[kPathEnd] += dd_[a] - dv - da + 1;
      std::array<U, kNumEdgeShapes> e{};
      const bool own_edge = edges && a > v;
      const std::uint32_t edge_at = va - out_.edge_first;
      if (own_edge) {
        // two further neighbours of one end
        e[kStarEdgeThree] = choose(dv - 1, 2) + choose(da - 1, 2);
        // three further neighbours of one end
        e[kStarEdgeFour] = choose(dv - 1, 3) + choose(da - 1, 3);
        // from the walk pass; the path middles were counted from both ends
        e[kFiveCycleOn] = static_cast<U>(out_.edge[kFiveCycleOn][edge_at]);
        e[kFivePathMiddleEdge] =
            static_cast<U>(out_.edge[kFivePathMiddleEdge][edge_at]) + upper_middles_[edge_at];
        // the triangles on v-a
        e[kTriangleOn] = tva;
        // a further neighbour of either end
        e[kPathOfTwoEdge] = dv + da - 2;
        // a triangle on v-a, then a neighbour of v or a outside it
        e[kPawPetalEdgeCopy] = tva * (dv + da - 4);
        // a triangle v-a-b, then a neighbour of b other than v and a: the db of each b below
        e[kPawRimCopy] = 0 - 2 * tva;
        // a triangle at one end that avoids the other
        e[kPawStemEdgeCopy] = tv_[v] + tv_[a] - 2 * tva;
        // x-v-a-y with x != a and y != v, less x = y
        e[kPathMiddleEdge] = (dv - 1) * (da - 1) - tva;
        // v-a-x-y or a-v-x-y as for the node paths, less y at the other end
        e[kPathEndEdge] = (dd_[a] - dv - da + 1) + (dd_[v] - da - dv + 1) - 2 * tva;
      }
      // The triangle v-a-b, with b at entry j of a's list.
      auto third = [&](std::int64_t j) {
        const NodeId b = g_.neighbors[j];
        const std::uint32_t ab = g_.edge_of[j], vb = edge_to_[b];
        const U db = d(b), tab = t(ab), tvb = t(vb);
        if (b > a) {
          // a triangle at a (or b) sharing no edge with v-a-b; v-a-b itself taken out twice
          n[kBowtieLeaf] += (tv_[a] - tva - tab + 1) + (tv_[b] - tvb - tab + 1);
          // a four-cycle on a-b that avoids v: those through v-a or v-b taken out
          n[kHouseApex] += q_[ab] - tva - tvb + 2;
          // a pendant at a and one at b outside the triangle, less a common one
          n[kBullApex] += (da - 2) * (db - 2) - (tab - 1);
          // two pendants at a (or at b) outside the triangle
          n[kBesideCherry] += choose2(da - 2) + choose2(db - 2);
          // a-x-y (or b-x-y) with x and y outside the triangle: degrees, less y in it
          n[kBesideTail] +=
              (dd_[a] - dv - db - da + 4 - tva - tab) + (dd_[b] - dv - da - db + 4 - tvb - tab);
          // v-x-y with x and y outside the triangle: degrees, less y in it
          n[kWithTail] += dd_[v] - da - db - dv + 4 - tva - tvb;
        }
        if (!own_edge) return;
        // The edge v-a with third node b.
        // the neighbours of b (the rim's pendant), less v and a above
        e[kPawRimCopy] += db;
        // a triangle at a (or v) sharing no edge with v-a-b
        e[kBowtieSpoke] += (tv_[a] - tva - tab + 1) + (tv_[v] - tva - tvb + 1);
        // a triangle at b sharing no edge with v-a-b
        e[kBowtieRim] += tv_[b] - tvb - tab + 1;
        // a four-cycle on a-b (or v-b) that avoids the third node of the triangle
        e[kHouseRoof] += (q_[ab] - tva - tvb + 2) + (q_[vb] - tva - tab + 2);
        // two pendants at b outside the triangle
        e[kCherryBase] += choose2(db - 2);
        // a pendant at v and one at a outside the triangle, less a common one
        e[kBullBase] += (dv - 2) * (da - 2) - (tva - 1);
        // v-x-y (or a-x-y) with x and y outside the triangle
        e[kTailSide] +=
            (dd_[v] - da - db - dv + 4 - tva - tvb) + (dd_[a] - dv - db - da + 4 - tva - tab);
        // b-x-y with x and y outside the triangle
        e[kTailOpposite] += dd_[b] - dv - da - db + 4 - tvb - tab;
      };
      // None to look for when v-a is on none; a list far longer than v's is searched for v's
      // neighbours rather than walked.
      if (tva != 0 && static_cast<std::int64_t>(g_.degree(v)) * 16 < g_.degree(a)) {
        const NodeId* at = g_.begin(a);
        for (const NodeId* b = g_.begin(v); b != g_.end(v); ++b) {
          at = std::lower_bound(at, g_.end(a), *b);
          if (at == g_.end(a)) break;
          if (*at == *b) third(at - g_.neighbors.data());
        }
      } else if (tva != 0) {
        for (std::int64_t j = g_.offsets[a]; j < g_.offsets[a + 1]; ++j)
          if (mark_[g_.neighbors[j]] == v) third(j);
      }
      if (own_edge)
        for (int k = 0; k < kNumEdgeShapes; ++k)
          if (!out_.edge[k].empty()) out_.edge[k][edge_at] = static_cast<UE>(e[k]);
    }
    for (int k = 0; k < kNumNodeShapes; ++k)
      if (!out_.node[k].empty()) out_.node[k][node_at] = n[k];
  }

 private:
  static U choose2(U x) { return static_cast<U>(static_cast<UWide>(x) * (x - 1) / 2); }
  U d(NodeId x) const { return static_cast<U>(g_.degree(x)); }
  U t(std::uint32_t e) const { return static_cast<U>(g_.triangles[e]); }

  const FastGraph& g_;
  const std::vector<U>& tv_;
  const std::vector<U>& dd_;
  const std::vector<U>& q_;
  const std::vector<U>& upper_middles_;
  CopySums<U, UE>& out_;
  std::vector<NodeId> mark_;
  std::vector<std::uint32_t> edge_to_;
};

// The runs of the walk pass's roots, in order: roots starts[k] .. starts[k + 1] - 1 are run k,
// of `runs`, each of about equal cost, estimated from the lists each root's walks read (its
// neighbours' and those of the nodes at the far end of the edges it takes the walks of).
std::vector<NodeId> walk_runs(const FastGraph& g, std::int64_t runs) {
  std::vector<double> reach(static_cast<std::size_t>(g.n), 0);
  for (NodeId v = 0; v < g.n; ++v)
    for (const NodeId* a = g.begin(v); a != g.end(v); ++a) reach[v] += g.degree(*a);
  std::vector<double> cost(static_cast<std::size_t>(g.n), 0);
  double all = 0;
  for (NodeId u = 0; u < g.n; ++u) {
    if (g.degree(u) < 2) continue;
    double c = 0;
    for (const NodeId* v = g.begin(u); v != g.end(u); ++v)
      if (later(g, u, *v)) c += reach[*v];
    if (c > 0) c += reach[u];
    cost[u] = c;
    all += c;
  }
  std::vector<NodeId> starts(static_cast<std::size_t>(runs) + 1, g.n);
  std::int64_t next = 0;  // the first run whose start is not set yet
  double before = 0;
  for (NodeId u = 0; u < g.n; ++u) {
    const auto run =
        std::min(static_cast<std::int64_t>(before * static_cast<double>(runs) / std::max(all, 1.0)),
                 runs - 1);
    while (next <= run) starts[static_cast<std::size_t>(next++)] = u;
    before += cost[u];
  }
  return starts;
}

// The roots of the walk pass that part `share` of `shares` walks (and the `count` - 1 shares
// after it), in order: 64 runs for each share (walk_runs) dealt out in turn, so that where the
// estimate errs it errs alike for every part.
constexpr int kRunsPerShare = 64;
std::vector<NodeId> walk_roots(const FastGraph& g, int share, int shares, int count = 1) {
  const std::int64_t runs = std::int64_t{kRunsPerShare} * shares;
  const std::vector<NodeId> starts = walk_runs(g, runs);
  std::vector<NodeId> roots;
  for (std::int64_t k = 0; k < runs; ++k)
    if (k % shares >= share && k % shares < share + count)
      for (NodeId u = starts[static_cast<std::size_t>(k)];
           u < starts[static_cast<std::size_t>(k) + 1]; ++u)
        roots.push_back(u);
  return roots;
}

// The number of the first edge whose smaller end is v or after it (edges are numbered by smaller
// end).
std::uint32_t first_edge_from(const FastGraph& g, NodeId v) {
  for (; v < g.n; ++v) {
    const NodeId* above = std::upper_bound(g.begin(v), g.end(v), v);
    if (above != g.end(v)) return g.edge_of[static_cast<std::size_t>(above - g.neighbors.data())];
  }
  return static_cast<std::uint32_t>(g.m);
}

template <typename U>
std::span<std::uint64_t> words(std::vector<U>& v) {
  return {reinterpret_cast<std::uint64_t*>(v.data()), v.size() * sizeof(U) / sizeof(std::uint64_t)};
}

}  // namespace

template <typename U, typename UE>
CopySums<U, UE> shape_sums(const FastGraph& g, bool edges, int threads, int far_degree,
                           NodeId first, NodeId last, const WalkShare* walks) {
  if (last < 0) last = g.n;
  const auto n = static_cast<std::size_t>(g.n), m = static_cast<std::size_t>(g.m);
  const bool triangles =
      std::any_of(g.triangles.begin(), g.triangles.end(), [](std::int32_t t) { return t != 0; });
  CopySums<U, UE> copy_sums;
  // A part holds the sums of its own nodes and edges only; what the walks leave on every edge
  // lies in arrays of its own.
  const bool ranged = first != 0 || last != g.n;
  copy_sums.node_first = first;
  copy_sums.edge_first = ranged ? first_edge_from(g, first) : 0;
  const std::size_t part_n = static_cast<std::size_t>(last - first);
  const std::size_t part_m = ranged ? first_edge_from(g, last) - copy_sums.edge_first : m;
  std::vector<U> tri_node;
  {
    WalkSums<U> walk_sums;
    std::vector<U> neighbour_degrees;
    // X of each edge from its later end: with edges kept in U it lies in the edge cycles until
    // they are solved, else in an array of its own.
    constexpr bool kWalksInCycles = std::is_same_v<U, UE>;
    std::vector<U> own_walks4;
    const bool shared = walks != nullptr && walks->shares > 1;
    // The common-neighbour degrees of every edge lie in the lower ends' path middles unless those
    // are the part's only, or not formed; a part that holds no edge sums still forms them for its
    // share of the roots.
    std::vector<UE> own_common;
    const bool common_apart = (edges && ranged) || (shared && !edges);
    // Every array zeroed at once, a few on each thread, each of its pages first taken there.
    std::vector<std::function<void()>> zero;
    auto zeroed = [&zero](auto& array, std::size_t size) {
      zero.emplace_back([&array, size] { array.assign(size, 0); });
    };
    zeroed(tri_node, n);
    zeroed(neighbour_degrees, n);
    zeroed(walk_sums.squares, m);
    if (edges) zeroed(walk_sums.upper_middles, part_m);
    if (!edges || !kWalksInCycles || ranged) zeroed(own_walks4, m);
    if (common_apart) zeroed(own_common, m);
    for (int k = 0; k < kNumNodeShapes; ++k)
      if (triangles || !has_triangle(kNodeShapes[static_cast<std::size_t>(k)]))
        zeroed(copy_sums.node[static_cast<std::size_t>(k)], part_n);
    if (edges)
      for (int k = 0; k < kNumEdgeShapes; ++k)
        if (triangles || !has_triangle(kEdgeShapes[static_cast<std::size_t>(k)]))
          zeroed(copy_sums.edge[static_cast<std::size_t>(k)], part_m);
    for_each_item(static_cast<std::int64_t>(zero.size()), threads,
                  [&](std::int64_t i) { zero[static_cast<std::size_t>(i)](); });
    for_each_block(g.n, kNodeBlock, threads, [&](std::int64_t begin, std::int64_t end) {
      for (auto v = static_cast<NodeId>(begin); v < end; ++v) {
        U twice = 0, degrees = 0;
        for (std::int64_t i = g.offsets[v]; i < g.offsets[v + 1]; ++i) {
          twice += static_cast<U>(g.triangles[g.edge_of[i]]);
          degrees += static_cast<U>(g.degree(g.neighbors[i]));
        }
        tri_node[v] = twice / 2;
        neighbour_degrees[v] = degrees;
      }
    });
    {
      // The common-neighbour degrees lie in the lower ends' path middles until they are solved.
      std::vector<U>& walks4 = [&]() -> std::vector<U>& {
        if constexpr (kWalksInCycles) {
          if (edges && !ranged) return copy_sums.edge[kFiveCycleOn];
        }
        return own_walks4;
      }();
      UE* common_degrees = common_apart ? own_common.data()
                           : edges      ? copy_sums.edge[kFivePathMiddleEdge].data()
                                        : nullptr;
      {
        std::vector<std::unique_ptr<WalkCounter<U, UE>>> counters;
        for (int id = 0; id < threads; ++id)
          counters.push_back(std::make_unique<WalkCounter<U, UE>>(g, far_degree, walk_sums.squares,
                                                                  walks4, common_degrees));
        if (shared && walks->take) {
          // Runs taken one at a time by every worker of every part.
          const std::int64_t runs = std::int64_t{kRunsPerShare} * walks->shares;
          const std::vector<NodeId> starts = walk_runs(g, runs);
          for_each_root_chunk(
              threads, threads, 1,
              [&](int id, NodeId, NodeId) {
                for (std::int64_t k = walks->take(); k < runs; k = walks->take())
                  for (NodeId u = starts[static_cast<std::size_t>(k)];
                       u < starts[static_cast<std::size_t>(k) + 1]; ++u)
                    counters[id]->root(u);
              },
              [](NodeId) {});
        } else {
          std::vector<NodeId> roots;  // shared: this part's roots
          if (shared) roots = walk_roots(g, walks->share, walks->shares, walks->count);
          for_each_root_chunk(
              shared ? static_cast<NodeId>(roots.size()) : g.n, threads, 16,
              [&](int id, NodeId begin, NodeId end) {
                for (NodeId i = begin; i < end; ++i)
                  counters[id]->root(shared ? roots[static_cast<std::size_t>(i)] : i);
              },
              [](NodeId) {});
        }
        counters.clear();
        if (shared) {
          // The same three arrays in every part.
          walks->combine(words(walk_sums.squares));
          walks->combine(words(walks4));
          walks->combine(words(common_apart ? own_common : copy_sums.edge[kFivePathMiddleEdge]));
        }
      }
      const WalkSolver<U, UE> solver(g, tri_node, walk_sums.squares, walks4,
                                     common_apart ? own_common.data() : nullptr, copy_sums,
                                     walk_sums);
      // The node sums read X of every edge at both ends, so they come before the edge sums
      // overwrite it.
      // Only the part's nodes and edges are read from here on.
      for_each_root_chunk(
          last - first, threads, 256,
          [&](int, NodeId begin, NodeId end) {
            for (NodeId u = first + begin; u < first + end; ++u) solver.node(u);
          },
          [](NodeId) {});
      if (edges) {
        std::vector<U> s_of(static_cast<std::size_t>(g.n));
        for_each_block(g.n, kNodeBlock, threads, [&](std::int64_t begin, std::int64_t end) {
          for (auto v = static_cast<NodeId>(begin); v < end; ++v)
            s_of[v] = neighbour_degrees[v] - static_cast<U>(g.degree(v));
        });
        for_each_root_chunk(
            last - first, threads, 256,
            [&](int, NodeId begin, NodeId end) {
              for (NodeId u = first + begin; u < first + end; ++u) solver.edges(u, s_of);
            },
            [](NodeId) {});
      }
    }
    // The triangle pass reads the four-cycles of every edge, so it starts after the walks.
    std::vector<std::unique_ptr<CopyCounter<U, UE>>> counters;
    for (int id = 0; id < threads; ++id)
      counters.push_back(std::make_unique<CopyCounter<U, UE>>(g, tri_node, neighbour_degrees,
                                                              walk_sums, copy_sums));
    for_each_root_chunk(
        last - first, threads, 16,
        [&](int id, NodeId begin, NodeId end) {
          for (NodeId v = first + begin; v < first + end; ++v) counters[id]->root(v);
        },
        [](NodeId) {});
  }

  return copy_sums;
}

template CopySums<std::uint64_t> shape_sums(const FastGraph&, bool, int, int, NodeId, NodeId,
                                            const WalkShare*);
template CopySums<UWide> shape_sums(const FastGraph&, bool, int, int, NodeId, NodeId,
                                    const WalkShare*);
template CopySums<UWide, std::uint64_t> shape_sums(const FastGraph&, bool, int, int, NodeId, NodeId,
                                                   const WalkShare*);

}  // namespace orbtally
