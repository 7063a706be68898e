// Turning the credits of a node-and-edge store into counts, then deriving the orbits that the
// engine does not meet.
#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "catalogue/catalogue.h"
#include "counts/count_range.h"
#include "derive/derived_orbits.h"
#include "engine/fast_engine.h"
#include "parallel/parallel_ranges.h"

namespace orbtally {
namespace {

// Calls each(v) for every node of [first, last), in blocks on `threads` threads. Every block
// is done; when some throw, the exception of the first node in order that threw is rethrown,
// the one a single thread would have stopped at.
template <typename Each>
void for_each_node_in_order(NodeId first, NodeId last, int threads, Each each) {
  constexpr std::int64_t kBlock = 1024;
  std::mutex m;
  NodeId failed_at = last;
  std::exception_ptr failure;
  for_each_block(last - first, kBlock, threads, [&](std::int64_t begin, std::int64_t end) {
    for (auto v = static_cast<NodeId>(first + begin); v < first + end; ++v) {
      try {
        each(v);
      } catch (...) {
        std::lock_guard<std::mutex> lock(m);
        if (v < failed_at) {
          failed_at = v;
          failure = std::current_exception();
        }
        return;
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void settle(const FastGraph& g, const PatternTables& tables, FastStore& store, int threads,
            const SettleRange* part) {
  if (!store.credits) return;
  store.credits = false;
  const NodeId first = part ? part->first : 0, last = part ? part->last : g.n;
  if (part) part->share();
  constexpr int kFirstFiveGtype = graphlet::kP5, kFirstFiveNtype = node_orbit::kP5_A,
                kFirstFiveEtype = edge_orbit::kP5_AB;
  // Every five-node credit comes from an attached four-node set S and a node joined to S, so the
  // credits of a node (or of an edge) are at most the attached sets it lies in times the nodes
  // joined to one such set: four times the largest degree, and fewer than n.
  int largest = 0;
  for (NodeId v = 0; v < g.n; ++v) largest = std::max(largest, g.degree(v));
  const Wide joined = std::min<Wide>(Wide{4} * largest, g.n);
  std::vector<int> attached_orbits;
  for (int j = 0; j < kFirstFiveNtype; ++j)
    if (kShapes[ntype2gtype[j]].nodes == 4 && tables.attached[ntype2gtype[j]])
      attached_orbits.push_back(j);
  auto sets_at = [&](NodeId v) {
    Wide sets = 0;
    for (int j : attached_orbits) sets += store.node(v, j);
    return sets;
  };
  Wide all_sets = 0;
  for (int g4 = 0; g4 < kFirstFiveGtype; ++g4)
    if (kShapes[g4].nodes == 4 && tables.attached[g4]) all_sets += store.gcount[g4];
  Wide most_sets = 0;
  for (NodeId v = first; v < last; ++v) most_sets = std::max(most_sets, sets_at(v));
  if (part) most_sets = part->largest(most_sets);
  // Nodes and edges need their own caps only when the largest may pass 2^63 - 1.
  const bool close = most_sets * joined > kMaxCount;

  for (int g5 = kFirstFiveGtype; g5 < kNumGraphlets; ++g5) {
    if (tables.attached_subsets[g5] == 0) continue;  // derived
    store.gcount[g5] = settled(store.gcount[g5], tables.attached_subsets[g5], all_sets * joined,
                               {CountOverflow::Kind::kGraphlet, g5});
  }
  // Nodes by blocks on every thread; a count out of range is reported for the first node in
  // order that has one, as on one thread.
  for_each_node_in_order(first, last, threads, [&](NodeId v) {
    const Wide bound = close ? sets_at(v) * joined : 0;
    Count* row = store.node_row(v);
    for (int j = kFirstFiveNtype; j < kNumNodeOrbits; ++j) {
      if (tables.node_credit[j] == 0) continue;
      row[j] = settled(row[j], tables.node_credit[j], bound, {CountOverflow::Kind::kNode, j, v});
    }
  });
  if (!store.ecount.empty()) {
    for_each_node_in_order(first, last, threads, [&](NodeId u) {
      for (std::int64_t i = g.offsets[u]; i < g.offsets[u + 1]; ++i) {
        const NodeId x = g.neighbors[i];
        if (x < u) continue;
        const Wide bound = close ? std::min(sets_at(u), sets_at(x)) * joined : 0;
        Count* row = store.edge_row(g.edge_of[i]);
        for (int y = kFirstFiveEtype; y < kNumEdgeOrbits; ++y) {
          if (tables.edge_credit[y] == 0) continue;
          row[y] =
              settled(row[y], tables.edge_credit[y], bound, {CountOverflow::Kind::kEdge, y, u, x});
        }
      }
    });
  }
  derive_orbits(g, tables, store, threads, part);
}

}  // namespace orbtally
