/*
 * Chooses one of two subgraph walks and drives it root by root, either over one range in a single
 * call or through a counter that keeps its walk across many ranges and parts of roots.
 */
#include "engine/fast_engine.h"

#include "engine/grower.h"

namespace orbtally {
namespace {

// The node-and-edge counting needs the triangle counts; without them, or when every pair is
// kept, every set is met one by one.
std::unique_ptr<SubgraphWalk> make_walk(const FastGraph& g, const PatternTables& tables,
                                        FastStore& store) {
  if (store.keep != PairKeep::kAll && g.has_triangles)
    return make_node_edge_counting(g, tables, store);
  return make_full_recording(g, tables, store);
}

}  // namespace

// The kind of walk is settled here, once, from `store.keep` and `g.has_triangles`; later calls
// pass only roots, so changing either afterwards does not switch it.
RootCounter::RootCounter(const FastGraph& g, const PatternTables& tables, FastStore& store)
    : walk_(make_walk(g, tables, store)) {}

// Defaulted here because the header only declares SubgraphWalk, and unique_ptr needs the complete
// type to delete it.
RootCounter::~RootCounter() = default;

void RootCounter::count(NodeId first, NodeId last) {
  for (NodeId a = first; a < last; ++a) walk_->root(a);
}

void RootCounter::count_part(NodeId a, std::int64_t lo, std::int64_t hi) { walk_->root(a, lo, hi); }

std::int64_t RootCounter::second_members(NodeId a) const { return walk_->second_members(a); }

void RootCounter::count_share(NodeId a, std::int64_t share, std::int64_t shares) {
  walk_->root_share(a, share, shares);
}

void count_roots(const FastGraph& g, const PatternTables& tables, NodeId first, NodeId last,
                 FastStore& store, const std::function<void(NodeId)>& before_root) {
  const std::unique_ptr<SubgraphWalk> walk = make_walk(g, tables, store);
  for (NodeId a = first; a < last; ++a) {
    // An empty std::function throws when called, so the default argument must be tested first.
    if (before_root) before_root(a);
    walk->root(a);
  }
}

}  // namespace orbtally
