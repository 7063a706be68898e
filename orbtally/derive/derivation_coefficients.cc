#include "derive/derivation_coefficients.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/shape_adjacency.h"
#include "derive/rooted_shapes.h"

namespace orbtally {
namespace {

// The class of the subgraph of `s` on `nodes` (in that order; gtype -1 when not connected).
const PatternClass& classify(const PatternTables& t, const ShapeAdjacency& s,
                             const std::vector<int>& nodes) {
  int pattern = 0;
  for (int p = 1; p < static_cast<int>(nodes.size()); ++p)
    for (int q = 0; q < p; ++q)
      if (s.adj[nodes[p]][nodes[q]]) pattern |= 1 << pattern_pair(p, q);
  return t.of(static_cast<int>(nodes.size()), pattern);
}

std::vector<int> all_but(const ShapeAdjacency& s, int gone) {
  std::vector<int> out;
  for (int i = 0; i < s.k; ++i)
    if (i != gone) out.push_back(i);
  return out;
}

// Position of node x in `nodes`.
int at(const std::vector<int>& nodes, int x) {
  return static_cast<int>(std::find(nodes.begin(), nodes.end(), x) - nodes.begin());
}

// The node orbit of x within the shape without `gone`, or -1 when that is not connected.
int ntype_without(const PatternTables& t, const ShapeAdjacency& s, int gone, int x) {
  const std::vector<int> rest = all_but(s, gone);
  const PatternClass& c = classify(t, s, rest);
  return c.gtype < 0 ? -1 : c.ntype[at(rest, x)];
}

// Maps of the shape's nodes onto those of `host` (of as many nodes) that carry every shape edge
// onto a host edge and the shape's root (node 0, or the edge 0-1 either way round when j >= 0)
// onto i (or i-j).
int embeddings(const RootedShape& shape, const ShapeAdjacency& host, int i, int j) {
  // p[x]: the host node of shape node x; the root's images are fixed, the rest run through
  // every order.
  const int fixed = j < 0 ? 1 : 2;
  int count = 0;
  for (int turn = 0; turn < fixed; ++turn) {
    std::array<int, 5> p{};
    p[0] = turn == 0 ? i : j;
    if (j >= 0) p[1] = turn == 0 ? j : i;
    int next = fixed;
    for (int x = 0; x < host.k; ++x)
      if (x != i && x != j) p[next++] = x;
    do {
      bool all = true;
      for (int k = 0; k < shape.num_edges && all; ++k)
        all = host.adj[p[shape.edges[k].first]][p[shape.edges[k].second]];
      count += all;
    } while (std::next_permutation(p.begin() + fixed, p.begin() + host.k));
  }
  return count;
}

// Copies of the shape in `s` rooted at node i (j < 0) or at the edge i-j: embeddings up to the
// shape's own symmetries that keep its root. None in a graphlet of another size.
int rooted_copies(const RootedShape& shape, const ShapeAdjacency& s, int i, int j) {
  if (s.k != shape.nodes) return 0;
  ShapeAdjacency own;
  own.k = shape.nodes;
  for (int k = 0; k < shape.num_edges; ++k) {
    const auto [x, y] = shape.edges[k];
    own.adj[x][y] = own.adj[y][x] = true;
  }
  const int symmetries = embeddings(shape, own, 0, j < 0 ? -1 : 1);
  const int maps = embeddings(shape, s, i, j);
  if (maps % symmetries != 0) throw std::logic_error("derived orbits: shape symmetries");
  return maps / symmetries;
}

}  // namespace

// -1 where no graphlet has been seen yet, until the end.
std::vector<int> coefficients(const PatternTables& t, bool edge, Source source, int from) {
  std::vector<int> coef(edge ? kNumEdgeOrbits : kNumNodeOrbits, -1);
  auto put = [&](int orbit, int value) {
    if (coef[orbit] >= 0 && coef[orbit] != value)
      throw std::logic_error("derived orbit " + std::to_string(orbit) + ": two coefficients");
    coef[orbit] = value;
  };
  for (int g = 0; g < kNumGraphlets; ++g) {
    const ShapeAdjacency s = shape_adjacency(g);
    if (s.k < 4 && source != Source::kCopies) continue;  // no other sum counts three-node sets
    const PatternClass& whole = classify(t, s, all_but(s, -1));
    for (int i = 0; i < s.k; ++i) {
      if (!edge) {
        int c = 0;
        if (source == Source::kNeighbours) {
          for (int a = 0; a < s.k; ++a) {
            if (!s.adj[i][a]) continue;
            c += s.k == 4 ? whole.ntype[a] == from : ntype_without(t, s, i, a) == from;
          }
        } else if (s.k == 5 && source == Source::kOwnNeighbours) {
          for (int a = 0; a < s.k; ++a) c += s.adj[i][a] && ntype_without(t, s, a, i) == from;
        } else if (source == Source::kCopies) {
          c = rooted_copies(kNodeShapes[from], s, i, -1);
        }
        put(whole.ntype[i], c);
        continue;
      }
      for (int j = i + 1; j < s.k; ++j) {
        if (!s.adj[i][j]) continue;
        int c = 0;
        if (source == Source::kEnds) {
          if (s.k == 4) {
            c = (whole.ntype[i] == from) + (whole.ntype[j] == from);
          } else {
            c = (ntype_without(t, s, j, i) == from) + (ntype_without(t, s, i, j) == from);
          }
        } else if (s.k == 5 && source == Source::kEdgeNeighbours) {
          for (int a = 0; a < s.k; ++a) {
            if (a == i || a == j) continue;
            const std::vector<int> rest = all_but(s, a);
            const PatternClass& c4 = classify(t, s, rest);
            if (c4.gtype < 0) continue;
            const int pi = at(rest, i), pj = at(rest, j);
            const int orbit = c4.orbit[pattern_pair(std::max(pi, pj), std::min(pi, pj))];
            if (orbit == from) c += s.adj[a][i] + s.adj[a][j];
          }
        } else if (source == Source::kCopies) {
          c = rooted_copies(kEdgeShapes[from], s, i, j);
        }
        put(whole.orbit[pattern_pair(j, i)], c);
      }
    }
  }
  for (int& c : coef) c = std::max(c, 0);  // orbits of three-node graphlets
  return coef;
}

int inside_degree(int j) {
  const int g = ntype2gtype[j];
  const ShapeAdjacency s = shape_adjacency(g);
  for (int i = 0; i < s.k; ++i) {
    if (shape_node_ntype(g, i + 1) != j) continue;
    return static_cast<int>(std::count(s.adj[i], s.adj[i] + s.k, true));
  }
  return 0;
}

}  // namespace orbtally
