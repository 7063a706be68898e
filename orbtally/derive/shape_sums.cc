#include "derive/shape_sums.h"

#include <memory>

#include "parallel/parallel.h"

namespace orbtally {
namespace {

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
// its lower end go straight into the copy sums).
template <typename U>
struct WalkSums {
  std::vector<U> squares;
  std::vector<U> upper_middles;  // empty without edges
};

//   u = the node of the pass; P2[b] = walks u-a-b (b != u), R[c] = sum of P2 over c's neighbours
//
// Cycles through u: ordered (b, c) joined, weighted P2[b] P2[c], counts u-a-b-c-d-u twice, less
// the tuples with a = d (a triangle at a), a = c or b = d (a triangle on an edge at u), plus
// those with both (a triangle at u). Cycles through uv: u-a-b-c-v from R over v's neighbours,
// less a = v, b = v and a = c, plus b = v with a = c. Paths e1-y-u-y'-e2 with u in the middle:
// pairs of u's neighbours times their other neighbours, less those where a pendant is the other
// neighbour (joined neighbours) or the two pendants meet (pairs with a common neighbour). Paths
// e1-v-u-y'-e2 with the middle edge uv oriented u-middle: the same, with y = v fixed.
template <typename U>
class WalkCounter {
 public:
  WalkCounter(const FastGraph& g, const std::vector<U>& tri_node, CopySums<U>& copies,
              WalkSums<U>& out)
      : g_(g),
        tri_(tri_node),
        copies_(copies),
        out_(out),
        p2_(static_cast<std::size_t>(g.n), 0),
        r_(static_cast<std::size_t>(g.n), 0),
        mark_(static_cast<std::size_t>(g.n), -1) {}

  void root(NodeId u) {
    // A node with one neighbour lies on no cycle and in the middle of no path, and its edge on
    // no four-cycle: every sum it would write stays zero.
    if (g_.degree(u) < 2) return;
    touched_.clear();
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a)
      for (const NodeId* b = g_.begin(*a); b != g_.end(*a); ++b)
        if (*b != u && p2_[*b]++ == 0) touched_.push_back(*b);
    for (NodeId b : touched_) fill_r(b);
    const U s = node_sums(u);
    if (!out_.upper_middles.empty()) edge_sums(u, s);
    squares(u);
    for (NodeId b : touched_) p2_[b] = 0;
  }

  // What a part of the nodes first..last-1 reads from a node u outside it: the four-cycles
  // through u's edges to larger nodes, and u's side of the path middles of its edges to smaller
  // nodes inside the part. Only the walks of length two from u are needed.
  void root_near(NodeId u, NodeId first, NodeId last) {
    if (g_.degree(u) < 2) return;
    touched_.clear();
    U s = 0;
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) {
      mark_[*a] = u;
      s += static_cast<U>(g_.degree(*a)) - 1;
      for (const NodeId* b = g_.begin(*a); b != g_.end(*a); ++b)
        if (*b != u && p2_[*b]++ == 0) touched_.push_back(*b);
    }
    if (!out_.upper_middles.empty()) {
      for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
        const NodeId v = g_.neighbors[i];
        if (v > u || v < first || v >= last) continue;
        const std::uint32_t e = g_.edge_of[i];
        const U dv = static_cast<U>(g_.degree(v));
        const U t = static_cast<U>(g_.triangles[e]);
        U tw = 0;
        for (const NodeId* c = g_.begin(v); c != g_.end(v); ++c)
          if (*c != u && mark_[*c] == u) tw += static_cast<U>(g_.degree(*c));
        fill_r(v);
        out_.upper_middles[e] =
            (dv - 1) * (s - (dv - 1)) - (tw + t * dv - 3 * t) - (r_[v] - (dv - 1));
      }
    }
    squares(u);
    for (NodeId b : touched_) p2_[b] = 0;
  }

 private:
  void fill_r(NodeId b) {
    U sum = 0;
    for (const NodeId* c = g_.begin(b); c != g_.end(b); ++c) sum += p2_[*c];
    r_[b] = sum;
  }

  // Fills u's cycles and path middles; returns the sum over u's neighbours a of d_a - 1.
  U node_sums(NodeId u) {
    U w = 0, pairs = 0;
    for (NodeId b : touched_) {
      w += p2_[b] * r_[b];
      pairs += p2_[b] * (p2_[b] - 1) / 2;
    }
    U s = 0, sq = 0, ta = 0, ct = 0, cd = 0;
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId a = g_.neighbors[i];
      const U da = static_cast<U>(g_.degree(a));
      const U t = static_cast<U>(g_.triangles[g_.edge_of[i]]);
      s += da - 1;
      sq += (da - 1) * (da - 1);
      ta += t * da;
      ct += tri_[a] - t;
      cd += (da - 1) * t;
    }
    copies_.node[kFiveCycleAt][u] = (w - 2 * ct - 2 * cd + 2 * tri_[u]) / 2;
    copies_.node[kFivePathMiddle][u] = (s * s - sq) / 2 - (ta - 3 * tri_[u]) - pairs;
    return s;
  }

  // Fills the cycles of u's edges to larger nodes and u's side of the path middles of its edges.
  void edge_sums(NodeId u, U s) {
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) {
      mark_[*a] = u;
      if (p2_[*a] == 0) fill_r(*a);  // not reached by the walks
    }
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId v = g_.neighbors[i];
      const std::uint32_t e = g_.edge_of[i];
      const U dv = static_cast<U>(g_.degree(v));
      const U t = static_cast<U>(g_.triangles[e]);
      U x = 0, tw = 0;
      for (const NodeId* c = g_.begin(v); c != g_.end(v); ++c) {
        if (*c == u) continue;
        x += r_[*c];
        if (mark_[*c] == u) tw += static_cast<U>(g_.degree(*c));
      }
      if (v > u)
        copies_.edge[kFiveCycleOn][e] = x - 2 * (tri_[v] - t) - t * (dv - 1) - (tw - t) + t;
      const U a = (dv - 1) * (s - (dv - 1));
      const U b = tw + t * dv - 3 * t;
      const U c = r_[v] - (dv - 1);
      (u < v ? copies_.edge[kFivePathMiddleEdge] : out_.upper_middles)[e] = a - b - c;
    }
  }

  // The four-cycles u-b-c-x-u through u's edges to larger nodes b: for each c, the common
  // neighbours x of u and c other than b.
  void squares(NodeId u) {
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId b = g_.neighbors[i];
      if (b < u) continue;
      U q = 0;
      for (const NodeId* c = g_.begin(b); c != g_.end(b); ++c)
        if (*c != u) q += p2_[*c] - 1;
      out_.squares[g_.edge_of[i]] = q;
    }
  }

  const FastGraph& g_;
  const std::vector<U>& tri_;
  CopySums<U>& copies_;
  WalkSums<U>& out_;
  std::vector<U> p2_, r_;
  std::vector<NodeId> mark_;
  std::vector<NodeId> touched_;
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
template <typename U>
class CopyCounter {
 public:
  CopyCounter(const FastGraph& g, const std::vector<U>& tri_node,
              const std::vector<U>& neighbour_degrees, const WalkSums<U>& walks, CopySums<U>& out)
      : g_(g),
        tv_(tri_node),
        dd_(neighbour_degrees),
        q_(walks.squares),
        upper_middles_(walks.upper_middles),
        out_(out),
        mark_(static_cast<std::size_t>(g.n), -1),
        edge_to_(static_cast<std::size_t>(g.n), 0) {}

  void root(NodeId v) {
    const bool edges = !out_.edge[0].empty();
    const U dv = d(v);
    U bowtie_pairs = 0;
    for (std::int64_t i = g_.offsets[v]; i < g_.offsets[v + 1]; ++i) {
      mark_[g_.neighbors[i]] = v;
      edge_to_[g_.neighbors[i]] = g_.edge_of[i];
      bowtie_pairs += choose2(t(g_.edge_of[i]));
    }
    std::array<U, kNumNodeShapes> n{};
    // three of v's neighbours
    n[kStarCentreThree] = choose(dv, 3);
    // four of v's neighbours
    n[kStarCentreFour] = choose(dv, 4);
    // Filled in by the walk pass.
    n[kFiveCycleAt] = out_.node[kFiveCycleAt][v];
    n[kFivePathMiddle] = out_.node[kFivePathMiddle][v];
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
      if (own_edge) {
        // two further neighbours of one end
        e[kStarEdgeThree] = choose(dv - 1, 2) + choose(da - 1, 2);
        // three further neighbours of one end
        e[kStarEdgeFour] = choose(dv - 1, 3) + choose(da - 1, 3);
        // from the walk pass; the path middles were counted from both ends
        e[kFiveCycleOn] = out_.edge[kFiveCycleOn][va];
        e[kFivePathMiddleEdge] = out_.edge[kFivePathMiddleEdge][va] + upper_middles_[va];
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
      // The triangles on v-a: none to look for when it has none.
      for (std::int64_t j = tva == 0 ? g_.offsets[a + 1] : g_.offsets[a]; j < g_.offsets[a + 1];
           ++j) {
        const NodeId b = g_.neighbors[j];
        if (mark_[b] != v) continue;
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
        if (!own_edge) continue;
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
      }
      if (own_edge)
        for (int k = 0; k < kNumEdgeShapes; ++k) out_.edge[k][va] = e[k];
    }
    for (int k = 0; k < kNumNodeShapes; ++k) out_.node[k][v] = n[k];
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
  CopySums<U>& out_;
  std::vector<NodeId> mark_;
  std::vector<std::uint32_t> edge_to_;
};

}  // namespace

template <typename U>
CopySums<U> shape_sums(const FastGraph& g, bool edges, int threads, NodeId first, NodeId last) {
  std::vector<U> tri_node(static_cast<std::size_t>(g.n), 0);
  for (NodeId v = 0; v < g.n; ++v) {
    U twice = 0;
    for (std::int64_t i = g.offsets[v]; i < g.offsets[v + 1]; ++i)
      twice += static_cast<U>(g.triangles[g.edge_of[i]]);
    tri_node[v] = twice / 2;
  }
  CopySums<U> copy_sums;
  for (auto& sum : copy_sums.node) sum.assign(static_cast<std::size_t>(g.n), 0);
  if (edges)
    for (auto& sum : copy_sums.edge) sum.assign(static_cast<std::size_t>(g.m), 0);
  {
    WalkSums<U> walk_sums;
    walk_sums.squares.assign(static_cast<std::size_t>(g.m), 0);
    if (edges) walk_sums.upper_middles.assign(static_cast<std::size_t>(g.m), 0);
    {
      std::vector<std::unique_ptr<WalkCounter<U>>> counters;
      for (int id = 0; id < threads; ++id)
        counters.push_back(std::make_unique<WalkCounter<U>>(g, tri_node, copy_sums, walk_sums));
      if (first != 0 || last != g.n) {
        // A part reads the walks of its own nodes and of their neighbours (the four-cycles of
        // the edges between its nodes' neighbours, the path middles of its edges seen from
        // their larger ends).
        std::vector<char> near(static_cast<std::size_t>(g.n), 0);
        for (NodeId v = first; v < last; ++v)
          for (const NodeId* a = g.begin(v); a != g.end(v); ++a)
            near[static_cast<std::size_t>(*a)] = 1;
        std::vector<NodeId> roots;
        for (NodeId u = 0; u < g.n; ++u)
          if ((u >= first && u < last) || near[static_cast<std::size_t>(u)]) roots.push_back(u);
        for_each_root_chunk(
            static_cast<NodeId>(roots.size()), threads, 16,
            [&](int id, NodeId begin, NodeId end) {
              for (NodeId i = begin; i < end; ++i) {
                const NodeId u = roots[static_cast<std::size_t>(i)];
                if (u >= first && u < last) {
                  counters[id]->root(u);
                } else {
                  counters[id]->root_near(u, first, last);
                }
              }
            },
            [](NodeId) {});
      } else {
        for_each_root_chunk(
            g.n, threads, 16,
            [&](int id, NodeId begin, NodeId end) {
              for (NodeId u = begin; u < end; ++u) counters[id]->root(u);
            },
            [](NodeId) {});
      }
    }
    // The triangle pass reads the four-cycles of every edge, so it starts after the walks.
    std::vector<U> neighbour_degrees(static_cast<std::size_t>(g.n), 0);
    for (NodeId v = 0; v < g.n; ++v)
      for (const NodeId* a = g.begin(v); a != g.end(v); ++a)
        neighbour_degrees[v] += static_cast<U>(g.degree(*a));
    std::vector<std::unique_ptr<CopyCounter<U>>> counters;
    for (int id = 0; id < threads; ++id)
      counters.push_back(
          std::make_unique<CopyCounter<U>>(g, tri_node, neighbour_degrees, walk_sums, copy_sums));
    for_each_root_chunk(
        last - first, threads, 16,
        [&](int id, NodeId begin, NodeId end) {
          for (NodeId v = first + begin; v < first + end; ++v) counters[id]->root(v);
        },
        [](NodeId) {});
  }

  return copy_sums;
}

template CopySums<std::uint64_t> shape_sums(const FastGraph&, bool, int, NodeId, NodeId);
template CopySums<UWide> shape_sums(const FastGraph&, bool, int, NodeId, NodeId);

}  // namespace orbtally
