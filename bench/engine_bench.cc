// The counting phase of both engines on seeded synthetic graphs, without reading or writing:
// a sparse random graph with a few hubs, the shape that dominates real networks' cost.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/fast_tables.h"
#include "catalogue/five_node_tables.h"
#include "counts/count_store.h"
#include "engine/fast_engine.h"
#include "graph/graph_store.h"
#include "reference/walk.h"

namespace orbtally {
namespace {

// n nodes, about n * avg / 2 random edges, and `hubs` nodes joined to every tenth node.
GraphStore synthetic(NodeId n, double avg, int hubs, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::pair<NodeId, NodeId>> edges;
  const auto m = static_cast<std::int64_t>(n * avg / 2);
  for (std::int64_t i = 0; i < m; ++i)
    edges.emplace_back(static_cast<NodeId>(rng() % n), static_cast<NodeId>(rng() % n));
  for (int h = 0; h < hubs; ++h)
    for (NodeId v = h + 1; v < n; v += 10) edges.emplace_back(h, v);
  std::vector<std::string> names;
  for (NodeId v = 0; v < n; ++v) names.push_back(std::to_string(v));
  const auto declared = static_cast<std::int64_t>(edges.size());
  return GraphStore::build(std::move(names), declared, edges);
}

void fast(benchmark::State& state, PairKeep keep) {
  const GraphStore g = synthetic(static_cast<NodeId>(state.range(0)), 6, 3, 1);
  const FastGraph fg(g);
  const PatternTables t = build_pattern_tables();
  for (auto _ : state) {
    FastStore s(fg.n, fg.m, keep);
    count_roots(fg, t, 0, fg.n, s);
    benchmark::DoNotOptimize(s.gcount.data());
  }
  state.counters["edges"] = static_cast<double>(fg.m);
}

void walk(benchmark::State& state) {
  const GraphStore g = synthetic(static_cast<NodeId>(state.range(0)), 6, 3, 1);
  const PairTables tables = build_pair_tables();
  for (auto _ : state) {
    CountStore s(g.num_nodes());
    for (NodeId a = 0; a < g.num_nodes(); ++a) walk_root(g, tables, a, s);
    benchmark::DoNotOptimize(s.gcount.data());
  }
}

BENCHMARK_CAPTURE(fast, all_pairs, PairKeep::kAll)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fast, edges, PairKeep::kEdges)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fast, none, PairKeep::kNone)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(walk)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbtally

BENCHMARK_MAIN();
