#include "orbit_equations.h"

#include <algorithm>
#include <stdexcept>

#include "catalogue.h"
#include "orbit_equations_tables.h"

namespace orbtally {

namespace {

using equations::EquationSystem;

__extension__ typedef __int128 Wide;

// For each place i = 1..3 of a node of T joined to the anchor x, the permutation that puts the
// edge x-t[i] at positions 0, 1 and the other two nodes after it in their order.
struct EdgeViews {
  std::array<std::array<int, 4>, 4> perm{};
  std::array<std::array<std::int8_t, 64>, 4> code{};
  std::array<std::array<std::int8_t, 16>, 4> mask_back{};  // edge-view mask -> T mask
};

const EdgeViews& edge_views() {
  static const EdgeViews v = [] {
    EdgeViews out;
    for (int i = 1; i < 4; ++i) {
      std::array<int, 4> perm{};
      perm[0] = 0;
      perm[i] = 1;
      int next = 2;
      for (int j = 1; j < 4; ++j)
        if (j != i) perm[j] = next++;
      out.perm[i] = perm;
      for (int c = 0; c < 64; ++c)
        out.code[i][c] = static_cast<std::int8_t>(equations::permute_code(c, perm));
      for (int m = 0; m < 16; ++m)
        out.mask_back[i][equations::permute_mask(m, perm)] = static_cast<std::int8_t>(m);
    }
    return out;
  }();
  return v;
}

// Solves one system for one anchor: out[k] = I(unknowns[k]).
void solve(const EquationSystem& sys, const std::int64_t* q, Count* out) {
  const std::size_t nu = sys.unknowns.size();
  for (std::size_t k = 0; k < nu; ++k) {
    Wide acc = 0;
    const auto& num = sys.numerator[k];
    for (std::size_t j = 0; j < nu; ++j)
      if (num[j] != 0) acc += static_cast<Wide>(num[j]) * q[sys.rows[j]];
    const Wide den = sys.denominator[k];
    if (acc % den != 0) throw std::logic_error("orbit equations: a count came out fractional");
    const Wide v = acc / den;
    if (v < 0) throw std::logic_error("orbit equations: a count came out negative");
    out[sys.unknowns[k]] = static_cast<Count>(v);
  }
}

}  // namespace

OrbitCounts OrbitCounts::sized_for(const GraphStore& g) {
  OrbitCounts c;
  c.num_nodes = g.num_nodes();
  c.num_positions = 2 * g.num_edges();
  c.node.assign(static_cast<std::size_t>(c.num_nodes) * kNumNodeOrbits, 0);
  c.edge.assign(static_cast<std::size_t>(c.num_positions) * kNumEdgeOrbits, 0);
  return c;
}

struct EquationCounter::Scratch {
  explicit Scratch(NodeId n, int max_degree)
      : pos(static_cast<std::size_t>(n), -1),
        cx(static_cast<std::size_t>(n), 0),
        in_leaves(static_cast<std::size_t>(n), -1),
        reach(static_cast<std::size_t>(n), 0),
        qn(static_cast<std::size_t>(equations::node_system().num_terms), 0),
        qe(static_cast<std::size_t>(max_degree) * equations::edge_system().num_terms, 0),
        e4(static_cast<std::size_t>(max_degree) * 12, 0),
        bstart(static_cast<std::size_t>(n), 0),
        z(static_cast<std::size_t>(n), -1),
        per(static_cast<std::size_t>(max_degree)) {}
  std::vector<std::int32_t> pos;   // index in N(x), or -1
  std::vector<std::int64_t> cx;    // common neighbours with x
  std::vector<NodeId> touched;     // nodes with cx set
  std::vector<std::int32_t> in_leaves;  // stamp: the node is in L (see the claw sums)
  std::vector<std::int32_t> reach;      // neighbours in L
  std::vector<NodeId> reached;
  std::int32_t stamp = 0;
  std::vector<std::int64_t> qn;    // node terms of x
  std::vector<std::int64_t> qe;    // edge terms, per neighbour of x
  std::vector<Count> e4;           // 4-node edge orbits (etype 0..11), per neighbour of x
  std::array<Count, 14> n4{};      // 4-node node orbits
  std::vector<std::int64_t> bstart;  // start in `bucket` of the nodes of N(x) joined to a node
  std::vector<NodeId> bucket;
  std::vector<std::int64_t> z;       // sum of cx over the neighbours outside N[x], or -1
  // Per neighbour a of x, over L = N(a) - N[x]: |L|, and the sums of d - 1, cx - 1 and the
  // triangles on the edge to a; and the sum over w in N(a) - x of cx(w) - 1.
  struct Around {
    Count l = 0, leaf_deg = 0, leaf_cx = 0, leaf_tri = 0, ab = 0;
  };
  std::vector<Around> per;
};

EquationCounter::EquationCounter(const GraphStore& g) : g_(g) {
  const NodeId n = g.num_nodes();
  offsets_.assign(static_cast<std::size_t>(n) + 1, 0);
  for (NodeId v = 0; v < n; ++v) offsets_[v + 1] = offsets_[v] + g.degree(v);
  sorted_.resize(static_cast<std::size_t>(offsets_[n]));
  original_.resize(sorted_.size());
  std::vector<std::pair<NodeId, std::int64_t>> tmp;
  for (NodeId v = 0; v < n; ++v) {
    tmp.clear();
    const auto nb = g.neighbors(v);
    for (std::size_t k = 0; k < nb.size(); ++k)
      tmp.push_back({nb[k], g.offset(v) + static_cast<std::int64_t>(k)});
    std::sort(tmp.begin(), tmp.end());
    for (std::size_t k = 0; k < tmp.size(); ++k) {
      sorted_[offsets_[v] + k] = tmp[k].first;
      original_[offsets_[v] + k] = tmp[k].second;
    }
  }
  // Triangles per edge: mark N(u), then for every later neighbour v count marked nodes in N(v).
  triangles_.assign(sorted_.size(), 0);
  std::vector<char> mark(static_cast<std::size_t>(n), 0);
  for (NodeId u = 0; u < n; ++u) {
    for (std::int64_t i = offsets_[u]; i < offsets_[u + 1]; ++i) mark[sorted_[i]] = 1;
    for (std::int64_t i = offsets_[u]; i < offsets_[u + 1]; ++i) {
      const NodeId v = sorted_[i];
      if (v < u) continue;
      std::int32_t t = 0;
      for (std::int64_t j = offsets_[v]; j < offsets_[v + 1]; ++j) t += mark[sorted_[j]];
      triangles_[i] = t;
      const auto* at = std::lower_bound(sorted_.data() + offsets_[v],
                                        sorted_.data() + offsets_[v + 1], u);
      triangles_[at - sorted_.data()] = t;
    }
    for (std::int64_t i = offsets_[u]; i < offsets_[u + 1]; ++i) mark[sorted_[i]] = 0;
  }
  // Build the systems now rather than inside the first (possibly concurrent) call.
  (void)equations::node_system();
  (void)equations::edge_system();
  (void)edge_views();
}

std::int64_t EquationCounter::triangles(NodeId u, NodeId v) const {
  if (g_.degree(v) < g_.degree(u)) std::swap(u, v);
  const NodeId* b = sorted_.data() + offsets_[u];
  const NodeId* e = sorted_.data() + offsets_[u + 1];
  const NodeId* at = std::lower_bound(b, e, v);
  return triangles_[at - sorted_.data()];
}

std::int64_t EquationCounter::common(const NodeId* nodes, int k) const {
  int best = 0;
  for (int i = 1; i < k; ++i)
    if (g_.degree(nodes[i]) < g_.degree(nodes[best])) best = i;
  const NodeId s = nodes[best];
  std::int64_t c = 0;
  for (std::int64_t i = offsets_[s]; i < offsets_[s + 1]; ++i) {
    const NodeId w = sorted_[i];
    bool all = true;
    for (int j = 0; j < k && all; ++j)
      if (j != best) all = w != nodes[j] && g_.adjacent(w, nodes[j]);
    c += all;
  }
  return c;
}

// The claws with x a leaf and a (a neighbour of x) the centre, T = (x, a, b, c) with b, c in
// L = N(a) minus N[x] and unjoined, attach to the pair {b, c} through their common neighbours
// other than a. Pair by pair that is an intersection for each of up to |L|^2 / 2 pairs; summed
// over all pairs at once it is one walk over the lists of L:
//   sum over unjoined pairs of (c(b, c) - 1)
//     = sum_w C(|N(w) & L|, 2) - sum over joined pairs in L of c(b, c) - unjoined pairs.
std::int64_t EquationCounter::claw_leaf_pairs(NodeId x, NodeId a, Scratch& s) const {
  const std::int32_t stamp = ++s.stamp;
  std::int64_t leaves = 0;
  for (std::int64_t p = offsets_[a]; p < offsets_[a + 1]; ++p) {
    const NodeId b = sorted_[p];
    if (b != x && s.pos[b] < 0) {
      s.in_leaves[b] = stamp;
      ++leaves;
    }
  }
  std::int64_t joined = 0, joined_common = 0, pairs_common = 0;
  for (std::int64_t p = offsets_[a]; p < offsets_[a + 1]; ++p) {
    const NodeId b = sorted_[p];
    if (s.in_leaves[b] != stamp) continue;
    for (std::int64_t r = offsets_[b]; r < offsets_[b + 1]; ++r) {
      const NodeId w = sorted_[r];
      pairs_common += s.reach[w];
      if (s.reach[w]++ == 0) s.reached.push_back(w);
      if (w > b && s.in_leaves[w] == stamp) {
        ++joined;
        joined_common += triangles_[r];
      }
    }
  }
  for (NodeId w : s.reached) s.reach[w] = 0;
  s.reached.clear();
  const std::int64_t unjoined = leaves * (leaves - 1) / 2 - joined;
  return pairs_common - joined_common - unjoined;
}

void EquationCounter::count(NodeId begin, NodeId end, OrbitCounts& out) const {
  Scratch s(g_.num_nodes(), g_.max_degree());
  for (NodeId x = begin; x < end; ++x) count_root(x, s, out);
}

void EquationCounter::count_root(NodeId x, Scratch& s, OrbitCounts& out) const {
  const EquationSystem& ns = equations::node_system();
  const EquationSystem& es = equations::edge_system();
  const EdgeViews& views = edge_views();
  const int dx = g_.degree(x);
  const NodeId* nx = sorted_.data() + offsets_[x];
  const int net = es.num_terms;

  for (int k = 0; k < dx; ++k) s.pos[nx[k]] = k;
  for (int k = 0; k < dx; ++k) {
    const NodeId a = nx[k];
    for (std::int64_t i = offsets_[a]; i < offsets_[a + 1]; ++i) {
      const NodeId w = sorted_[i];
      if (w == x) continue;
      if (s.cx[w]++ == 0) s.touched.push_back(w);
    }
  }
  std::fill(s.qn.begin(), s.qn.end(), 0);
  std::fill(s.qe.begin(), s.qe.begin() + static_cast<std::ptrdiff_t>(dx) * net, 0);
  std::fill(s.e4.begin(), s.e4.begin() + static_cast<std::ptrdiff_t>(dx) * 12, 0);
  s.n4.fill(0);

  // One connected induced 4-node subgraph T = {x, a, b, c}, added to the terms of its own code.
  // With `as_tree` set (a claw code whose edges T contains), the values T would give under that
  // code are also taken away again: the claws are summed wholesale over every node triple of the
  // right form below, joined or not, and the triples that are not claws are put right here.
  auto visit = [&](NodeId a, NodeId b, NodeId c, int as_tree, bool real = true) {
    const NodeId t[4] = {x, a, b, c};
    int code = 0;
    if (s.pos[a] >= 0) code |= 1 << equations::pair_bit(0, 1);
    if (s.pos[b] >= 0) code |= 1 << equations::pair_bit(0, 2);
    if (s.pos[c] >= 0) code |= 1 << equations::pair_bit(0, 3);
    if (g_.adjacent(a, b)) code |= 1 << equations::pair_bit(1, 2);
    if (g_.adjacent(a, c)) code |= 1 << equations::pair_bit(1, 3);
    if (g_.adjacent(b, c)) code |= 1 << equations::pair_bit(2, 3);

    // Common neighbours of the nodes of a mask, T's own nodes included.
    std::int64_t value[16];
    std::uint16_t have = 0;
    auto raw = [&](int mask) -> std::int64_t {
      if ((have >> mask) & 1) return value[mask];
      NodeId set[4];
      int k = 0, first = -1, second = -1;
      for (int i = 0; i < 4; ++i)
        if ((mask >> i) & 1) {
          (first < 0 ? first : second) = i;
          set[k++] = t[i];
        }
      std::int64_t v;
      if (k == 1) {
        v = g_.degree(t[first]);
      } else if (k == 2 && first == 0) {
        v = s.cx[t[second]];
      } else if (k == 2 && equations::code_adjacent(code, first, second)) {
        v = triangles(t[first], t[second]);
      } else if (first == 0) {
        // x in S: walk the shortest list of the others and test N(x) by its marker first.
        int best = 1;
        for (int i = 2; i < k; ++i)
          if (g_.degree(set[i]) < g_.degree(set[best])) best = i;
        const NodeId u = set[best];
        v = 0;
        for (std::int64_t p = offsets_[u]; p < offsets_[u + 1]; ++p) {
          const NodeId w = sorted_[p];
          if (s.pos[w] < 0) continue;
          bool all = true;
          for (int j = 1; j < k && all; ++j)
            if (j != best) all = w != set[j] && g_.adjacent(w, set[j]);
          v += all;
        }
      } else {
        v = common(set, k);
      }
      value[mask] = v;
      have = static_cast<std::uint16_t>(have | (1u << mask));
      return v;
    };
    // The outside attachments under `as`: nodes of T adjacent to all of S are not outside.
    auto attach = [&](int as, int mask) -> std::int64_t {
      std::int64_t v = raw(mask);
      for (int q = 0; q < 4; ++q) {
        if ((mask >> q) & 1) continue;
        bool all = true;
        for (int i = 0; i < 4 && all; ++i)
          if ((mask >> i) & 1) all = equations::code_adjacent(as, q, i);
        v -= all;
      }
      return v;
    };
    auto add = [&](int as, std::int64_t sign) {
      s.n4[ns.small_orbit[as]] += sign;
      unsigned node_masks = ns.needed[as];
      if (as == kClawFromLeaf) node_masks &= ~(1u << kOtherLeaves);  // summed per centre below
      for (unsigned m = node_masks; m != 0; m &= m - 1) {
        const int mask = __builtin_ctz(m);
        s.qn[ns.term[as][mask]] += sign * attach(as, mask);
      }
      for (int i = 1; i < 4; ++i) {
        if (!equations::code_adjacent(as, 0, i) || t[i] < x) continue;
        const int ecode = views.code[i][as];
        const int k = s.pos[t[i]];
        s.e4[static_cast<std::size_t>(k) * 12 + es.small_orbit[ecode]] += sign;
        std::int64_t* q = s.qe.data() + static_cast<std::size_t>(k) * net;
        for (unsigned m = es.needed[ecode]; m != 0; m &= m - 1) {
          const int emask = __builtin_ctz(m);
          q[es.term[ecode][emask]] += sign * attach(as, views.mask_back[i][emask]);
        }
      }
    };
    if (real) add(code, 1);
    if (as_tree != 0) add(as_tree, -1);
  };

  auto out_of = [&](NodeId v) { return v == x || s.pos[v] >= 0; };  // in N[x]
  const Count d = dx;
  Count deg_sum = 0, tri_sum = 0;  // over N(x): degree - 1, triangles on the edge to x
  for (int k = 0; k < dx; ++k) {
    deg_sum += g_.degree(nx[k]) - 1;
    tri_sum += triangles_[offsets_[x] + k];
  }
  for (int k = 0; k < dx; ++k) {
    const NodeId a = nx[k];
    auto& r = s.per[k];
    r = {};
    r.l = g_.degree(a) - 1 - triangles_[offsets_[x] + k];
    for (std::int64_t p = offsets_[a]; p < offsets_[a + 1]; ++p) {
      const NodeId b = sorted_[p];
      if (b == x) continue;
      r.ab += s.cx[b] - 1;
      if (s.pos[b] >= 0) continue;
      r.leaf_deg += g_.degree(b) - 1;
      r.leaf_cx += s.cx[b] - 1;
      r.leaf_tri += triangles_[p];
    }
  }
  auto node_term = [&](int code, int mask) -> std::int64_t* {
    return (ns.needed[code] >> mask) & 1 ? &s.qn[ns.term[code][mask]] : nullptr;
  };
  auto edge_term = [&](int k, int code, int mask) -> std::int64_t* {
    return (es.needed[code] >> mask) & 1
               ? &s.qe[static_cast<std::size_t>(k) * net + es.term[code][mask]]
               : nullptr;
  };
  auto bump = [](std::int64_t* q, Count v) {
    if (q != nullptr) *q += v;
  };

  // Three neighbours of x. Claws (no pair of them joined) summed over all triples at once:
  // for the triple {a, b, c} of N(x), x in the centre, S = {x}: d(x) - 3; S = a leaf a:
  // d(a) - 1; S = {x, a}: t(x, a) (no node of a claw is joined to both); for the edge x-a
  // also S = {a, b}: c(a, b) - 1, and over b in N(x) - a,
  //   sum of c(a, b) = (d(x) - 1) + sum over w in N(a) - x of (cx(w) - 1).
  {
    constexpr int kClawAtCentre = 1 | 2 | 4;
    const Count all3 = d * (d - 1) * (d - 2) / 6, pairs = (d - 1) * (d - 2) / 2;
    s.n4[ns.small_orbit[kClawAtCentre]] += all3;
    bump(node_term(kClawAtCentre, 1), all3 * (d - 3));
    bump(node_term(kClawAtCentre, 2), pairs * deg_sum);
    bump(node_term(kClawAtCentre, 3), pairs * tri_sum);
    for (int k = 0; k < dx; ++k) {
      const NodeId a = nx[k];
      if (a < x) continue;
      const Count da = g_.degree(a), ta = triangles_[offsets_[x] + k];
      const Count ab = s.per[k].ab;
      s.e4[static_cast<std::size_t>(k) * 12 + es.small_orbit[kClawAtCentre]] += pairs;
      bump(edge_term(k, kClawAtCentre, 1), pairs * (d - 3));
      bump(edge_term(k, kClawAtCentre, 2), pairs * (da - 1));
      bump(edge_term(k, kClawAtCentre, 3), pairs * ta);
      bump(edge_term(k, kClawAtCentre, 4), (d - 2) * (deg_sum - (da - 1)));
      bump(edge_term(k, kClawAtCentre, 5), (d - 2) * (tri_sum - ta));
      bump(edge_term(k, kClawAtCentre, 6), (d - 2) * ab);
    }
    // Triples with a joined pair, each met from its smallest joined pair (by place in N(x)).
    for (int i = 0; i < dx; ++i) {
      const NodeId a = nx[i];
      for (std::int64_t p = offsets_[a]; p < offsets_[a + 1]; ++p) {
        const int j = s.pos[sorted_[p]];
        if (j <= i) continue;
        const NodeId b = nx[j];
        for (int k = 0; k < dx; ++k) {
          if (k == i || k == j) continue;
          const NodeId c = nx[k];
          if ((k < j && g_.adjacent(a, c)) || (k < i && g_.adjacent(b, c))) continue;
          visit(a, b, c, kClawAtCentre);
        }
      }
    }
  }
  // Two neighbours a, b and one node c in L_a = N(a) - N[x]. Summed over all such (a, b, c),
  // joined or not, as if T were the path c-a-x-b (code kPathX: x-a, x-b, a-c), then put right
  // for the (a, b, c) with a-b or b-c joined, met one by one. Values under the path: S = {x}:
  // d(x) - 2; {a}: d(a) - 2; {x, a}: t(x, a); {b}: d(b) - 1; {x, b}: t(x, b); {c}: d(c) - 1;
  // {x, c}: cx(c) - 1; {a, c}: t(a, c); {a, b}: c(a, b) - 1; {b, c}: c(b, c), and over all
  // (a, c) for a fixed b, sum of c(b, c) = sum over c outside N[x] of (cx(c) - [b-c]) c(b, c)
  //   = sum over w in N(b) of z(w) - sum over c in L_b of t(b, c),
  // with z(w) the sum of cx over the neighbours of w outside N[x].
  {
    constexpr int kPathX = 1 | 2 | 16;
    Count lsum = 0, lda = 0, ldeg = 0, lcx = 0, ltri = 0;
    for (int k = 0; k < dx; ++k) {
      const auto& r = s.per[k];
      lsum += r.l;
      lda += r.l * (g_.degree(nx[k]) - 2);
      ldeg += r.leaf_deg;
      lcx += r.leaf_cx;
      ltri += r.leaf_tri;
    }
    s.n4[ns.small_orbit[kPathX]] += lsum * (d - 1);
    bump(node_term(kPathX, 1), lsum * (d - 1) * (d - 2));
    bump(node_term(kPathX, 2), lda * (d - 1));
    for (int k = 0; k < dx; ++k) {
      const auto& r = s.per[k];
      const Count da = g_.degree(nx[k]), ta = triangles_[offsets_[x] + k];
      bump(node_term(kPathX, 3), r.l * (d - 1) * ta);
      bump(node_term(kPathX, 4), r.l * (deg_sum - (da - 1)));
      bump(node_term(kPathX, 5), r.l * (tri_sum - ta));
    }
    bump(node_term(kPathX, 8), (d - 1) * ldeg);
    bump(node_term(kPathX, 9), (d - 1) * lcx);
    bump(node_term(kPathX, 10), (d - 1) * ltri);
    auto z = [&](NodeId w) -> std::int64_t {
      if (s.z[w] >= 0) return s.z[w];
      std::int64_t v = 0;
      for (std::int64_t p = offsets_[w]; p < offsets_[w + 1]; ++p)
        if (!out_of(sorted_[p])) v += s.cx[sorted_[p]];
      return s.z[w] = v;
    };
    const int outer = views.code[2][kPathX];  // the view from the edge x-b: b at 1, a at 2
    auto outer_term = [&](int k, int tmask) {
      return edge_term(k, outer, equations::permute_mask(tmask, views.perm[2]));
    };
    for (int k = 0; k < dx; ++k) {
      const NodeId a = nx[k];
      if (a < x) continue;
      const auto& r = s.per[k];
      const Count da = g_.degree(a), ta = triangles_[offsets_[x] + k];
      // The edge x-a with a the inner node.
      const Count n = r.l * (d - 1);
      s.e4[static_cast<std::size_t>(k) * 12 + es.small_orbit[kPathX]] += n;
      bump(edge_term(k, kPathX, 1), n * (d - 2));
      bump(edge_term(k, kPathX, 2), n * (da - 2));
      bump(edge_term(k, kPathX, 3), n * ta);
      bump(edge_term(k, kPathX, 4), r.l * (deg_sum - (da - 1)));
      bump(edge_term(k, kPathX, 5), r.l * (tri_sum - ta));
      bump(edge_term(k, kPathX, 6), r.l * r.ab);
      bump(edge_term(k, kPathX, 8), (d - 1) * r.leaf_deg);
      bump(edge_term(k, kPathX, 9), (d - 1) * r.leaf_cx);
      bump(edge_term(k, kPathX, 10), (d - 1) * r.leaf_tri);
      // The edge x-a with a the outer node (the b of the path), over the inner nodes a' != a.
      const Count m = lsum - r.l;
      std::int64_t zs = 0;
      for (std::int64_t p = offsets_[a]; p < offsets_[a + 1]; ++p)
        if (sorted_[p] != x) zs += z(sorted_[p]);  // z(x) = 0
      s.e4[static_cast<std::size_t>(k) * 12 + es.small_orbit[outer]] += m;
      bump(outer_term(k, 1), m * (d - 2));
      bump(outer_term(k, 4), m * (da - 1));
      bump(outer_term(k, 5), m * ta);
      bump(outer_term(k, 2), lda - r.l * (da - 2));
      bump(outer_term(k, 8), ldeg - r.leaf_deg);
      bump(outer_term(k, 9), lcx - r.leaf_cx);
      bump(outer_term(k, 12), zs - r.leaf_tri);
      bump(outer_term(k, 10), ltri - r.leaf_tri);
    }
    // Buckets: the nodes of N(x) joined to each node two steps away.
    std::int64_t run = 0;
    for (NodeId w : s.touched) {
      s.bstart[w] = run;
      run += s.cx[w];
    }
    s.bucket.resize(static_cast<std::size_t>(run));
    for (int k = 0; k < dx; ++k)
      for (std::int64_t p = offsets_[nx[k]]; p < offsets_[nx[k] + 1]; ++p)
        if (sorted_[p] != x) s.bucket[s.bstart[sorted_[p]]++] = nx[k];
    for (NodeId w : s.touched) s.bstart[w] -= s.cx[w];
    for (int i = 0; i < dx; ++i) {
      const NodeId a = nx[i];
      for (std::int64_t p = offsets_[a]; p < offsets_[a + 1]; ++p) {
        const NodeId c = sorted_[p];
        if (out_of(c)) continue;
        // b joined to a.
        for (std::int64_t q = offsets_[a]; q < offsets_[a + 1]; ++q) {
          const NodeId b = sorted_[q];
          if (b == x || s.pos[b] < 0) continue;
          const bool bc = g_.adjacent(b, c);
          visit(a, b, c, kPathX, !bc || a < b);
        }
        // b joined to c, not to a.
        const NodeId* bb = s.bucket.data() + s.bstart[c];
        for (std::int64_t q = 0; q < s.cx[c]; ++q) {
          const NodeId b = bb[q];
          if (b == a || g_.adjacent(a, b)) continue;
          visit(a, b, c, kPathX, a < b);
        }
      }
    }
  }
  // One neighbour a and two nodes b, c at distance >= 2: both joined to a, or c joined to b
  // only. The first kind are claws with x a leaf (b, c unjoined) and are summed per a over all
  // pairs of L = N(a) - N[x], l = |L|: S = {x}: d(x) - 1; {a}: d(a) - 3; {x, a}: t(x, a);
  // a leaf b: d(b) - 1; {x, b}: cx(b) - 1 (a is joined to both); {a, b}: t(a, b). The joined
  // pairs (paws) are put right as they are met among the paths.
  const int claw_term = (ns.needed[kClawFromLeaf] >> kOtherLeaves) & 1
                            ? ns.term[kClawFromLeaf][kOtherLeaves]
                            : -1;
  for (int i = 0; i < dx; ++i) {
    const NodeId a = nx[i];
    if (claw_term >= 0) s.qn[claw_term] += claw_leaf_pairs(x, a, s);
    {
      const Count da = g_.degree(a), ta = triangles_[offsets_[x] + i];
      const auto& r = s.per[i];
      const Count l = r.l, pairs = l * (l - 1) / 2;
      const Count leaf_deg = r.leaf_deg, leaf_cx = r.leaf_cx, leaf_tri = r.leaf_tri;
      const Count v[7] = {0, pairs * (d - 1), pairs * (da - 3), pairs * ta,
                          (l - 1) * leaf_deg, (l - 1) * leaf_cx, (l - 1) * leaf_tri};
      s.n4[ns.small_orbit[kClawFromLeaf]] += pairs;
      for (int mask = 1; mask < 7; ++mask) bump(node_term(kClawFromLeaf, mask), v[mask]);
      if (a > x) {
        s.e4[static_cast<std::size_t>(i) * 12 + es.small_orbit[kClawFromLeaf]] += pairs;
        for (int mask = 1; mask < 7; ++mask) bump(edge_term(i, kClawFromLeaf, mask), v[mask]);
      }
    }
    for (std::int64_t p = offsets_[a]; p < offsets_[a + 1]; ++p) {
      const NodeId b = sorted_[p];
      if (out_of(b)) continue;
      for (std::int64_t r = offsets_[b]; r < offsets_[b + 1]; ++r) {
        const NodeId c = sorted_[r];
        if (c == a || out_of(c)) continue;
        if (g_.adjacent(a, c)) {
          if (c > b) visit(a, b, c, kClawFromLeaf);
          continue;
        }
        visit(a, b, c, 0);
      }
    }
  }

  // Node x.
  Count* nrow = out.node.data() + static_cast<std::size_t>(x) * kNumNodeOrbits;
  Count tri2 = 0, walks = 0;
  for (int k = 0; k < dx; ++k) {
    tri2 += triangles_[offsets_[x] + k];
    walks += g_.degree(nx[k]) - 1;
  }
  const Count tri = tri2 / 2;
  nrow[0] = walks - 2 * tri;
  nrow[1] = Count{dx} * (dx - 1) / 2 - tri;
  nrow[2] = tri;
  for (int o = 3; o < 14; ++o) nrow[o] = s.n4[o];
  solve(ns, s.qn.data(), nrow);

  // Edges x-a with a > x.
  for (int k = 0; k < dx; ++k) {
    const NodeId a = nx[k];
    if (a < x) continue;
    Count* erow = out.edge.data() + static_cast<std::size_t>(original_[offsets_[x] + k]) * kNumEdgeOrbits;
    const Count t = triangles_[offsets_[x] + k];
    erow[0] = (dx - 1 - t) + (g_.degree(a) - 1 - t);
    erow[1] = t;
    for (int e = 2; e < 12; ++e) erow[e] = s.e4[static_cast<std::size_t>(k) * 12 + e];
    solve(es, s.qe.data() + static_cast<std::size_t>(k) * net, erow);
  }

  for (int k = 0; k < dx; ++k) s.pos[nx[k]] = -1;
  for (NodeId w : s.touched) {
    s.cx[w] = 0;
    s.z[w] = -1;
  }
  s.touched.clear();
}

OrbitCounts count_orbits(const GraphStore& g) {
  OrbitCounts out = OrbitCounts::sized_for(g);
  EquationCounter(g).count(0, g.num_nodes(), out);
  return out;
}

std::array<Count, kNumGraphlets> graphlet_totals(const OrbitCounts& counts) {
  std::array<Count, kNumGraphlets> total{};
  for (int gt = 0; gt < kNumGraphlets; ++gt) {
    const int o = first_ntype(gt);
    Count sum = 0;
    for (NodeId v = 0; v < counts.num_nodes; ++v) sum += counts.node_count(v, o);
    if (sum % klcount[o] != 0) throw std::logic_error("orbit equations: totals do not divide");
    total[gt] = sum / klcount[o];
  }
  return total;
}

}  // namespace orbtally
