/*
 * Runs a count as one fixed sequence: the graph and pattern tables, then the counters, then every
 * root, then settling, which turns the summed credits into counts and so must come last.
 */
#include "derive/engine_run.h"

#include <cstdio>
#include <utility>

#include "base/errors.h"
#include "counts/count_range.h"
#include "derive/derived_orbits.h"
#include "engine/parallel_count.h"

namespace orbtally {

EngineCounts count_with_engine(const GraphStore& g, PairKeep keep, int threads,
                               std::uint64_t pair_limit_bytes, const EngineHooks& hooks) {
  const PairKeep counted = keep == PairKeep::kAll ? PairKeep::kEdges : keep;
  FastGraph fg(g, true, threads);
  PatternTables patterns = build_pattern_tables();
  if (hooks.before_counters) hooks.before_counters(fg, counted);
  // Read before `fg` is moved from: the braces below are evaluated left to right, so the store is
  // built after the move.
  const std::int64_t m = fg.m;
  EngineCounts run{std::move(fg), std::move(patterns),
                   FastStore(g.num_nodes(), m, counted, pair_limit_bytes, threads)};
  if (hooks.stage_done) hooks.stage_done("prepare");
  const int workers = count_every_root(run.fg, run.patterns, run.store, threads, [&](NodeId a) {
    if (hooks.progress) hooks.progress(a);
  });
  // The copy of the graph numbered by degree served the counting alone.
  run.fg.by_degree.reset();
  if (hooks.stage_done) hooks.stage_done("count");
  try {
    settle(run.fg, run.patterns, run.store, workers);
  } catch (const CountOverflow& where) {
    if (hooks.progress_line) std::fputs("\n", stderr);
    // The overflow holds node numbers; the lookup in `g` turns them into the labels of the
    // message.
    throw RunError(overflow_message(where, [&g](NodeId v) { return g.name(v); }), 1);
  }
  return run;
}

}  // namespace orbtally
