/*
 * Adds each discovery to the graphlet, node and pair counters, leaving out the kinds of pair the
 * run does not keep.
 */
#include "counts/count_store.h"

namespace orbtally {

CountStore::CountStore(NodeId n, PairKeep keep)
    : ecount(n),
      necount(n),
      keep_edges_(keep != PairKeep::kNone),
      keep_non_edges_(keep == PairKeep::kAll) {
  for (auto& per_node : ncount) per_node.assign(static_cast<std::size_t>(n), 0);
}

void CountStore::record_discovery(int g, int k, const NodeId* v, const int* t, const PairOrbit* p) {
  gcount[g] += 1;
  for (int i = 0; i < k; ++i) ncount[t[i]][v[i]] += 1;
  int pair = 0;
  for (int i = 0; i < k; ++i) {
    for (int j = i + 1; j < k; ++j, ++pair) {
      // A skipped pair still advances `pair`, keeping p in step: for k = 3, p[2] belongs to
      // positions (1,2).
      if (!(p[pair].edge ? keep_edges_ : keep_non_edges_)) continue;
      auto& maps = p[pair].edge ? ecount : necount;
      maps[v[i]][v[j]][p[pair].orbit] += 1;
      maps[v[j]][v[i]][p[pair].orbit] += 1;
    }
  }
}

}  // namespace orbtally
