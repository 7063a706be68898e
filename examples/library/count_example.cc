// Counts the orbits of a small network through the orbtally library and prints what a caller
// reads: the graphlet totals, one node's orbit vector and one edge's.
#include <cstdio>

#include "orbtally/orbtally.h"

int main() {
  // A four-cycle 0-1-2-3 with the chord 0-2 (a diamond), and a pendant node 4 on node 3.
  const orbtally::Network net =
      orbtally::Network::from_edges(5, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {3, 4}});
  orbtally::CountOptions options;
  options.pairs = orbtally::PairMode::kAll;
  const orbtally::Counts c = orbtally::count_graph(net, options);

  for (int g = 0; g < orbtally::kGraphletCount; ++g)
    if (c.graphlets[g] != 0)
      std::printf("graphlet %d: %lld\n", g + 1, static_cast<long long>(c.graphlets[g]));
  std::printf("node 4, degree %lld:", static_cast<long long>(c.node_orbit(4, 0)));
  for (int j = 1; j < orbtally::kNodeColumns; ++j)
    if (c.node_orbit(4, j) != 0)
      std::printf(" orbit %d = %lld", j, static_cast<long long>(c.node_orbit(4, j)));
  std::printf("\nnon-adjacent pairs: %zu\n", c.nonedges.size() / 2);
  return 0;
}
