// Reads a graph given as a plain edge list into the graph store:
//
//   # a comment           lines whose first non-blank character is # or % are skipped,
//   % another one         and so are empty lines and lines of white space only
//   alice bob             an edge line: two node names separated by blanks or tabs
//   bob   carol  0.5 x    further columns are ignored
//
// Lines end in "\n" or "\r\n"; the input may be gzip-compressed (recognised by its first two
// bytes). Node names are kept whole as labels, and nodes are numbered in order of first
// appearance, so a LEDA file that lists the names in that order and the same edge lines gives
// the same graph store. Self-loops and repeated edges are dropped; every edge line counts
// toward the declared edge count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "graph/graph_store.h"

namespace orbtally {

// Text that each worker of a plain edge list of decimal names takes at least.
inline constexpr std::size_t kMinTextPerWorker = std::size_t{1} << 23;

// The labels and edge lines of the whole of `in` (its edge count: the number of edge lines),
// parsed on up to `threads` workers, each taking at least `min_text_per_worker` bytes of an edge
// list of decimal names; the result is the same for every number. Throws RunError as
// read_edge_list does.
GraphText parse_edge_list(std::FILE* in, int threads = 1,
                          std::size_t min_text_per_worker = kMinTextPerWorker);

// Writes "Dropped <n> self-loops and <m> repeated edges.\n".
void write_drop_summary(std::FILE* out, const BuildStats& dropped);

// Reads the whole of `in`. When `summary` is given, writes to it the line
// "Dropped <n> self-loops and <m> repeated edges.\n". Throws RunError (status 1) for a line with
// fewer than two names ("Error: line <k>: expected two node names\n", lines counted from 1 over
// every line of the input), damaged or truncated gzip data, or a read error.
GraphStore read_edge_list(std::FILE* in, std::FILE* summary = nullptr);

// Calls `pair(line number, first name, second name)` for every line of `in` that names two
// nodes, by the rules of an edge list (comments, blank lines, "\r\n", a byte-order mark, gzip;
// further columns ignored). Throws RunError (status 1) for a line with one name ("Error: <what>
// line <k>: expected two node names\n") and for damaged or truncated gzip data.
void read_name_pairs(
    std::FILE* in, const std::string& what,
    const std::function<void(std::int64_t, std::string_view, std::string_view)>& pair);

}  // namespace orbtally
