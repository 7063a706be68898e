/*
 * Counts the connected induced subgraphs of 3, 4 and 5 nodes by visiting each node subset, as a
 * slow reference for tests, and makes the seeded graphs to count. On first use the shape tables
 * are turned into a lookup from adjacency pattern to graphlet, node orbits and pair orbits, and
 * their consistency is checked on the way. `brute_force` then builds each subset's pattern bit by
 * bit and hands it to a `Counter`, which adds up dense arrays and returns sparse maps for pairs.
 * The lookup and the loops must number the pairs alike, in the order of `pair_bit`. The random
 * graphs use raw mt19937 output, so a seed gives the same graph with each standard library.
 */
#include "brute_force.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>

namespace orbtally::oracle {
namespace {

constexpr int kMaxNodes = 5;
constexpr int kMaxPairs = kMaxNodes * (kMaxNodes - 1) / 2;

// Pairs of subset positions in colex order: (0,1), (0,2), (1,2), (0,3), (1,3), (2,3), (0,4),
// ... so the pattern of the first k-1 positions is the low bits of the pattern of k positions.
constexpr int pair_bit(int i, int j) {
  // The order of the arguments does not matter, but they must differ: (2,2) would give 3, the bit
  // of (0,3). For (3,1) the swap gives i = 1, j = 3 and the bit 3 * 2 / 2 + 1 = 4.
  if (i > j) std::swap(i, j);
  return j * (j - 1) / 2 + i;
}

// The class of one adjacency pattern of k labelled positions.
struct PatternClass {
  int gtype = -1;  // -1: the pattern is not connected
  std::array<int, kMaxNodes> ntype{};
  std::array<int, kMaxPairs> orbit{};  // etype or netype, by the pair's bit
};

using PairTable = std::array<std::array<int, kNumNodeOrbits>, kNumNodeOrbits>;

// The pair tables give the orbit of two ntypes in either order, or -1 where none is listed.
// `patterns[k]` is indexed by the pattern itself; the entries below k = 3 stay empty.
struct Lookup {
  PairTable etype;
  PairTable netype;
  std::array<std::vector<PatternClass>, kMaxNodes + 1> patterns;  // by k = 3..5
};

// Used for contradictions in the shape and orbit tables and for a bad `pair_orbit` call; bad graph
// arguments throw std::invalid_argument instead.
[[noreturn]] void fail(const std::string& what) { throw std::logic_error("oracle: " + what); }

// Inverts a list from orbit to ntype pair into a table from ntype pair to orbit. That works only
// if no two orbits share a pair, which is checked along with the range and that both ntypes belong
// to the orbit's own graphlet.
template <std::size_t N>
void fill_pair_table(PairTable& table, const char* kind, const std::array<NtypePair, N>& pairs,
                     const std::array<int, N>& owner) {
  for (auto& row : table) row.fill(-1);
  for (int y = 0; y < static_cast<int>(N); ++y) {
    const auto [t, u] = pairs[y];
    const std::string name = std::string(kind) + " " + std::to_string(y);
    // This must come before the next check, which uses t and u as indices.
    if (t < 0 || t >= kNumNodeOrbits || u < 0 || u >= kNumNodeOrbits)
      fail(name + " names an ntype out of range");
    if (ntype2gtype[t] != owner[y] || ntype2gtype[u] != owner[y])
      fail(name + " is formed by ntypes " + std::to_string(t) + ", " + std::to_string(u) +
           " of another graphlet");
    if (table[t][u] != -1)
      fail(name + " and " + kind + " " + std::to_string(table[t][u]) + " share the ntype pair " +
           std::to_string(t) + ", " + std::to_string(u));
    table[t][u] = y;
    table[u][t] = y;
  }
}

// Searches outward from position 0 with sets of positions kept as bits. With k = 3, pattern 3 has
// the pairs (0,1) and (0,2), so `seen` grows from 1 to 7 and the result is true; pattern 4 has
// just (1,2), so `seen` stays 1.
bool connected(int k, unsigned pattern) {
  unsigned seen = 1, frontier = 1;
  while (frontier != 0) {
    unsigned next = 0;
    for (int i = 0; i < k; ++i) {
      if (!((frontier >> i) & 1u)) continue;
      for (int j = 0; j < k; ++j)
        if (j != i && ((pattern >> pair_bit(i, j)) & 1u)) next |= 1u << j;
    }
    // Dropping positions already seen is what ends the loop on a pattern with cycles.
    frontier = next & ~seen;
    seen |= next;
  }
  return seen == (1u << k) - 1;
}

Lookup build_lookup() {
  Lookup l;
  fill_pair_table(l.etype, "etype", etype_ntypes, etype2gtype);
  fill_pair_table(l.netype, "netype", netype_ntypes, netype2gtype);

  // One entry for each pattern: 8, 64 and 1024 for k = 3, 4 and 5, all starting as not connected.
  for (int k = 3; k <= kMaxNodes; ++k) l.patterns[k].resize(std::size_t{1} << (k * (k - 1) / 2));

  // Place every shape on the positions in every order: sigma[i] is the position of shape node
  // i + 1. The first placement that lands on a pattern names it.
  for (int g = 0; g < kNumGraphlets; ++g) {
    const Shape& shape = kShapes[g];
    const int k = shape.nodes;
    if (k < 3 || k > kMaxNodes) fail(std::string("shape ") + shape.name + " has a bad size");
    std::array<int, kMaxNodes> sigma{};
    // next_permutation runs through all k! orders only when it starts from the sorted one.
    std::iota(sigma.begin(), sigma.begin() + k, 0);
    do {
      unsigned pattern = 0;
      for (int e = 0; e < shape.num_edges; ++e) {
        const auto [x, y] = shape.edges[e];
        // Shape nodes are numbered from 1. The check comes before `pair_bit`, which would give
        // equal ends the bit of some other pair.
        if (x < 1 || x > k || y < 1 || y > k || x == y)
          fail(std::string("shape ") + shape.name + " has a bad edge");
        pattern |= 1u << pair_bit(sigma[x - 1], sigma[y - 1]);
      }
      PatternClass& pc = l.patterns[k][pattern];
      // A symmetric shape reaches a pattern more than once, and later placements leave the entry
      // alone: the path of 3 nodes has 6 orders but just 3 patterns, each reached twice.
      if (pc.gtype == -1) {
        pc.gtype = g;
        for (int i = 0; i < k; ++i) pc.ntype[sigma[i]] = shape_node_ntype(g, i + 1);
      } else if (pc.gtype != g) {
        fail(std::string("shapes ") + kShapes[pc.gtype].name + " and " + shape.name +
             " are isomorphic");
      }
    } while (std::next_permutation(sigma.begin(), sigma.begin() + k));
  }

  for (int k = 3; k <= kMaxNodes; ++k) {
    for (unsigned pattern = 0; pattern < l.patterns[k].size(); ++pattern) {
      PatternClass& pc = l.patterns[k][pattern];
      // Checks both directions: a connected pattern without a shape would go uncounted, and a
      // disconnected shape would be counted wrongly.
      if (connected(k, pattern) != (pc.gtype != -1))
        fail("the " + std::to_string(k) + "-node adjacency pattern " + std::to_string(pattern) +
             (pc.gtype == -1 ? " is connected but matches no shape" : " is a disconnected shape"));
      if (pc.gtype == -1) continue;
      for (int j = 1; j < k; ++j) {
        for (int i = 0; i < j; ++i) {
          const int q = pair_bit(i, j);
          const bool joined = (pattern >> q) & 1u;
          const int y = (joined ? l.etype : l.netype)[pc.ntype[i]][pc.ntype[j]];
          if (y == -1)
            fail(std::string("no ") + (joined ? "etype" : "netype") + " for ntypes " +
                 std::to_string(pc.ntype[i]) + ", " + std::to_string(pc.ntype[j]) + " in " +
                 kShapes[pc.gtype].name);
          // With each pair's orbit stored under its bit, `Counter::add` needs neither the pair
          // tables nor a check for -1.
          pc.orbit[q] = y;
        }
      }
    }
  }
  return l;
}

// Built on the first call and kept until the program ends, so a `Counter` can hold a reference to
// it. If the tables are inconsistent the build throws, and the next call tries again.
const Lookup& lookup() {
  static const Lookup l = build_lookup();
  return l;
}

// Accumulates the counts of one run over dense per-pair arrays.
class Counter {
 public:
  // Memory grows with n * n times the number of pair orbits, so n must stay small. The cast comes
  // first so that the product is computed in std::size_t, not in NodeId.
  Counter(NodeId n, const Lookup& l)
      : n_(n),
        l_(l),
        ncount_(static_cast<std::size_t>(n)),
        e_(static_cast<std::size_t>(n) * n * kNumEdgeOrbits),
        ne_(static_cast<std::size_t>(n) * n * kNumNonEdgeOrbits) {}

  // One node subset v[0] < ... < v[k-1] with the adjacency pattern of its positions.
  void add(int k, const NodeId* v, unsigned pattern) {
    const PatternClass& pc = l_.patterns[k][pattern];
    // A disconnected subset adds nothing, not even for the edges inside it.
    if (pc.gtype == -1) return;
    ++gcount_[pc.gtype];
    for (int i = 0; i < k; ++i) ++ncount_[v[i]][pc.ntype[i]];
    for (int j = 1; j < k; ++j) {
      for (int i = 0; i < j; ++i) {
        const int q = pair_bit(i, j);
        // The nodes ascend, so v[i] < v[j] and the cell lies above the diagonal, the half that
        // `result` reads.
        const std::size_t cell = static_cast<std::size_t>(v[i]) * n_ + v[j];
        if ((pattern >> q) & 1u)
          ++e_[cell * kNumEdgeOrbits + pc.orbit[q]];
        else
          ++ne_[cell * kNumNonEdgeOrbits + pc.orbit[q]];
      }
    }
  }

  // Nodes keep their row even when it is zero, but a pair without counts gets no entry, so a
  // missing key means zeros throughout.
  BruteForceResult result() const {
    BruteForceResult r;
    r.n = n_;
    r.gcount = gcount_;
    r.ncount = ncount_;
    for (NodeId u = 0; u < n_; ++u) {
      for (NodeId x = u + 1; x < n_; ++x) {
        const std::size_t cell = static_cast<std::size_t>(u) * n_ + x;
        copy_if_touched(e_, cell, r.ecount, Edge{u, x});
        copy_if_touched(ne_, cell, r.necount, Edge{u, x});
      }
    }
    return r;
  }

 private:
  template <std::size_t W>
  static void copy_if_touched(const std::vector<Count>& from, std::size_t cell,
                              std::map<Edge, std::array<Count, W>>& to, Edge key) {
    const Count* first = from.data() + cell * W;
    // This must return before `to[key]`, which would create an entry.
    if (std::all_of(first, first + W, [](Count c) { return c == 0; })) return;
    std::copy(first, first + W, to[key].begin());
  }

  NodeId n_;
  const Lookup& l_;
  std::array<Count, kNumGraphlets> gcount_{};
  std::vector<std::array<Count, kNumNodeOrbits>> ncount_;
  std::vector<Count> e_;   // [u * n + x][etype], u < x
  std::vector<Count> ne_;  // [u * n + x][netype], u < x
};

// A random number below 2^32 compared with p scaled to the same range.
bool coin(std::mt19937& rng, double p) { return static_cast<double>(rng()) < p * 4294967296.0; }

// Uniform enough below `bound` for test graphs.
std::uint32_t below(std::mt19937& rng, std::uint32_t bound) { return rng() % bound; }

}  // namespace

// An edge may be given in either direction or repeatedly, since it just sets the same two cells to
// 1; self-loops and ends out of range are refused. The time grows with the fifth power of n.
BruteForceResult brute_force(NodeId n, const std::vector<Edge>& edges) {
  if (n < 0) throw std::invalid_argument("oracle: negative node count");
  const Lookup& l = lookup();
  const std::size_t un = static_cast<std::size_t>(n);
  std::vector<unsigned char> adj(un * un, 0);
  for (const auto& [u, x] : edges) {
    if (u < 0 || u >= n || x < 0 || x >= n)
      throw std::invalid_argument("oracle: edge end out of range");
    if (u == x) throw std::invalid_argument("oracle: self-loop");
    adj[static_cast<std::size_t>(u) * un + x] = 1;
    adj[static_cast<std::size_t>(x) * un + u] = 1;
  }
  const auto a = [&](NodeId u, NodeId x) -> unsigned {
    return adj[static_cast<std::size_t>(u) * un + x];
  };

  Counter counter(n, l);
  NodeId v[kMaxNodes];
  // Each index starts above the one before, so each subset comes up once, in ascending order as
  // `Counter::add` requires.
  for (v[0] = 0; v[0] < n; ++v[0]) {
    for (v[1] = v[0] + 1; v[1] < n; ++v[1]) {
      const unsigned p2 = a(v[0], v[1]);
      for (v[2] = v[1] + 1; v[2] < n; ++v[2]) {
        // The bits of a subset's first positions do not change when a node is added, so each level
        // keeps the pattern so far and adds the new node's pairs above it: bits 1-2 here, 3-5 for
        // the fourth node and 6-9 for the fifth.
        const unsigned p3 = p2 | a(v[0], v[2]) << 1 | a(v[1], v[2]) << 2;
        counter.add(3, v, p3);
        for (v[3] = v[2] + 1; v[3] < n; ++v[3]) {
          const unsigned p4 = p3 | a(v[0], v[3]) << 3 | a(v[1], v[3]) << 4 | a(v[2], v[3]) << 5;
          counter.add(4, v, p4);
          for (v[4] = v[3] + 1; v[4] < n; ++v[4]) {
            const unsigned p5 = p4 | a(v[0], v[4]) << 6 | a(v[1], v[4]) << 7 | a(v[2], v[4]) << 8 |
                                a(v[3], v[4]) << 9;
            counter.add(5, v, p5);
          }
        }
      }
    }
  }
  return counter.result();
}

int pair_orbit(bool joined, int t, int u) {
  if (t < 0 || t >= kNumNodeOrbits || u < 0 || u >= kNumNodeOrbits)
    fail("ntype out of range in pair_orbit");
  const int y = (joined ? lookup().etype : lookup().netype)[t][u];
  if (y == -1)
    fail(std::string("no ") + (joined ? "etype" : "netype") + " for ntypes " + std::to_string(t) +
         ", " + std::to_string(u));
  return y;
}

Graph shape_graph(int gtype) {
  // A negative gtype becomes a huge index in the cast, so `at` throws for it as it does for one
  // that is too large.
  const Shape& s = kShapes.at(static_cast<std::size_t>(gtype));
  Graph g{s.nodes, {}};
  for (int e = 0; e < s.num_edges; ++e)
    g.edges.emplace_back(s.edges[e].first - 1, s.edges[e].second - 1);
  return g;
}

// Draws once for each pair whatever p is, in a fixed order. With p = 1 each draw is below the
// limit, so the graph is complete.
Graph gnp(NodeId n, double p, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Graph g{n, {}};
  for (NodeId u = 0; u < n; ++u)
    for (NodeId x = u + 1; x < n; ++x)
      if (coin(rng, p)) g.edges.emplace_back(u, x);
  return g;
}

// Node 0 becomes the hub. The loop is a shuffle stopped after `degree` steps, so the chosen
// neighbours are distinct. Node 0 keeps the edges it had, so its final degree may exceed `degree`;
// normalizing removes those drawn again.
Graph with_hub(Graph g, NodeId degree, std::uint32_t seed) {
  if (degree > g.n - 1) throw std::invalid_argument("oracle: hub degree above n - 1");
  std::mt19937 rng(seed);
  std::vector<NodeId> others(static_cast<std::size_t>(std::max<NodeId>(g.n - 1, 0)));
  std::iota(others.begin(), others.end(), 1);
  for (NodeId i = 0; i < degree; ++i) {
    const std::size_t j = i + below(rng, static_cast<std::uint32_t>(others.size() - i));
    std::swap(others[static_cast<std::size_t>(i)], others[j]);
    g.edges.emplace_back(0, others[static_cast<std::size_t>(i)]);
  }
  return normalized(std::move(g));
}

// The core is the nodes 0 to core - 1. Their earlier edges stay, so the core ends up denser than p
// alone would make it.
Graph with_dense_core(Graph g, NodeId core, double p, std::uint32_t seed) {
  if (core > g.n) throw std::invalid_argument("oracle: core larger than the graph");
  std::mt19937 rng(seed);
  for (NodeId u = 0; u < core; ++u)
    for (NodeId x = u + 1; x < core; ++x)
      if (coin(rng, p)) g.edges.emplace_back(u, x);
  return normalized(std::move(g));
}

// The new nodes get the highest numbers: with n = 50, nodes = 3 and edges = 2, nodes 50 to 52 are
// isolated, the new edges are 53-54 and 55-56, and n becomes 57.
Graph with_isolated(Graph g, NodeId nodes, NodeId edges) {
  g.n += nodes;
  for (NodeId i = 0; i < edges; ++i) {
    g.edges.emplace_back(g.n, g.n + 1);
    g.n += 2;
  }
  return g;
}

Graph disjoint_union(const Graph& a, const Graph& b) {
  Graph g = a;
  g.n += b.n;
  for (const auto& [u, x] : b.edges) g.edges.emplace_back(u + a.n, x + a.n);
  return g;
}

// Renumbers the nodes, reorders the edges and turns some of them around, giving an isomorphic
// graph whose edges are no longer sorted or stored as u < x. The three steps share one generator,
// so changing their order changes the graph a seed gives.
Graph shuffled(Graph g, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<NodeId> label(static_cast<std::size_t>(g.n));
  std::iota(label.begin(), label.end(), 0);
  for (std::size_t i = label.size(); i > 1; --i)
    std::swap(label[i - 1], label[below(rng, static_cast<std::uint32_t>(i))]);
  for (std::size_t i = g.edges.size(); i > 1; --i)
    std::swap(g.edges[i - 1], g.edges[below(rng, static_cast<std::uint32_t>(i))]);
  for (auto& [u, x] : g.edges) {
    u = label[static_cast<std::size_t>(u)];
    x = label[static_cast<std::size_t>(x)];
    if (rng() & 1u) std::swap(u, x);
  }
  return g;
}

// The ends are put in order first so that an edge and its reverse become equal, and sorting brings
// equal edges together, which std::unique needs. Self-loops are kept.
Graph normalized(Graph g) {
  for (auto& [u, x] : g.edges)
    if (u > x) std::swap(u, x);
  std::sort(g.edges.begin(), g.edges.end());
  g.edges.erase(std::unique(g.edges.begin(), g.edges.end()), g.edges.end());
  return g;
}

}  // namespace orbtally::oracle
