// Reads a graph in the LEDA native text format into the graph store:
//
//   LEDA.GRAPH            header (not checked)
//   string                node type  (not checked)
//   int                   edge type  (not checked)
//   -2                    optional negative numbers (a direction line), skipped
//   3                     node count n
//   |{x}|                 n node lines: the label between "|{" and "}|"
//   2                     edge count
//   1 2 0 |{}|            edge lines: source, target (1-based), reversal index, label
#pragma once

#include <cstdio>

#include "graph_store.h"

namespace orbtally {

inline constexpr std::size_t kMaxLabelLength = 100;

// Throws RunError with the message and status of the first malformed token, or of a read error.
GraphStore read_leda(std::FILE* in);

}  // namespace orbtally
