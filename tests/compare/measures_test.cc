// Each measure against a direct computation from its definition, on small hand-made counts.
// The expected values are worked out here with plain loops, sharing nothing with the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "compare.h"

namespace {

using orbcompare::Count;
constexpr int kOrbits = 73;

// A node x orbit matrix of `n` nodes with small random values, many of them equal (ties) and
// some orbits left empty.
std::vector<Count> random_nodes(std::size_t n, unsigned seed, Count top = 6) {
  std::mt19937 rng(seed);
  std::vector<Count> m(n * kOrbits);
  for (std::size_t v = 0; v < n; ++v)
    for (int j = 0; j < kOrbits; ++j)
      m[v * kOrbits + j] =
          (j % 9 == 8) ? 0 : static_cast<Count>(rng() % static_cast<unsigned>(top));
  return m;
}

TEST(RgfDistance, MatchesTheDefinitionWithZeroCountsTakenAsOne) {
  std::vector<Count> a(29), b(29);
  for (int i = 0; i < 29; ++i) {
    a[i] = (i * 7) % 5 == 0 ? 0 : 3 * i + 1;
    b[i] = i % 4 == 0 ? 0 : 100 - 2 * i;
  }
  double ta = 0, tb = 0;
  for (int i = 0; i < 29; ++i) ta += a[i], tb += b[i];
  double expected = 0;
  for (int i = 0; i < 29; ++i) {
    const double fa = -std::log((a[i] > 0 ? a[i] : 1) / ta);
    const double fb = -std::log((b[i] > 0 ? b[i] : 1) / tb);
    expected += std::fabs(fa - fb);
  }
  EXPECT_NEAR(orbcompare::rgf_distance(a.data(), b.data()), expected, 1e-12);
  EXPECT_DOUBLE_EQ(orbcompare::rgf_distance(b.data(), a.data()),
                   orbcompare::rgf_distance(a.data(), b.data()));
  EXPECT_EQ(orbcompare::rgf_distance(a.data(), a.data()), 0.0);
  std::vector<Count> none(29, 0);
  EXPECT_EQ(orbcompare::rgf_distance(none.data(), none.data()), 0.0);
  EXPECT_TRUE(std::isfinite(orbcompare::rgf_distance(none.data(), a.data())));
}

// The agreement of one orbit from the definition, over the columns of two node matrices.
double direct_agreement(const std::vector<Count>& g, const std::vector<Count>& h, int j) {
  auto scaled = [j](const std::vector<Count>& m) {
    std::map<Count, double> d;  // k -> number of nodes
    for (std::size_t v = 0; v < m.size() / kOrbits; ++v)
      if (m[v * kOrbits + j] >= 1) d[m[v * kOrbits + j]] += 1;
    double total = 0;
    for (auto& [k, x] : d) total += x / static_cast<double>(k);
    std::map<Count, double> n;
    for (auto& [k, x] : d) n[k] = x / static_cast<double>(k) / total;
    return n;
  };
  const auto ng = scaled(g), nh = scaled(h);
  if (ng.empty() && nh.empty()) return 1.0;
  double sum = 0;
  for (Count k = 1; k <= 1000; ++k) {
    const double x = ng.count(k) ? ng.at(k) : 0.0, y = nh.count(k) ? nh.at(k) : 0.0;
    sum += (x - y) * (x - y);
  }
  return 1.0 - std::sqrt(sum) / std::sqrt(2.0);
}

TEST(GddAgreement, MatchesTheDefinitionOrbitByOrbit) {
  const std::vector<Count> g = random_nodes(9, 1), h = random_nodes(13, 2, 9);
  const auto dg = orbcompare::degree_distributions(g.data(), 9);
  const auto dh = orbcompare::degree_distributions(h.data(), 13);
  const orbcompare::Agreement r = orbcompare::gdd_agreement(dg, dh);
  double mean = 0, log_mean = 0;
  for (int j = 0; j < kOrbits; ++j) {
    const double a = direct_agreement(g, h, j);
    EXPECT_NEAR(r.orbit[j], a, 1e-12) << "orbit " << j;
    mean += a / kOrbits;
    log_mean += std::log(a) / kOrbits;
  }
  EXPECT_NEAR(r.arithmetic, mean, 1e-12);
  EXPECT_NEAR(r.geometric, std::exp(log_mean), 1e-12);
  const orbcompare::Agreement back = orbcompare::gdd_agreement(dh, dg);
  EXPECT_DOUBLE_EQ(back.arithmetic, r.arithmetic);
  EXPECT_DOUBLE_EQ(back.geometric, r.geometric);
  const orbcompare::Agreement self = orbcompare::gdd_agreement(dg, dg);
  EXPECT_DOUBLE_EQ(self.arithmetic, 1.0);
  EXPECT_DOUBLE_EQ(self.geometric, 1.0);
}

TEST(GddAgreement, EmptyAndDisjointOrbits) {
  using D = orbcompare::Distribution;
  // Absent from both: full agreement.
  EXPECT_EQ(orbcompare::orbit_agreement(D{}, D{}), 1.0);
  // Absent from one: 1 - ||N|| / sqrt(2); N = (2/1, 2/2) / 3 = (2/3, 1/3).
  EXPECT_NEAR(orbcompare::orbit_agreement(D{{1, 2}, {2, 2}}, D{}),
              1.0 - std::sqrt(4.0 / 9 + 1.0 / 9) / std::sqrt(2.0), 1e-15);
  // Two single points at different k lie sqrt(2) apart: agreement 0, and so the geometric
  // mean over all orbits is 0.
  EXPECT_NEAR(orbcompare::orbit_agreement(D{{1, 5}}, D{{2, 5}}), 0.0, 1e-15);
  std::array<D, kOrbits> a, b;
  a[4] = D{{1, 5}};
  b[4] = D{{2, 5}};
  const orbcompare::Agreement r = orbcompare::gdd_agreement(a, b);
  EXPECT_EQ(r.geometric, 0.0);
  EXPECT_NEAR(r.arithmetic, 72.0 / 73.0, 1e-15);
  // The scaling divides by k: d(1) = 1, d(2) = 2 is the same shape as d(1) = 3, d(2) = 6.
  EXPECT_NEAR(orbcompare::orbit_agreement(D{{1, 1}, {2, 2}}, D{{1, 3}, {2, 6}}), 1.0, 1e-15);
}

// Spearman correlation of two columns from the definition: ranks by counting (ties take the
// mean of their positions), then the Pearson correlation of the ranks.
double direct_spearman(const std::vector<Count>& x, const std::vector<Count>& y) {
  const std::size_t n = x.size();
  auto ranks = [n](const std::vector<Count>& c) {
    std::vector<double> r(n);
    for (std::size_t i = 0; i < n; ++i) {
      double less = 0, equal = 0;
      for (std::size_t t = 0; t < n; ++t) {
        if (c[t] < c[i]) less += 1;
        if (c[t] == c[i]) equal += 1;
      }
      r[i] = less + (equal + 1) / 2;
    }
    return r;
  };
  const auto rx = ranks(x), ry = ranks(y);
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) mx += rx[i] / n, my += ry[i] / n;
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxy += (rx[i] - mx) * (ry[i] - my);
    sxx += (rx[i] - mx) * (rx[i] - mx);
    syy += (ry[i] - my) * (ry[i] - my);
  }
  if (sxx == 0 || syy == 0) return 0.0;
  return sxy / std::sqrt(sxx * syy);
}

std::vector<double> direct_gcm(const std::vector<Count>& m, const std::vector<int>& orbits) {
  const std::size_t n = m.size() / kOrbits, k = orbits.size();
  std::vector<double> out(k * k);
  for (std::size_t a = 0; a < k; ++a)
    for (std::size_t b = 0; b < k; ++b) {
      std::vector<Count> x, y;
      for (std::size_t v = 0; v < n; ++v) {
        x.push_back(m[v * kOrbits + orbits[a]]);
        y.push_back(m[v * kOrbits + orbits[b]]);
      }
      x.push_back(1);  // the appended row of ones
      y.push_back(1);
      out[a * k + b] = a == b ? 1.0 : direct_spearman(x, y);
    }
  return out;
}

TEST(GraphletCorrelation, MatrixAndDistanceMatchTheDefinition) {
  const std::vector<int> o11 = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11};
  ASSERT_TRUE(std::equal(o11.begin(), o11.end(), orbcompare::kOrbits11.begin()));
  std::vector<Count> g = random_nodes(12, 3), h = random_nodes(20, 4, 4);
  // One column of zeros (the row of ones gives it a spread) and one of ones only (none even
  // with that row: it correlates 0).
  for (std::size_t v = 0; v < 12; ++v) g[v * kOrbits + 4] = 0, g[v * kOrbits + 5] = 1;
  const auto mg = orbcompare::correlation_matrix(g.data(), 12, o11.data(), 11);
  const auto mh = orbcompare::correlation_matrix(h.data(), 20, o11.data(), 11);
  const auto eg = direct_gcm(g, o11), eh = direct_gcm(h, o11);
  for (std::size_t i = 0; i < eg.size(); ++i) {
    EXPECT_NEAR(mg[i], eg[i], 1e-12) << i;
    EXPECT_NEAR(mh[i], eh[i], 1e-12) << i;
  }
  EXPECT_EQ(mg[3 * 11 + 4], 0.0);  // orbits 4 and 5: the constant column
  double sum = 0;
  for (int a = 0; a < 11; ++a)
    for (int b = a + 1; b < 11; ++b)
      sum += (eg[a * 11 + b] - eh[a * 11 + b]) * (eg[a * 11 + b] - eh[a * 11 + b]);
  EXPECT_NEAR(orbcompare::correlation_distance(mg.data(), mh.data(), 11), std::sqrt(sum), 1e-12);
  EXPECT_DOUBLE_EQ(orbcompare::correlation_distance(mh.data(), mg.data(), 11),
                   orbcompare::correlation_distance(mg.data(), mh.data(), 11));
  EXPECT_EQ(orbcompare::correlation_distance(mg.data(), mg.data(), 11), 0.0);

  std::vector<int> all(kOrbits);
  for (int j = 0; j < kOrbits; ++j) all[j] = j;
  const auto m73 = orbcompare::correlation_matrix(h.data(), 20, all.data(), kOrbits);
  const auto e73 = direct_gcm(h, all);
  for (std::size_t i = 0; i < e73.size(); ++i) EXPECT_NEAR(m73[i], e73[i], 1e-12) << i;
}

TEST(GraphletCorrelation, HandWorkedRanks) {
  // Nodes (3, 4) and (2, 5) in orbits 0 and 1, and the row of ones: columns (3, 2, 1) and
  // (4, 5, 1), ranks (3, 2, 1) and (2, 3, 1), centred (1, 0, -1) and (0, 1, -1): rho = 1/2.
  // Nodes (3, 1) and (2, 2): columns (3, 2, 1) and (1, 2, 1), ranks (3, 2, 1) and
  // (1.5, 3, 1.5) with the tie, centred (1, 0, -1) and (-0.5, 1, -0.5): rho = 0.
  std::vector<Count> m(2 * kOrbits, 0);
  m[0] = 3, m[1] = 4, m[kOrbits] = 2, m[kOrbits + 1] = 5;
  const int orbits[2] = {0, 1};
  EXPECT_NEAR(orbcompare::correlation_matrix(m.data(), 2, orbits, 2)[1], 0.5, 1e-15);
  m[1] = 1, m[kOrbits + 1] = 2;
  EXPECT_NEAR(orbcompare::correlation_matrix(m.data(), 2, orbits, 2)[1], 0.0, 1e-15);
}

// o_i, the number of orbits a node of orbit i takes in the connected induced subgraphs (of two
// or more nodes) of its graphlet that contain it. Worked by hand for graphlets up to four nodes
// and for a few five-node ones, e.g. orbit 15 (end of P5): the edge 0, the end of P3 (1) and
// of P4 (4), and itself: 4; orbit 34 (C5): 0, both P3 orbits, both P4 orbits and itself: 6;
// orbit 72 (K5): 0, the triangle (3), K4 (14) and itself: 4.
constexpr int kDependencies[kOrbits] = {1, 2, 2, 2, 3, 4, 3, 3, 4, 3, 4, 4, 4, 4, 3,  //  0-14
                                        4, 6, 5, 4, 5, 6, 6, 4, 4, 5, 5, 8, 4, 6, 6,  // 15-29
                                        7, 5, 6, 6, 6, 5, 6, 7, 7, 5, 7, 7, 7, 6, 5,  // 30-44
                                        5, 6, 8, 8, 6, 6, 8, 6, 9, 6, 6, 4, 6, 6, 8,  // 45-59
                                        9, 6, 6, 8, 8, 6, 7, 7, 8, 5, 6, 6, 4};       // 60-72

TEST(SignatureSimilarity, DependenciesAndTheFormula) {
  const auto& o = orbcompare::orbit_dependencies();
  for (int i = 0; i < kOrbits; ++i) EXPECT_EQ(o[i], kDependencies[i]) << "orbit " << i;

  const std::vector<Count> m = random_nodes(2, 5, 40);
  const Count* u = m.data();
  const Count* v = m.data() + kOrbits;
  double distance = 0, weight = 0;
  for (int i = 0; i < kOrbits; ++i) {
    const double w = 1 - std::log(static_cast<double>(kDependencies[i])) / std::log(73.0);
    const double ui = static_cast<double>(u[i]), vi = static_cast<double>(v[i]);
    distance += w * std::fabs(std::log(ui + 1) - std::log(vi + 1)) / std::log(std::max(ui, vi) + 2);
    weight += w;
  }
  EXPECT_NEAR(orbcompare::signature_similarity(u, v), 1 - distance / weight, 1e-12);
  EXPECT_DOUBLE_EQ(orbcompare::signature_similarity(v, u), orbcompare::signature_similarity(u, v));
  EXPECT_EQ(orbcompare::signature_similarity(u, u), 1.0);
  // Orbit 0 weighs 1 (o = 1); a node with degree 1 and nothing else against an isolated one
  // differs only there: D_0 = log 2 / log 3.
  std::vector<Count> a(kOrbits, 0), b(kOrbits, 0);
  a[0] = 1;
  double total = 0;
  for (int i = 0; i < kOrbits; ++i)
    total += 1 - std::log(static_cast<double>(kDependencies[i])) / std::log(73.0);
  EXPECT_NEAR(orbcompare::signature_similarity(a.data(), b.data()),
              1 - (std::log(2.0) / std::log(3.0)) / total, 1e-12);
}

}  // namespace
