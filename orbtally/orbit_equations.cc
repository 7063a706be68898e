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
        e4(static_cast<std::size_t>(max_degree) * 12, 0) {}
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

  // One connected induced 4-node subgraph T = {x, a, b, c}.
  auto visit = [&](NodeId a, NodeId b, NodeId c) {
    const NodeId t[4] = {x, a, b, c};
    int code = 0;
    if (s.pos[a] >= 0) code |= 1 << equations::pair_bit(0, 1);
    if (s.pos[b] >= 0) code |= 1 << equations::pair_bit(0, 2);
    if (s.pos[c] >= 0) code |= 1 << equations::pair_bit(0, 3);
    if (g_.adjacent(a, b)) code |= 1 << equations::pair_bit(1, 2);
    if (g_.adjacent(a, c)) code |= 1 << equations::pair_bit(1, 3);
    if (g_.adjacent(b, c)) code |= 1 << equations::pair_bit(2, 3);

    std::int64_t value[16];
    std::uint16_t have = 0;
    auto attach = [&](int mask) -> std::int64_t {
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
      } else {
        v = common(set, k);
      }
      // Nodes of T itself adjacent to all of S are not outside attachments.
      for (int q = 0; q < 4; ++q) {
        if ((mask >> q) & 1) continue;
        bool all = true;
        for (int i = 0; i < 4 && all; ++i)
          if ((mask >> i) & 1) all = equations::code_adjacent(code, q, i);
        v -= all;
      }
      value[mask] = v;
      have = static_cast<std::uint16_t>(have | (1u << mask));
      return v;
    };

    ++s.n4[ns.small_orbit[code]];
    unsigned node_masks = ns.needed[code];
    if (code == kClawFromLeaf) node_masks &= ~(1u << kOtherLeaves);  // summed per centre below
    for (unsigned m = node_masks; m != 0; m &= m - 1) {
      const int mask = __builtin_ctz(m);
      s.qn[ns.term[code][mask]] += attach(mask);
    }
    for (int i = 1; i < 4; ++i) {
      if (!equations::code_adjacent(code, 0, i) || t[i] < x) continue;
      const int ecode = views.code[i][code];
      const int k = s.pos[t[i]];
      ++s.e4[static_cast<std::size_t>(k) * 12 + es.small_orbit[ecode]];
      std::int64_t* q = s.qe.data() + static_cast<std::size_t>(k) * net;
      for (unsigned m = es.needed[ecode]; m != 0; m &= m - 1) {
        const int emask = __builtin_ctz(m);
        q[es.term[ecode][emask]] += attach(views.mask_back[i][emask]);
      }
    }
  };

  auto out_of = [&](NodeId v) { return v == x || s.pos[v] >= 0; };  // in N[x]
  // Three neighbours of x.
  for (int i = 0; i < dx; ++i)
    for (int j = i + 1; j < dx; ++j)
      for (int k = j + 1; k < dx; ++k) visit(nx[i], nx[j], nx[k]);
  // Two neighbours a, b and one node c at distance 2, joined to a (and to b only if a < b, so
  // the set is met once).
  for (int i = 0; i < dx; ++i) {
    const NodeId a = nx[i];
    for (std::int64_t p = offsets_[a]; p < offsets_[a + 1]; ++p) {
      const NodeId c = sorted_[p];
      if (out_of(c)) continue;
      for (int j = 0; j < dx; ++j) {
        const NodeId b = nx[j];
        if (b == a || (b < a && g_.adjacent(b, c))) continue;
        visit(a, b, c);
      }
    }
  }
  // One neighbour a and two nodes b, c at distance >= 2: both joined to a (b < c), or c joined
  // to b only.
  const int claw_term = (ns.needed[kClawFromLeaf] >> kOtherLeaves) & 1
                            ? ns.term[kClawFromLeaf][kOtherLeaves]
                            : -1;
  for (int i = 0; i < dx; ++i) {
    const NodeId a = nx[i];
    if (claw_term >= 0) s.qn[claw_term] += claw_leaf_pairs(x, a, s);
    for (std::int64_t p = offsets_[a]; p < offsets_[a + 1]; ++p) {
      const NodeId b = sorted_[p];
      if (out_of(b)) continue;
      for (std::int64_t r = p + 1; r < offsets_[a + 1]; ++r) {
        const NodeId c = sorted_[r];
        if (!out_of(c)) visit(a, b, c);
      }
      for (std::int64_t r = offsets_[b]; r < offsets_[b + 1]; ++r) {
        const NodeId c = sorted_[r];
        if (c == a || out_of(c) || g_.adjacent(a, c)) continue;
        visit(a, b, c);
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
  for (NodeId w : s.touched) s.cx[w] = 0;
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
