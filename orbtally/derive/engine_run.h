// A graph counted by the node-and-edge engine from start to end, the same way for the command
// line and the library's counting call: the graph as the engine reads it, the pattern tables and
// the counters set up, every root counted on as many workers as the memory affords, and the
// derived orbits settled.
#pragma once

#include <cstdint>
#include <functional>

#include "catalogue/fast_tables.h"
#include "engine/fast_graph.h"
#include "engine/fast_store.h"
#include "graph/graph_store.h"

namespace orbtally {

struct EngineCounts {
  FastGraph fg;
  PatternTables patterns;
  FastStore store;  // counted and settled
};

// What the caller hears of a count as it goes; each may be left empty.
struct EngineHooks {
  // Roots finished so far, now and then.
  std::function<void(NodeId)> progress;
  // Once the graph is built, before its counters are taken: may stop the run by throwing when
  // they cannot be held.
  std::function<void(const FastGraph&, PairKeep)> before_counters;
  // The end of a stage: "prepare" once the counters are taken, "count" once every root is counted.
  std::function<void(const char*)> stage_done;
  // The progress is shown on a line of the standard error stream: a count too large to be
  // written ends that line before its message.
  bool progress_line = false;
};

// Counts `g` for the pairs of `keep` on up to `threads` workers. With every pair kept, the store
// holds the counters of the edges alone: the unjoined pairs are counted node by node afterwards.
// The unjoined-pair counters of the store may take `pair_limit_bytes`. A count that passes the
// range of a written count stops the run with a RunError naming its node or edge by label.
EngineCounts count_with_engine(const GraphStore& g, PairKeep keep, int threads,
                               std::uint64_t pair_limit_bytes, const EngineHooks& hooks);

}  // namespace orbtally
