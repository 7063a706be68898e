// The standard graphlet measures for comparing networks and nodes, as plain functions over
// arrays of counts: relative graphlet frequency distance, graphlet degree distribution
// agreement, graphlet correlation matrices and their distance, and node signature similarity.
//
// Orbit numbers are those of the counter's output: 0 the degree, 1..72 the node orbits of the
// catalogue (its ntype plus one). A node's orbit vector is its 73 values in that order, as in
// one line of STEM.ndump2 after the label.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbcompare {

using Count = std::int64_t;

inline constexpr int kGraphlets = 29;  // graphlets 1..29 of the totals
inline constexpr int kOrbits = 73;     // orbit 0 (degree) and node orbits 1..72

// The eleven orbits of graphlets of up to four nodes that are not fixed by the others: all of
// them but the triangle (3) and the diamond and four-clique orbits (12, 13, 14).
inline constexpr std::array<int, 11> kOrbits11 = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11};

// Relative graphlet frequency distance between two sets of 29 graphlet totals:
// F_i = -log(N_i / T), T the sum of the totals, D = sum of |F_i(a) - F_i(b)|. A graphlet that
// does not occur (N_i = 0) is taken as occurring once, F_i = -log(1 / T), and a network without
// any graphlet has T taken as 1, so that D is finite and 0 for identical totals.
double rgf_distance(const Count* a, const Count* b);

// One orbit's graphlet degree distribution: (k, number of nodes touching the orbit exactly k
// times) for every k >= 1 that occurs, in increasing k.
using Distribution = std::vector<std::pair<Count, Count>>;

// The 73 distributions of a network from its node x orbit matrix (n rows of 73 values).
std::array<Distribution, kOrbits> degree_distributions(const Count* nodes, std::size_t n);

// Agreement of one orbit's distributions: scaled S(k) = d(k) / k, normalised to sum 1,
// D = sqrt(sum over k of the squared differences) / sqrt(2), A = 1 - D. An orbit absent from
// both networks agrees fully (1); absent from one, the other's normalised distribution is
// compared with zero.
double orbit_agreement(const Distribution& a, const Distribution& b);

struct Agreement {
  std::array<double, kOrbits> orbit;  // A_j per orbit
  double arithmetic;                  // mean of the 73 values
  double geometric;                   // their geometric mean (0 when one of them is 0)
};
Agreement gdd_agreement(const std::array<Distribution, kOrbits>& a,
                        const std::array<Distribution, kOrbits>& b);

// Average ranks (1-based, ties share the mean of their positions) of n values.
std::vector<double> average_ranks(const Count* values, std::size_t n, std::size_t stride);

// The graphlet correlation matrix over the given orbits (m of them): Spearman correlations
// between the orbit columns of the node x orbit matrix with one row of ones appended. A column
// whose values are all the same (no rank spread even with the row of ones) correlates 0 with
// every other column. Returns m x m values, row by row, 1 on the diagonal.
std::vector<double> correlation_matrix(const Count* nodes, std::size_t n, const int* orbits, int m);

// Euclidean distance between the upper triangles (diagonal excluded) of two m x m matrices.
double correlation_distance(const double* a, const double* b, int m);

// o_i for every orbit: the number of distinct orbits (orbit 0, the degree, and i itself
// included) that a node in orbit i of its graphlet takes in the connected induced subgraphs of
// two or more nodes of that graphlet that contain it: the orbits whose counts its count feeds.
// Worked out from the catalogue's shapes.
const std::array<int, kOrbits>& orbit_dependencies();

// The orbit weights w_i = 1 - log(o_i) / log(73).
const std::array<double, kOrbits>& orbit_weights();

// Signature similarity of two nodes' 73-value orbit vectors:
// D_i = w_i |log(u_i + 1) - log(v_i + 1)| / log(max(u_i, v_i) + 2), S = 1 - sum D_i / sum w_i.
double signature_similarity(const Count* u, const Count* v);

}  // namespace orbcompare
