/*
 * Inverts the catalogue's lists of orbit node pairs into two square tables, so that a pair's orbit
 * can be looked up from its nodes' orbits in either order.
 */
#include "catalogue/five_node_tables.h"

namespace orbtally {
namespace {

using Table = std::array<std::array<int, kNumNodeOrbits>, kNumNodeOrbits>;

template <std::size_t N>
void fill(Table& table, const std::array<NtypePair, N>& orbit_ntypes, int first_five_node) {
  for (auto& row : table) row.fill(-1);
  // Orbits numbered below first_five_node are skipped, so pairs of the smaller graphlets keep -1.
  for (int y = first_five_node; y < static_cast<int>(N); ++y)
    table[orbit_ntypes[y].first][orbit_ntypes[y].second] = y;
  // Mirror over the live table, row by row.
  for (int j = 0; j < kNumNodeOrbits; ++j)
    for (int k = 0; k < kNumNodeOrbits; ++k)
      if (table[j][k] != -1) table[k][j] = table[j][k];
}

}  // namespace

PairTables build_pair_tables() {
  PairTables t;
  fill(t.ntypes2etype, etype_ntypes, kFirstFiveNodeEtype);
  fill(t.ntypes2netype, netype_ntypes, kFirstFiveNodeNetype);
  return t;
}

}  // namespace orbtally
