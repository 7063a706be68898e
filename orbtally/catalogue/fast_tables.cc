#include "catalogue/fast_tables.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "catalogue/catalogue.h"

namespace orbtally {

// Every edge of a star's shape ends at its last node, the centre.
constexpr bool is_star(int g) {
  const Shape& s = kShapes[g];
  for (int i = 0; i < s.num_edges; ++i)
    if (s.edges[i].second != s.nodes) return false;
  return s.num_edges == s.nodes - 1;
}
static_assert(is_star(graphlet::kCLAW) && kShapes[graphlet::kCLAW].nodes == 4);
static_assert(is_star(graphlet::kX11) && kShapes[graphlet::kX11].nodes == 5);

namespace {

// The orbit of a pair of graphlet g whose nodes take node orbits t and u.
int pair_orbit(int g, bool joined, int t, int u) {
  auto match = [&](const NtypePair& p) {
    return (p.first == t && p.second == u) || (p.first == u && p.second == t);
  };
  if (joined) {
    for (int y = 0; y < kNumEdgeOrbits; ++y)
      if (etype2gtype[y] == g && match(etype_ntypes[y])) return y;
  } else {
    for (int z = 0; z < kNumNonEdgeOrbits; ++z)
      if (netype2gtype[z] == g && match(netype_ntypes[z])) return z;
  }
  throw std::logic_error("no pair orbit of " + std::string(kShapes[g].name) + " for ntypes " +
                         std::to_string(t) + ", " + std::to_string(u));
}

bool same(const PatternClass& a, const PatternClass& b) {
  return a.gtype == b.gtype && a.ntype == b.ntype && a.orbit == b.orbit;
}

// Whether the shape stays connected without node `gone` (0-based).
bool connected_without(const bool (&adj)[5][5], int k, int gone) {
  int seen = 0, stack[5], top = 0;
  const int start = gone == 0 ? 1 : 0;
  seen |= 1 << start;
  stack[top++] = start;
  while (top > 0) {
    const int x = stack[--top];
    for (int y = 0; y < k; ++y) {
      if (y == gone || !adj[x][y] || ((seen >> y) & 1)) continue;
      seen |= 1 << y;
      stack[top++] = y;
    }
  }
  return seen == (((1 << k) - 1) & ~(1 << gone));
}

// Whether the shape without node `gone`, when it is connected, is one of the four-node sets that
// the node-and-edge engine attaches to: C4, DIAM or K4 (not a tree, not a paw). Those are the
// connected four-node sets with at least four edges and no node of degree one.
bool attached_without(const bool (&adj)[5][5], int gone) {
  int twice_edges = 0;
  for (int x = 0; x < 5; ++x) {
    if (x == gone) continue;
    int degree = 0;
    for (int y = 0; y < 5; ++y) degree += y != gone && adj[x][y];
    if (degree < 2) return false;
    twice_edges += degree;
  }
  return twice_edges >= 8;
}

// The shape of graphlet g as an adjacency matrix over its nodes 0..k-1.
void shape_adjacency(int g, bool (&adj)[5][5]) {
  const Shape& s = kShapes[g];
  for (int i = 0; i < s.num_edges; ++i) {
    const int x = s.edges[i].first - 1, y = s.edges[i].second - 1;
    adj[x][y] = adj[y][x] = true;
  }
}

// Sets `slot` to `value`, or checks that it already holds it.
void set_once(int& slot, int value, const char* what) {
  if (slot != 0 && slot != value) throw std::logic_error(std::string("inconsistent ") + what);
  slot = value;
}

}  // namespace

PatternTables build_pattern_tables() {
  PatternTables tables;
  for (int g = 0; g < kNumGraphlets; ++g) {
    const Shape& s = kShapes[g];
    bool adj[5][5] = {};
    shape_adjacency(g, adj);
    if (s.nodes == 4) tables.attached[g] = attached_without(adj, 4);
    if (s.nodes != 5) continue;
    // counted[i]: the shape without node i is a connected four-node set that is attached to.
    bool counted[5];
    int total = 0;
    for (int i = 0; i < 5; ++i)
      total += counted[i] = connected_without(adj, 5, i) && attached_without(adj, i);
    tables.attached_subsets[g] = total;
    for (int i = 0; i < 5; ++i)
      set_once(tables.node_credit[shape_node_ntype(g, i + 1)], total - counted[i], "node credit");
    for (int i = 0; i < s.num_edges; ++i) {
      const int x = s.edges[i].first - 1, y = s.edges[i].second - 1;
      const int y_orbit =
          pair_orbit(g, true, shape_node_ntype(g, x + 1), shape_node_ntype(g, y + 1));
      set_once(tables.edge_credit[y_orbit], total - counted[x] - counted[y], "edge credit");
    }
  }
  for (int g = 0; g < kNumGraphlets; ++g) {
    const Shape& s = kShapes[g];
    const int k = s.nodes;
    bool adj[5][5] = {};
    shape_adjacency(g, adj);
    // perm[p]: the shape node (0-based) at position p.
    std::array<int, 5> perm = {0, 1, 2, 3, 4};
    do {
      PatternClass c;
      c.gtype = static_cast<std::int8_t>(g);
      int pattern = 0;
      for (int p = 0; p < k; ++p)
        c.ntype[p] = static_cast<std::int8_t>(shape_node_ntype(g, perm[p] + 1));
      for (int p = 1; p < k; ++p) {
        for (int q = 0; q < p; ++q) {
          const bool joined = adj[perm[p]][perm[q]];
          if (joined) pattern |= 1 << pattern_pair(p, q);
          c.orbit[pattern_pair(p, q)] =
              static_cast<std::int8_t>(pair_orbit(g, joined, c.ntype[p], c.ntype[q]));
        }
      }
      PatternClass& slot = k == 3   ? tables.three[pattern]
                           : k == 4 ? tables.four[pattern]
                                    : tables.five[pattern];
      if (slot.gtype == -1) {
        slot = c;
      } else if (!same(slot, c)) {
        throw std::logic_error("pattern " + std::to_string(pattern) + " of " + s.name +
                               " classified two ways");
      }
    } while (std::next_permutation(perm.begin(), perm.begin() + k));
  }
  return tables;
}

}  // namespace orbtally
