// A list of node pairs whose pair results alone are written: two node labels a line, read by
// the rules of an edge list.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/fast_engine.h"
#include "graph/graph_store.h"
#include "pairs/pair_stream.h"

namespace orbtally {

// The pairs of the file at `path` as (smaller index, larger index), sorted, each once whatever
// its order or repeats in the file. A label shared by several nodes names the first of them.
// Throws RunError (status 1): a file that cannot be read, a line with one name, a label that
// is no node's ("Error: <path> line 7: unknown node "abc"\n"), a node paired with itself.
std::vector<std::pair<NodeId, NodeId>> read_pair_list(const GraphStore& g, const std::string& path);

// The selection that writes exactly these pairs (sorted, distinct), joined and unjoined apart.
PairSelection listed_pairs(const FastGraph& fg,
                           const std::vector<std::pair<NodeId, NodeId>>& pairs);

}  // namespace orbtally
