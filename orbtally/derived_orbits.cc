#include "derived_orbits.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "catalogue.h"
#include "errors.h"
#include "parallel.h"

namespace orbtally {
namespace {

// One graphlet's shape as an adjacency matrix, nodes 0..k-1.
struct Small {
  int k = 0;
  bool adj[5][5] = {};
};

Small shape_of(int g) {
  Small s;
  s.k = kShapes[g].nodes;
  for (int i = 0; i < kShapes[g].num_edges; ++i) {
    const int x = kShapes[g].edges[i].first - 1, y = kShapes[g].edges[i].second - 1;
    s.adj[x][y] = s.adj[y][x] = true;
  }
  return s;
}

// The class of the subgraph of `s` on `nodes` (in that order; gtype -1 when not connected).
const PatternClass& classify(const PatternTables& t, const Small& s,
                             const std::vector<int>& nodes) {
  int pattern = 0;
  for (int p = 1; p < static_cast<int>(nodes.size()); ++p)
    for (int q = 0; q < p; ++q)
      if (s.adj[nodes[p]][nodes[q]]) pattern |= 1 << pattern_pair(p, q);
  return t.of(static_cast<int>(nodes.size()), pattern);
}

std::vector<int> all_but(const Small& s, int gone) {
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
int ntype_without(const PatternTables& t, const Small& s, int gone, int x) {
  const std::vector<int> rest = all_but(s, gone);
  const PatternClass& c = classify(t, s, rest);
  return c.gtype < 0 ? -1 : c.ntype[at(rest, x)];
}

// Spanning paths and cycles of a five-node shape, each once.
struct Walks {
  std::array<int, 5> cycles_through{};  // by node: every node lies on every spanning cycle
  int cycles = 0;
  std::array<std::array<int, 5>, 5> cycles_along{};  // by edge
  std::array<int, 5> path_middle{};
  std::array<std::array<int, 5>, 5> path_middle_edge{};
};

Walks walks_of(const Small& s) {
  Walks w;
  std::array<int, 5> p = {0, 1, 2, 3, 4};
  int ordered_cycles = 0;
  std::array<std::array<int, 5>, 5> along{};
  std::array<int, 5> middle{};
  std::array<std::array<int, 5>, 5> middle_edge{};
  do {
    bool path = true;
    for (int i = 0; i + 1 < 5; ++i) path = path && s.adj[p[i]][p[i + 1]];
    if (!path) continue;
    // Every path is met twice, once from each end.
    ++middle[p[2]];
    for (int i : {1, 2}) {
      ++middle_edge[p[i]][p[i + 1]];
      ++middle_edge[p[i + 1]][p[i]];
    }
    if (!s.adj[p[4]][p[0]]) continue;
    // Every cycle is met ten times: five starts, two directions.
    ++ordered_cycles;
    for (int i = 0; i < 5; ++i) {
      ++along[p[i]][p[(i + 1) % 5]];
      ++along[p[(i + 1) % 5]][p[i]];
    }
  } while (std::next_permutation(p.begin(), p.end()));
  w.cycles = ordered_cycles / 10;
  for (int i = 0; i < 5; ++i) {
    w.cycles_through[i] = w.cycles;
    w.path_middle[i] = middle[i] / 2;
    for (int j = 0; j < 5; ++j) {
      w.cycles_along[i][j] = along[i][j] / 10;
      w.path_middle_edge[i][j] = middle_edge[i][j] / 2;
    }
  }
  return w;
}

// Whether node i is joined to every other node of `s`.
bool dominating(const Small& s, int i) {
  return std::count(s.adj[i], s.adj[i] + s.k, true) == s.k - 1;
}

// The multiple of each orbit's count in one source's sum, by orbit; -1 where no graphlet has
// been seen yet.
std::vector<int> coefficients(const PatternTables& t, bool edge, Source source, int from) {
  std::vector<int> coef(edge ? kNumEdgeOrbits : kNumNodeOrbits, -1);
  auto put = [&](int orbit, int value) {
    if (coef[orbit] >= 0 && coef[orbit] != value)
      throw std::logic_error("derived orbit " + std::to_string(orbit) + ": two coefficients");
    coef[orbit] = value;
  };
  for (int g = 0; g < kNumGraphlets; ++g) {
    const Small s = shape_of(g);
    if (s.k < 4) continue;  // no sum counts three-node sets
    const PatternClass& whole = classify(t, s, all_but(s, -1));
    const Walks walks = s.k == 5 ? walks_of(s) : Walks{};
    for (int i = 0; i < s.k; ++i) {
      if (!edge) {
        int c = 0;
        if (source == Source::kChoose) {
          c = s.k == from + 1 && dominating(s, i);
        } else if (source == Source::kChooseAround) {
          for (int a = 0; a < s.k && s.k == from + 1; ++a) c += a != i && dominating(s, a);
        } else if (source == Source::kNeighbours) {
          for (int a = 0; a < s.k; ++a) {
            if (!s.adj[i][a]) continue;
            c += s.k == 4 ? whole.ntype[a] == from : ntype_without(t, s, i, a) == from;
          }
        } else if (s.k == 5 && source == Source::kOwnNeighbours) {
          for (int a = 0; a < s.k; ++a) c += s.adj[i][a] && ntype_without(t, s, a, i) == from;
        } else if (s.k == 5 && source == Source::kFiveCycles) {
          c = walks.cycles_through[i];
        } else if (s.k == 5 && source == Source::kPathMiddles) {
          c = walks.path_middle[i];
        }
        put(whole.ntype[i], c);
        continue;
      }
      for (int j = i + 1; j < s.k; ++j) {
        if (!s.adj[i][j]) continue;
        int c = 0;
        if (source == Source::kChooseAtEnds) {
          if (s.k == from + 1) c = dominating(s, i) + dominating(s, j);
        } else if (source == Source::kEnds) {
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
        } else if (s.k == 5 && source == Source::kFiveCycles) {
          c = walks.cycles_along[i][j];
        } else if (s.k == 5 && source == Source::kPathMiddles) {
          c = walks.path_middle_edge[i][j];
        }
        put(whole.orbit[pattern_pair(j, i)], c);
      }
    }
  }
  for (int& c : coef) c = std::max(c, 0);  // orbits of three-node graphlets
  return coef;
}

// Neighbours inside its graphlet of a node of ntype j.
int inside_degree(int j) {
  const int g = ntype2gtype[j];
  const Small s = shape_of(g);
  for (int i = 0; i < s.k; ++i) {
    if (shape_node_ntype(g, i + 1) != j) continue;
    return static_cast<int>(std::count(s.adj[i], s.adj[i] + s.k, true));
  }
  return 0;
}

}  // namespace

std::vector<Derivation> build_derivations(const PatternTables& tables) {
  // Orbit numbers, checked against the catalogue below.
  constexpr int kP4End = 3, kP4Mid = 4, kClawLeaf = 5, kC4 = 7, kPawStem = 8;
  constexpr int kP4MiddleEdge = 3;
  struct Step {
    bool edge;
    int target;
    Source source;
    int from;
  };
  // Each step's sum sees its target and, beyond it, only orbits solved before it or counted.
  constexpr std::array<Step, 24> kSteps = {{
      {false, 6, Source::kChoose, 3},                      // CLAW centre
      {false, 5, Source::kChooseAround, 3},                // CLAW leaves
      {true, 4, Source::kChooseAtEnds, 3},                 // CLAW edges
      {false, 22, Source::kChoose, 4},                     // X11 centre
      {false, 21, Source::kChooseAround, 4},               // X11 leaves
      {true, 17, Source::kChooseAtEnds, 4},                // X11 edges
      {false, 33, Source::kFiveCycles, -1},                // C5
      {false, 34, Source::kNeighbours, kC4},               // X16 pendant: next to a four-cycle
      {false, 26, Source::kNeighbours, kPawStem},          // X13 tail end: next to a paw's stem
      {false, 14, Source::kNeighbours, kP4End},            // P5 end
      {false, 15, Source::kOwnNeighbours, kP4End},         // P5 second
      {false, 16, Source::kPathMiddles, -1},               // P5 middle
      {false, 20, Source::kOwnNeighbours, kP4Mid},         // X10 centre
      {false, 19, Source::kOwnNeighbours, kClawLeaf},      // X10 long leg, middle
      {false, 17, Source::kNeighbours, kClawLeaf},         // X10 long leg, end
      {false, 18, Source::kNeighbours, kP4Mid},            // X10 short legs
      {true, 28, Source::kFiveCycles, -1},                 // C5
      {true, 29, Source::kEnds, kC4},                      // X16 pendant edge
      {true, 21, Source::kEnds, kPawStem},                 // X13 tail edge
      {true, 12, Source::kEnds, kP4End},                   // P5 end edges
      {true, 13, Source::kPathMiddles, -1},                // P5 middle edges
      {true, 14, Source::kEnds, kClawLeaf},                // X10 long leg, end edge
      {true, 15, Source::kEnds, kP4Mid},                   // X10 short legs
      {true, 16, Source::kEdgeNeighbours, kP4MiddleEdge},  // X10 long leg, centre edge
  }};
  if (std::string(cnames[kP4End]) != "P4_A [end]" || std::string(cnames[kP4Mid]) != "P4_B [mid]" ||
      std::string(cnames[kClawLeaf]) != "CLAW_A [outer]" || std::string(cnames[kC4]) != "C4_A" ||
      std::string(cnames[kPawStem]) != "FLOW_A [stem]" || ntype2gtype[6] != kStarFour ||
      ntype2gtype[22] != kStarFive || etype2gtype[4] != kStarFour || etype2gtype[17] != kStarFive ||
      etype_ntypes[kP4MiddleEdge] != NtypePair{kP4Mid, kP4Mid})
    throw std::logic_error("derived orbits: catalogue numbering changed");

  std::vector<Derivation> out;
  std::vector<bool> node_known(kNumNodeOrbits, true), edge_known(kNumEdgeOrbits, true);
  for (const Step& s : kSteps) (s.edge ? edge_known : node_known)[s.target] = false;
  // Every five-node orbit without credits must be derived, and only those.
  for (int j = 0; j < kNumNodeOrbits; ++j)
    if (kShapes[ntype2gtype[j]].nodes == 5 && (tables.node_credit[j] == 0) != !node_known[j])
      throw std::logic_error("derived orbits: node orbit " + std::to_string(j));
  for (int y = 0; y < kNumEdgeOrbits; ++y)
    if (kShapes[etype2gtype[y]].nodes == 5 && (tables.edge_credit[y] == 0) != !edge_known[y])
      throw std::logic_error("derived orbits: edge orbit " + std::to_string(y));
  for (const Step& s : kSteps) {
    Derivation d;
    d.edge = s.edge;
    d.target = s.target;
    d.source = s.source;
    d.from = s.from;
    d.internal = 0;
    if (s.source == Source::kOwnNeighbours) d.internal = inside_degree(s.from);
    if (s.source == Source::kEdgeNeighbours) d.internal = inside_degree(etype_ntypes[s.from].first);
    d.coef = coefficients(tables, s.edge, s.source, s.from);
    std::vector<bool>& known = s.edge ? edge_known : node_known;
    for (int j = 0; j < static_cast<int>(d.coef.size()); ++j)
      if (j != s.target && d.coef[j] != 0 && !known[j])
        throw std::logic_error("derived orbit " + std::to_string(s.target) + " needs " +
                               std::to_string(j));
    if (d.coef[s.target] == 0)
      throw std::logic_error("derived orbit " + std::to_string(s.target) + " not in its sum");
    known[s.target] = true;
    out.push_back(std::move(d));
  }
  return out;
}

namespace {

// Per node and per edge, the non-induced five-node cycles and the paths by their middle.
struct WalkSums {
  std::vector<std::uint64_t> node_cycles, node_middles;    // by node
  std::vector<std::uint64_t> edge_cycles;                  // by edge
  std::array<std::vector<std::uint64_t>, 2> edge_middles;  // by edge, from its lower / upper end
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
class WalkCounter {
 public:
  WalkCounter(const FastGraph& g, const std::vector<std::uint64_t>& tri_node, WalkSums& out)
      : g_(g),
        tri_(tri_node),
        out_(out),
        p2_(static_cast<std::size_t>(g.n), 0),
        r_(static_cast<std::size_t>(g.n), 0),
        mark_(static_cast<std::size_t>(g.n), -1) {}

  void root(NodeId u) {
    touched_.clear();
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a)
      for (const NodeId* b = g_.begin(*a); b != g_.end(*a); ++b)
        if (*b != u && p2_[*b]++ == 0) touched_.push_back(*b);
    for (NodeId b : touched_) fill_r(b);
    const std::uint64_t s = node_sums(u);
    if (!out_.edge_cycles.empty()) edge_sums(u, s);
    for (NodeId b : touched_) p2_[b] = 0;
  }

 private:
  void fill_r(NodeId b) {
    std::uint64_t sum = 0;
    for (const NodeId* c = g_.begin(b); c != g_.end(b); ++c) sum += p2_[*c];
    r_[b] = sum;
  }

  // Fills u's cycles and path middles; returns the sum over u's neighbours a of d_a - 1.
  std::uint64_t node_sums(NodeId u) {
    std::uint64_t w = 0, pairs = 0;
    for (NodeId b : touched_) {
      w += p2_[b] * r_[b];
      pairs += p2_[b] * (p2_[b] - 1) / 2;
    }
    std::uint64_t s = 0, sq = 0, ta = 0, ct = 0, cd = 0;
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId a = g_.neighbors[i];
      const std::uint64_t da = static_cast<std::uint64_t>(g_.degree(a));
      const std::uint64_t t = static_cast<std::uint64_t>(g_.triangles[g_.edge_of[i]]);
      s += da - 1;
      sq += (da - 1) * (da - 1);
      ta += t * da;
      ct += tri_[a] - t;
      cd += (da - 1) * t;
    }
    out_.node_cycles[u] = (w - 2 * ct - 2 * cd + 2 * tri_[u]) / 2;
    out_.node_middles[u] = (s * s - sq) / 2 - (ta - 3 * tri_[u]) - pairs;
    return s;
  }

  // Fills the cycles of u's edges to larger nodes and u's side of the path middles of its edges.
  void edge_sums(NodeId u, std::uint64_t s) {
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) {
      mark_[*a] = u;
      if (p2_[*a] == 0) fill_r(*a);  // not reached by the walks
    }
    for (std::int64_t i = g_.offsets[u]; i < g_.offsets[u + 1]; ++i) {
      const NodeId v = g_.neighbors[i];
      const std::uint32_t e = g_.edge_of[i];
      const std::uint64_t dv = static_cast<std::uint64_t>(g_.degree(v));
      const std::uint64_t t = static_cast<std::uint64_t>(g_.triangles[e]);
      std::uint64_t x = 0, tw = 0;
      for (const NodeId* c = g_.begin(v); c != g_.end(v); ++c) {
        if (*c == u) continue;
        x += r_[*c];
        if (mark_[*c] == u) tw += static_cast<std::uint64_t>(g_.degree(*c));
      }
      if (v > u) out_.edge_cycles[e] = x - 2 * (tri_[v] - t) - t * (dv - 1) - (tw - t) + t;
      const std::uint64_t a = (dv - 1) * (s - (dv - 1));
      const std::uint64_t b = tw + t * dv - 3 * t;
      const std::uint64_t c = r_[v] - (dv - 1);
      out_.edge_middles[u < v ? 0 : 1][e] = a - b - c;
    }
  }

  const FastGraph& g_;
  const std::vector<std::uint64_t>& tri_;
  WalkSums& out_;
  std::vector<std::uint64_t> p2_, r_;
  std::vector<NodeId> mark_;
  std::vector<NodeId> touched_;
};

// C(d, k) modulo 2^64, for k <= 4: the counts built from it are exact whenever they fit.
std::uint64_t choose(std::int64_t d, int k) {
  if (d < k) return 0;
  __extension__ using Wide = unsigned __int128;
  Wide product = 1;
  for (int i = 0; i < k; ++i) product *= static_cast<Wide>(d - i);
  for (int i = 2; i <= k; ++i) product /= static_cast<Wide>(i);
  return static_cast<std::uint64_t>(product);
}

// The target's count from its sum: the other orbits' shares are known counts, subtracted
// modulo 2^64 so that large intermediate sums cannot overflow.
Count solved(std::uint64_t sum, const std::vector<int>& coef, int target, const Count* have) {
  for (int j = 0; j < static_cast<int>(coef.size()); ++j)
    if (j != target && coef[j] != 0)
      sum -= static_cast<std::uint64_t>(coef[j]) * static_cast<std::uint64_t>(have[j]);
  const auto value = static_cast<Count>(sum);
  ORBTALLY_CHECK(value >= 0 && value % coef[target] == 0);
  return value / coef[target];
}

}  // namespace

void derive_orbits(const FastGraph& g, const PatternTables& tables, FastStore& store, int threads) {
  static const std::vector<Derivation> steps = build_derivations(tables);
  const bool edges = !store.ecount.empty();
  std::vector<std::uint64_t> tri_node(static_cast<std::size_t>(g.n), 0);
  for (NodeId v = 0; v < g.n; ++v) {
    std::uint64_t twice = 0;
    for (std::int64_t i = g.offsets[v]; i < g.offsets[v + 1]; ++i)
      twice += static_cast<std::uint64_t>(g.triangles[g.edge_of[i]]);
    tri_node[v] = twice / 2;
  }
  WalkSums sums;
  sums.node_cycles.assign(static_cast<std::size_t>(g.n), 0);
  sums.node_middles.assign(static_cast<std::size_t>(g.n), 0);
  if (edges) {
    sums.edge_cycles.assign(static_cast<std::size_t>(g.m), 0);
    for (auto& side : sums.edge_middles) side.assign(static_cast<std::size_t>(g.m), 0);
  }
  {
    std::vector<std::unique_ptr<WalkCounter>> counters;
    for (int id = 0; id < threads; ++id)
      counters.push_back(std::make_unique<WalkCounter>(g, tri_node, sums));
    for_each_root_chunk(
        g.n, threads, 16,
        [&](int id, NodeId begin, NodeId end) {
          for (NodeId u = begin; u < end; ++u) counters[id]->root(u);
        },
        [](NodeId) {});
  }

  for (const Derivation& d : steps) {
    if (d.edge) {
      if (!edges) continue;
      for (NodeId u = 0; u < g.n; ++u) {
        for (std::int64_t i = g.offsets[u]; i < g.offsets[u + 1]; ++i) {
          const NodeId v = g.neighbors[i];
          if (v < u) continue;
          const std::uint32_t e = g.edge_of[i];
          Count* row = store.ecount.data() + static_cast<std::size_t>(e) * kNumEdgeOrbits;
          std::uint64_t sum = 0;
          switch (d.source) {
            case Source::kChooseAtEnds:
              sum = choose(g.degree(u) - 1, d.from - 1) + choose(g.degree(v) - 1, d.from - 1);
              break;
            case Source::kEnds:
              sum = static_cast<std::uint64_t>(store.node(u, d.from)) +
                    static_cast<std::uint64_t>(store.node(v, d.from));
              break;
            case Source::kEdgeNeighbours:
              sum = static_cast<std::uint64_t>(row[d.from]) *
                    static_cast<std::uint64_t>(g.degree(u) + g.degree(v) - 2 * d.internal);
              break;
            case Source::kFiveCycles:
              sum = sums.edge_cycles[e];
              break;
            case Source::kPathMiddles:
              sum = sums.edge_middles[0][e] + sums.edge_middles[1][e];
              break;
            default:
              ORBTALLY_CHECK(false);
          }
          row[d.target] = solved(sum, d.coef, d.target, row);
        }
      }
      continue;
    }
    for (NodeId v = 0; v < g.n; ++v) {
      Count* row = store.ncount.data() + static_cast<std::size_t>(v) * kNumNodeOrbits;
      std::uint64_t sum = 0;
      switch (d.source) {
        case Source::kChoose:
          sum = choose(g.degree(v), d.from);
          break;
        case Source::kChooseAround:
          for (const NodeId* u = g.begin(v); u != g.end(v); ++u)
            sum += choose(g.degree(*u) - 1, d.from - 1);
          break;
        case Source::kNeighbours:
          for (const NodeId* a = g.begin(v); a != g.end(v); ++a)
            sum += static_cast<std::uint64_t>(store.node(*a, d.from));
          break;
        case Source::kOwnNeighbours:
          sum = static_cast<std::uint64_t>(row[d.from]) *
                static_cast<std::uint64_t>(g.degree(v) - d.internal);
          break;
        case Source::kFiveCycles:
          sum = sums.node_cycles[v];
          break;
        case Source::kPathMiddles:
          sum = sums.node_middles[v];
          break;
        default:
          ORBTALLY_CHECK(false);
      }
      row[d.target] = solved(sum, d.coef, d.target, row);
    }
  }
  // The totals of the graphlets all of whose orbits are derived: over the nodes of one orbit.
  std::vector<bool> derived(kNumNodeOrbits, false);
  for (const Derivation& d : steps)
    if (!d.edge) derived[d.target] = true;
  for (int gt = 0; gt < kNumGraphlets; ++gt) {
    bool all = true;
    for (int j = 0; j < kNumNodeOrbits; ++j) all = all && (ntype2gtype[j] != gt || derived[j]);
    if (!all) continue;
    const int j = first_ntype(gt);
    Count sum = 0;
    for (NodeId v = 0; v < g.n; ++v) sum += store.node(v, j);
    ORBTALLY_CHECK(sum % klcount[j] == 0);
    store.gcount[gt] = sum / klcount[j];
  }
}

}  // namespace orbtally
