#include "orbit_equations_tables.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "catalogue.h"

namespace orbtally::equations {

namespace {

__extension__ typedef __int128 Wide;

Wide wide_abs(Wide v) { return v < 0 ? -v : v; }
Wide wide_gcd(Wide a, Wide b) {
  a = wide_abs(a);
  b = wide_abs(b);
  while (b != 0) {
    const Wide t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// An exact rational, kept reduced with a positive denominator. The systems are small and their
// entries small integers, so 128 bits leave a wide margin; every operation checks it anyway.
struct Fraction {
  Wide num = 0;
  Wide den = 1;

  static Fraction make(Wide n, Wide d) {
    if (d == 0) throw std::logic_error("orbit equations: division by zero");
    if (d < 0) {
      n = -n;
      d = -d;
    }
    const Wide g = wide_gcd(n, d);
    if (g > 1) {
      n /= g;
      d /= g;
    }
    constexpr Wide kLimit = Wide{1} << 100;
    if (wide_abs(n) > kLimit || d > kLimit)
      throw std::logic_error("orbit equations: rational overflow");
    return {n, d};
  }
  bool zero() const { return num == 0; }
};

Fraction operator-(const Fraction& a, const Fraction& b) {
  return Fraction::make(a.num * b.den - b.num * a.den, a.den * b.den);
}
Fraction operator*(const Fraction& a, const Fraction& b) {
  return Fraction::make(a.num * b.num, a.den * b.den);
}
Fraction operator/(const Fraction& a, const Fraction& b) {
  return Fraction::make(a.num * b.den, a.den * b.num);
}

int popcount4(int mask) { return __builtin_popcount(static_cast<unsigned>(mask)); }

// The canonical form of (code, mask) under the permutations that keep the anchor in place.
std::pair<int, int> canonical(Anchor anchor, int code, int mask) {
  std::array<int, 4> perm = {0, 1, 2, 3};
  std::pair<int, int> best = {1 << 20, 0};
  const int fixed = anchor == Anchor::kNode ? 1 : 2;
  do {
    bool keeps = true;
    for (int i = 0; i < 4; ++i)
      if ((i < fixed) != (perm[i] < fixed)) keeps = false;
    if (!keeps) continue;
    best = std::min(best, {permute_code(code, perm), permute_mask(mask, perm)});
  } while (std::next_permutation(perm.begin(), perm.end()));
  return best;
}

bool has_triangle(int code) {
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b)
      for (int c = b + 1; c < 4; ++c)
        if (code_adjacent(code, a, b) && code_adjacent(code, a, c) && code_adjacent(code, b, c))
          return true;
  return false;
}

// Which (T, S) classes are terms. Attachments to one or two nodes always; to three or four
// nodes only when T has a triangle (paw, diamond, K4): the pair terms alone leave the systems
// short of full rank, and these are the cheapest subgraphs that close the gap.
bool is_term(int code, int mask) {
  const int s = popcount4(mask);
  if (s == 0) return false;
  return s <= 2 || has_triangle(code);
}

// Cost class of a term, for choosing independent rows cheapest first. Attachment to one node;
// to a pair that is joined or holds an anchor node (a stored or marked common-neighbour count);
// to three or four nodes of a T with a triangle (an intersection, but such T are few); to an
// unjoined pair without an anchor node in a T with a cycle; the same in a tree T (an
// intersection for each of the many paths and claws).
int cost_class(Anchor anchor, int code, int mask) {
  const int s = popcount4(mask);
  if (s == 1) return 0;
  if (s >= 3) return 2;
  int i = -1, j = -1;
  for (int p = 0; p < 4; ++p)
    if ((mask >> p) & 1) (i < 0 ? i : j) = p;
  const int anchors = anchor == Anchor::kNode ? 1 : 2;
  if (code_adjacent(code, i, j) || i < anchors) return 1;
  return __builtin_popcount(static_cast<unsigned>(code)) > 3 ? 3 : 4;
}

std::array<std::uint8_t, 5> rows_of_code(int code) {
  std::array<std::uint8_t, 5> rows{};
  for (int k = 0; k < 6; ++k) {
    if (!((code >> k) & 1)) continue;
    rows[kPairs[k][0]] |= static_cast<std::uint8_t>(1u << kPairs[k][1]);
    rows[kPairs[k][1]] |= static_cast<std::uint8_t>(1u << kPairs[k][0]);
  }
  return rows;
}

std::array<std::uint8_t, 5> shape_rows(int gtype) {
  std::array<std::uint8_t, 5> rows{};
  const Shape& s = kShapes[gtype];
  for (int e = 0; e < s.num_edges; ++e) {
    const int u = s.edges[e].first - 1, v = s.edges[e].second - 1;
    rows[u] |= static_cast<std::uint8_t>(1u << v);
    rows[v] |= static_cast<std::uint8_t>(1u << u);
  }
  return rows;
}

// Chooses independent rows cheapest first and inverts the square block they form.
void solve_system(EquationSystem& sys, const std::vector<int>& term_cost) {
  const int nu = static_cast<int>(sys.unknowns.size());
  std::vector<int> order(static_cast<std::size_t>(sys.num_terms));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return term_cost[a] < term_cost[b]; });
  // Incremental echelon basis: reduced rows with their pivot columns.
  std::vector<std::vector<Fraction>> basis;
  std::vector<int> pivots;
  for (int t : order) {
    std::vector<Fraction> r(static_cast<std::size_t>(nu));
    for (int k = 0; k < nu; ++k) r[k] = Fraction::make(sys.coefficient[t][k], 1);
    for (std::size_t b = 0; b < basis.size(); ++b) {
      const Fraction f = r[pivots[b]];
      if (f.zero()) continue;
      for (int k = 0; k < nu; ++k)
        if (!basis[b][k].zero()) r[k] = r[k] - f * basis[b][k];
    }
    int p = -1;
    for (int k = 0; k < nu && p < 0; ++k)
      if (!r[k].zero()) p = k;
    if (p < 0) continue;
    const Fraction lead = r[p];
    for (int k = 0; k < nu; ++k) r[k] = r[k] / lead;
    basis.push_back(std::move(r));
    pivots.push_back(p);
    sys.rows.push_back(t);
  }
  // Full rank over all terms, for the record.
  sys.rank = static_cast<int>(sys.rows.size());
  if (sys.rank != nu) return;

  // Gauss-Jordan on [A | I] with A the chosen rows.
  std::vector<std::vector<Fraction>> a(static_cast<std::size_t>(nu)),
      inv(static_cast<std::size_t>(nu));
  for (int i = 0; i < nu; ++i) {
    a[i].resize(static_cast<std::size_t>(nu));
    inv[i].assign(static_cast<std::size_t>(nu), Fraction{});
    for (int k = 0; k < nu; ++k) a[i][k] = Fraction::make(sys.coefficient[sys.rows[i]][k], 1);
    inv[i][i] = Fraction::make(1, 1);
  }
  for (int c = 0; c < nu; ++c) {
    int p = c;
    while (p < nu && a[p][c].zero()) ++p;
    if (p == nu) throw std::logic_error("orbit equations: chosen rows are singular");
    std::swap(a[p], a[c]);
    std::swap(inv[p], inv[c]);
    const Fraction lead = a[c][c];
    for (int k = 0; k < nu; ++k) {
      a[c][k] = a[c][k] / lead;
      inv[c][k] = inv[c][k] / lead;
    }
    for (int i = 0; i < nu; ++i) {
      if (i == c || a[i][c].zero()) continue;
      const Fraction f = a[i][c];
      for (int k = 0; k < nu; ++k) {
        if (!a[c][k].zero()) a[i][k] = a[i][k] - f * a[c][k];
        if (!inv[c][k].zero()) inv[i][k] = inv[i][k] - f * inv[c][k];
      }
    }
  }
  // inv maps Q[rows] to the unknowns (rows of A were terms, columns unknowns: A x = Q, so
  // x = A^-1 Q and inv[k][j] multiplies Q[rows[j]]).
  sys.numerator.assign(static_cast<std::size_t>(nu), std::vector<std::int64_t>(nu, 0));
  sys.denominator.assign(static_cast<std::size_t>(nu), 1);
  for (int k = 0; k < nu; ++k) {
    Wide l = 1;
    for (int j = 0; j < nu; ++j) l = l / wide_gcd(l, inv[k][j].den) * inv[k][j].den;
    constexpr Wide kMax = Wide{1} << 62;
    if (l > kMax) throw std::logic_error("orbit equations: denominator too large");
    sys.denominator[k] = static_cast<std::int64_t>(l);
    for (int j = 0; j < nu; ++j) {
      const Wide v = inv[k][j].num * (l / inv[k][j].den);
      if (wide_abs(v) > kMax) throw std::logic_error("orbit equations: coefficient too large");
      sys.numerator[k][j] = static_cast<std::int64_t>(v);
    }
  }
  for (int j = 0; j < nu; ++j) {
    for (int code = 0; code < 64; ++code)
      for (int mask = 0; mask < 16; ++mask)
        if (sys.term[code][mask] == sys.rows[j])
          sys.needed[code] = static_cast<std::uint16_t>(sys.needed[code] | (1u << mask));
  }
}

EquationSystem build(Anchor anchor) {
  EquationSystem sys;
  sys.anchor = anchor;
  for (auto& row : sys.term) row.fill(-1);
  sys.small_orbit.fill(-1);

  // Terms: canonical classes, numbered in order of first appearance over (size, code, mask).
  std::map<std::pair<int, int>, int> ids;
  std::vector<int> term_cost;
  for (int size = 1; size <= 4; ++size) {
    for (int code = 0; code < 64; ++code) {
      if (!code_connected(code)) continue;
      if (anchor == Anchor::kEdge && !code_adjacent(code, 0, 1)) continue;
      for (int mask = 1; mask < 16; ++mask) {
        if (popcount4(mask) != size || !is_term(code, mask)) continue;
        const auto key = canonical(anchor, code, mask);
        auto [it, fresh] = ids.try_emplace(key, static_cast<int>(ids.size()));
        if (fresh) {
          sys.term_size.push_back(size);
          term_cost.push_back(cost_class(anchor, code, mask));
        }
        sys.term[code][mask] = static_cast<std::int16_t>(it->second);
      }
    }
  }
  sys.num_terms = static_cast<int>(ids.size());

  // The 4-node orbit of the anchor in each T.
  for (int code = 0; code < 64; ++code) {
    if (!code_connected(code)) continue;
    const Classified c = classify(4, rows_of_code(code));
    if (anchor == Anchor::kNode) {
      sys.small_orbit[code] = static_cast<std::int8_t>(c.ntype[0]);
    } else if (code_adjacent(code, 0, 1)) {
      sys.small_orbit[code] = static_cast<std::int8_t>(edge_orbit(c.gtype, c.ntype[0], c.ntype[1]));
    }
  }

  // Unknowns and coefficients, from one representative anchor per orbit of every 5-node shape.
  std::map<int, int> column;
  for (int o = anchor == Anchor::kNode ? 14 : 12; o < (anchor == Anchor::kNode ? 72 : 68); ++o) {
    column[o] = static_cast<int>(sys.unknowns.size());
    sys.unknowns.push_back(o);
  }
  const int nu = static_cast<int>(sys.unknowns.size());
  sys.coefficient.assign(static_cast<std::size_t>(sys.num_terms), std::vector<std::int64_t>(nu, 0));
  for (int g = 0; g < kNumGraphlets; ++g) {
    if (kShapes[g].nodes != 5) continue;
    const auto rows = shape_rows(g);
    auto adj = [&](int u, int v) { return (rows[u] >> v) & 1; };
    std::vector<bool> seen(kNumNodeOrbits + kNumEdgeOrbits, false);
    // Anchors: (x) or (x, z) as shape node positions.
    std::vector<std::pair<int, int>> anchors;
    for (int x = 0; x < 5; ++x) {
      if (anchor == Anchor::kNode) {
        anchors.push_back({x, -1});
        continue;
      }
      for (int z = x + 1; z < 5; ++z)
        if (adj(x, z)) anchors.push_back({x, z});
    }
    for (const auto& [x, z] : anchors) {
      const int orbit = anchor == Anchor::kNode
                            ? shape_node_ntype(g, x + 1)
                            : edge_orbit(g, shape_node_ntype(g, x + 1), shape_node_ntype(g, z + 1));
      if (orbit < 0) throw std::logic_error("orbit equations: shape edge without an etype");
      if (seen[orbit]) continue;
      seen[orbit] = true;
      const int col = column.at(orbit);
      for (int y = 0; y < 5; ++y) {
        if (y == x || y == z) continue;
        // T = the other four nodes, anchor first.
        std::array<int, 4> t{};
        int k = 0;
        t[k++] = x;
        if (z >= 0) t[k++] = z;
        for (int v = 0; v < 5; ++v)
          if (v != x && v != z && v != y) t[k++] = v;
        int code = 0, ymask = 0;
        for (int b = 0; b < 6; ++b)
          if (adj(t[kPairs[b][0]], t[kPairs[b][1]])) code |= 1 << b;
        for (int i = 0; i < 4; ++i)
          if (adj(y, t[i])) ymask |= 1 << i;
        if (!code_connected(code)) continue;
        for (int mask = ymask; mask > 0; mask = (mask - 1) & ymask) {
          const int term = sys.term[code][mask];
          if (term >= 0) ++sys.coefficient[term][col];
        }
      }
    }
  }
  solve_system(sys, term_cost);
  return sys;
}

}  // namespace

int permute_code(int code, const std::array<int, 4>& perm) {
  int out = 0;
  for (int k = 0; k < 6; ++k)
    if ((code >> k) & 1) out |= 1 << pair_bit(perm[kPairs[k][0]], perm[kPairs[k][1]]);
  return out;
}

int permute_mask(int mask, const std::array<int, 4>& perm) {
  int out = 0;
  for (int i = 0; i < 4; ++i)
    if ((mask >> i) & 1) out |= 1 << perm[i];
  return out;
}

bool code_connected(int code) {
  int reached = 1;
  for (int round = 0; round < 3; ++round)
    for (int k = 0; k < 6; ++k)
      if ((code >> k) & 1) {
        const int a = kPairs[k][0], b = kPairs[k][1];
        if (((reached >> a) & 1) || ((reached >> b) & 1)) reached |= (1 << a) | (1 << b);
      }
  return reached == 15;
}

Classified classify(int k, const std::array<std::uint8_t, 5>& rows) {
  Classified out;
  int edges = 0;
  for (int u = 0; u < k; ++u) edges += __builtin_popcount(rows[u]);
  edges /= 2;
  for (int g = 0; g < kNumGraphlets; ++g) {
    const Shape& s = kShapes[g];
    if (s.nodes != k || s.num_edges != edges) continue;
    const auto target = shape_rows(g);
    std::array<int, 5> perm = {0, 1, 2, 3, 4};
    do {
      bool same = true;
      for (int u = 0; u < k && same; ++u)
        for (int v = u + 1; v < k && same; ++v)
          same = (((rows[u] >> v) & 1) != 0) == (((target[perm[u]] >> perm[v]) & 1) != 0);
      if (same) {
        out.gtype = g;
        for (int u = 0; u < k; ++u) out.ntype[u] = shape_node_ntype(g, perm[u] + 1);
        return out;
      }
    } while (std::next_permutation(perm.begin(), perm.begin() + k));
  }
  return out;
}

int edge_orbit(int gtype, int t, int u) {
  for (int e = 0; e < kNumEdgeOrbits; ++e) {
    if (etype2gtype[e] != gtype) continue;
    const auto [a, b] = etype_ntypes[e];
    if ((a == t && b == u) || (a == u && b == t)) return e;
  }
  return -1;
}

const EquationSystem& node_system() {
  static const EquationSystem sys = build(Anchor::kNode);
  return sys;
}

const EquationSystem& edge_system() {
  static const EquationSystem sys = build(Anchor::kEdge);
  return sys;
}

}  // namespace orbtally::equations
