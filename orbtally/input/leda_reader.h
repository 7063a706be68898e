// Reads a graph in the LEDA native text format into the graph store:
//
//   LEDA.GRAPH            header (not checked)
//   string                node type  (not checked)
//   int                   edge type  (not checked)
//   -2                    optional negative numbers (a direction line), skipped
//   # Vertices            optional comment lines, before and after the counts
//   3                     node count n
//   |{x}|                 n node lines: the label between "|{" and "}|"
//   # Edges
//   2                     edge count
//   1 2 0 |{}|            edge lines: source, target (1-based), reversal index, label
//
// A comment line begins with '#' (after optional blanks); such lines are skipped where the node
// count, the first node line, the edge count or the first edge line is due, as libraries that
// write the format put them there.
#pragma once

#include <cstdio>
#include <string_view>

#include "graph/graph_store.h"

namespace orbtally {

inline constexpr std::size_t kMaxLabelLength = 100;

// The labels, the declared edge count and the edge lines of the LEDA text `text`, the edge
// section split over up to `threads` workers (the result is the same for every number).
// Throws RunError with the message and status of the first malformed token.
GraphText parse_leda(std::string_view text, int threads = 1);

// The whole stream read and built into a store (with adjacency). Throws RunError with the
// message and status of the first malformed token, or of a read error.
GraphStore read_leda(std::FILE* in);

}  // namespace orbtally
