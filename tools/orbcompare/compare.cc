/*
 * Turns raw graphlet and orbit counts into comparison figures, with no input or output of its own.
 * One route condenses a node matrix into sorted distributions, which are then merged orbit by
 * orbit and averaged into an agreement. Another ranks chosen columns, correlates them and measures
 * how far two such matrices lie apart. Node similarity instead rests on two tables derived from
 * the catalogue's shapes: the dependency counts and the weights computed from them. Both tables
 * are built on first use and kept, and they are the only state that outlives a call.
 */
#include "compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include "catalogue/catalogue.h"

namespace orbcompare {

double rgf_distance(const Count* a, const Count* b) {
  auto frequencies = [](const Count* n) {
    double total = 0;
    for (int i = 0; i < kGraphlets; ++i) total += static_cast<double>(n[i]);
    // The floor of 1 matters only when every count is zero: the log is then 0 and so is each term.
    const double log_total = std::log(std::max(total, 1.0));
    std::array<double, kGraphlets> f{};
    for (int i = 0; i < kGraphlets; ++i)
      f[i] = log_total - std::log(static_cast<double>(std::max<Count>(n[i], 1)));
    return f;
  };
  const auto fa = frequencies(a);
  const auto fb = frequencies(b);
  double d = 0;
  // Doubling all counts leaves the terms of occurring graphlets unchanged, but a zero count keeps
  // its floor of 1 while the total doubles, so its term moves by log 2.
  for (int i = 0; i < kGraphlets; ++i) d += std::fabs(fa[i] - fb[i]);
  return d;
}

std::array<Distribution, kOrbits> degree_distributions(const Count* nodes, std::size_t n) {
  std::array<Distribution, kOrbits> out;
  // One buffer serves every orbit, since clear() keeps its capacity.
  std::vector<Count> column(n);
  for (int j = 0; j < kOrbits; ++j) {
    column.clear();
    for (std::size_t v = 0; v < n; ++v) {
      const Count k = nodes[v * kOrbits + static_cast<std::size_t>(j)];
      // Dropping zeros here is what lets normalised() divide by k.
      if (k > 0) column.push_back(k);
    }
    std::sort(column.begin(), column.end());
    Distribution& d = out[static_cast<std::size_t>(j)];
    // Sorting has made equal counts adjacent, so each pass takes one run: 1, 1, 4 becomes (1, 2)
    // and (4, 1). The result is in increasing k, which the merge in orbit_agreement() needs.
    for (std::size_t i = 0; i < column.size();) {
      std::size_t e = i;
      while (e < column.size() && column[e] == column[i]) ++e;
      d.emplace_back(column[i], static_cast<Count>(e - i));
      i = e;
    }
  }
  return out;
}

namespace {

// The scaled distribution S(k) = d(k) / k normalised to sum 1, in the order of k.
std::vector<double> normalised(const Distribution& d) {
  std::vector<double> s;
  s.reserve(d.size());
  double total = 0;
  for (const auto& [k, nodes] : d) {
    s.push_back(static_cast<double>(nodes) / static_cast<double>(k));
    total += s.back();
  }
  // A non-empty distribution has k and node counts of at least 1, so total is above 0; an empty
  // one skips the loop. For (1, 2) and (4, 1) the values 2 and 0.25 become 0.889 and 0.111.
  for (double& x : s) x /= total;
  return s;
}

}  // namespace

double orbit_agreement(const Distribution& a, const Distribution& b) {
  if (a.empty() && b.empty()) return 1.0;
  const std::vector<double> na = normalised(a);
  const std::vector<double> nb = normalised(b);
  // Both lists are in increasing k: merge them.
  double sum = 0;
  std::size_t i = 0, j = 0;
  // A k found on one side only is compared with 0, and an exhausted list counts as having no
  // further k.
  while (i < a.size() || j < b.size()) {
    double diff;
    if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
      diff = na[i++];
    } else if (i == a.size() || b[j].first < a[i].first) {
      diff = nb[j++];
    } else {
      diff = na[i++] - nb[j++];
    }
    sum += diff * diff;
  }
  // The square root of 2 is the greatest distance: {(1, 5)} and {(2, 3)} both normalise to a
  // single 1 at different k, the sum is 2 and the agreement 0.
  return 1.0 - std::sqrt(sum) / std::sqrt(2.0);
}

Agreement gdd_agreement(const std::array<Distribution, kOrbits>& a,
                        const std::array<Distribution, kOrbits>& b) {
  Agreement r{};
  double sum = 0, log_sum = 0;
  // Remembers a zero agreement, whose logarithm is kept out of log_sum.
  bool zero = false;
  for (std::size_t j = 0; j < kOrbits; ++j) {
    // Rounding can leave a hair below 0 for two distributions at the greatest distance.
    const double aj = std::max(0.0, orbit_agreement(a[j], b[j]));
    r.orbit[j] = aj;
    sum += aj;
    if (aj <= 0)
      zero = true;
    else
      log_sum += std::log(aj);
  }
  r.arithmetic = sum / kOrbits;
  r.geometric = zero ? 0.0 : std::exp(log_sum / kOrbits);
  return r;
}

// Sorts indices rather than values, so the input stays as it is and the ranks come back in input
// order: 5, 1, 1 gives 3, 1.5, 1.5.
std::vector<double> average_ranks(const Count* values, std::size_t n, std::size_t stride) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return values[x * stride] < values[y * stride];
  });
  std::vector<double> rank(n);
  for (std::size_t i = 0; i < n;) {
    std::size_t e = i;
    while (e < n && values[order[e] * stride] == values[order[i] * stride]) ++e;
    // Positions i+1 .. e share their mean.
    const double mean = (static_cast<double>(i + 1) + static_cast<double>(e)) / 2.0;
    for (std::size_t t = i; t < e; ++t) rank[order[t]] = mean;
    i = e;
  }
  return rank;
}

std::vector<double> correlation_matrix(const Count* nodes, std::size_t n, const int* orbits,
                                       int m) {
  const std::size_t rows = n + 1;  // the nodes and the row of ones
  const std::size_t cols = static_cast<std::size_t>(m);
  std::vector<Count> column(rows);
  // Centred ranks of every column, and their norms.
  std::vector<std::vector<double>> centred(cols);
  std::vector<double> norm(cols);
  for (std::size_t c = 0; c < cols; ++c) {
    const std::size_t j = static_cast<std::size_t>(orbits[c]);
    for (std::size_t v = 0; v < n; ++v) column[v] = nodes[v * kOrbits + j];
    column[n] = 1;
    std::vector<double> r = average_ranks(column.data(), rows, 1);
    // Ties share the mean of their positions, which keeps the rank sum, so this mean holds with or
    // without ties.
    const double mean = (static_cast<double>(rows) + 1.0) / 2.0;
    double ss = 0;
    for (double& x : r) {
      x -= mean;
      ss += x * x;
    }
    centred[c] = std::move(r);
    norm[c] = std::sqrt(ss);
  }
  std::vector<double> out(cols * cols, 0.0);
  for (std::size_t c = 0; c < cols; ++c) {
    out[c * cols + c] = 1.0;
    for (std::size_t d = c + 1; d < cols; ++d) {
      double rho = 0;
      // A column of zeros still has spread thanks to the appended 1. A column of ones has none,
      // and its zero norm must not become a divisor.
      if (norm[c] > 0 && norm[d] > 0) {
        double dot = 0;
        for (std::size_t v = 0; v < rows; ++v) dot += centred[c][v] * centred[d][v];
        // Rounding can push the quotient slightly past 1 in size.
        rho = std::clamp(dot / (norm[c] * norm[d]), -1.0, 1.0);
      }
      out[c * cols + d] = out[d * cols + c] = rho;
    }
  }
  return out;
}

// Both matrices must have been built from the same orbits in the same order, as entries are
// matched by position alone.
double correlation_distance(const double* a, const double* b, int m) {
  double sum = 0;
  for (int i = 0; i < m; ++i)
    for (int j = i + 1; j < m; ++j) {
      const double d = a[i * m + j] - b[i * m + j];
      sum += d * d;
    }
  return std::sqrt(sum);
}

namespace {

// The output orbit (0 for an edge) of shape node `x` in the subgraph of shape `g` induced by
// the nodes `subset` (1-based shape nodes, x among them), which must be connected.
int orbit_in_subgraph(const orbtally::Shape& g, const std::vector<int>& subset, int x) {
  const int s = static_cast<int>(subset.size());
  if (s == 2) return 0;
  // Shape nodes are numbered from 1 to at most 5, so row and column 0 stay unused.
  bool adj[6][6] = {};
  for (int e = 0; e < g.num_edges; ++e)
    adj[g.edges[e].first][g.edges[e].second] = adj[g.edges[e].second][g.edges[e].first] = true;
  int edges = 0;
  for (int i = 0; i < s; ++i)
    for (int j = i + 1; j < s; ++j) edges += adj[subset[i]][subset[j]];
  const int xi = static_cast<int>(std::find(subset.begin(), subset.end(), x) - subset.begin());
  for (int h = 0; h < orbtally::kNumGraphlets; ++h) {
    const orbtally::Shape& target = orbtally::kShapes[h];
    // Comparing node and edge counts first spares the search through up to 120 permutations.
    if (target.nodes != s || target.num_edges != edges) continue;
    bool tadj[6][6] = {};
    for (int e = 0; e < target.num_edges; ++e)
      tadj[target.edges[e].first][target.edges[e].second] =
          tadj[target.edges[e].second][target.edges[e].first] = true;
    // Subset position i goes to target node image[i] + 1.
    std::vector<int> image(static_cast<std::size_t>(s));
    // The search must start from ascending order, because next_permutation() stops after the last
    // arrangement and would miss those before its start.
    std::iota(image.begin(), image.end(), 0);
    do {
      bool same = true;
      for (int i = 0; i < s && same; ++i)
        for (int j = i + 1; j < s && same; ++j)
          same = adj[subset[i]][subset[j]] == tadj[image[i] + 1][image[j] + 1];
      if (same) return orbtally::shape_node_ntype(h, image[xi] + 1) + 1;
    } while (std::next_permutation(image.begin(), image.end()));
  }
  return -1;  // not reached: every connected subgraph of 3 to 5 nodes is in the catalogue
}

bool connected(const orbtally::Shape& g, const std::vector<int>& subset) {
  // The list of reached nodes doubles as the work queue. It is walked by index because it grows
  // inside the loop. The subset must not be empty.
  std::vector<int> reached{subset[0]};
  for (std::size_t r = 0; r < reached.size(); ++r)
    for (int e = 0; e < g.num_edges; ++e) {
      int other = 0;
      if (g.edges[e].first == reached[r])
        other = g.edges[e].second;
      else if (g.edges[e].second == reached[r])
        other = g.edges[e].first;
      else
        continue;
      if (std::find(subset.begin(), subset.end(), other) != subset.end() &&
          std::find(reached.begin(), reached.end(), other) == reached.end())
        reached.push_back(other);
    }
  return reached.size() == subset.size();
}

std::array<int, kOrbits> count_dependencies() {
  std::array<int, kOrbits> o{};
  o[0] = 1;  // the degree: only the edge itself
  for (int j = 0; j < orbtally::kNumNodeOrbits; ++j) {
    const int g = orbtally::ntype2gtype[j];
    const orbtally::Shape& shape = orbtally::kShapes[g];
    // Any node with this ntype will do, as such nodes are interchangeable in the shape.
    int x = 1;
    while (orbtally::shape_node_ntype(g, x) != j) ++x;
    std::set<int> seen;
    for (int mask = 0; mask < (1 << shape.nodes); ++mask) {
      // Each bit stands for one shape node, and only subsets holding x count. For a triangle, the
      // two edges at x both give orbit 0 and the whole gives orbit 3, so the result is 2.
      if (!(mask & (1 << (x - 1)))) continue;
      std::vector<int> subset;
      for (int i = 0; i < shape.nodes; ++i)
        if (mask & (1 << i)) subset.push_back(i + 1);
      if (subset.size() < 2 || !connected(shape, subset)) continue;
      seen.insert(orbit_in_subgraph(shape, subset, x));
    }
    o[static_cast<std::size_t>(j + 1)] = static_cast<int>(seen.size());
  }
  return o;
}

}  // namespace

const std::array<int, kOrbits>& orbit_dependencies() {
  static const std::array<int, kOrbits> o = count_dependencies();
  return o;
}

const std::array<double, kOrbits>& orbit_weights() {
  // A node of a five-node shape lies in at most 15 subsets of two or more nodes, so no weight
  // falls below about 0.36. The degree, with one dependency, weighs 1.
  static const std::array<double, kOrbits> w = [] {
    std::array<double, kOrbits> out{};
    for (std::size_t i = 0; i < kOrbits; ++i)
      out[i] = 1.0 - std::log(static_cast<double>(orbit_dependencies()[i])) / std::log(73.0);
    return out;
  }();
  return w;
}

double signature_similarity(const Count* u, const Count* v) {
  const auto& w = orbit_weights();
  double distance = 0, weight = 0;
  for (std::size_t i = 0; i < kOrbits; ++i) {
    const double ui = static_cast<double>(u[i]), vi = static_cast<double>(v[i]);
    // Adding 2 keeps the divisor above the numerator and above 0, even for two zeros, so each term
    // stays below its weight. Counts 0 and 1 give log 2 / log 3, about 0.63 of the weight.
    distance +=
        w[i] * std::fabs(std::log(ui + 1) - std::log(vi + 1)) / std::log(std::max(ui, vi) + 2);
    weight += w[i];
  }
  return 1.0 - distance / weight;
}

}  // namespace orbcompare
