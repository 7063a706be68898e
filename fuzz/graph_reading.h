// What the fuzz targets of the two graph readers share: the properties of every graph store a
// reader returns, and one reading's outcome written out, so that two readings can be compared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "fuzz_check.h"
#include "graph/graph_store.h"

namespace fuzz {

// The properties of a graph store however it was read: neighbours in range, none the node
// itself or twice, adjacency that answers both ways for them (and, on small graphs, for them
// and the node itself only), degrees that add up to twice the edge count, no more edges than
// were declared. check_label(label) checks each node's label.
template <typename CheckLabel>
void check_store(const orbtally::GraphStore& g, CheckLabel check_label) {
  const orbtally::NodeId n = g.num_nodes();
  FUZZ_CHECK(n >= 0);
  FUZZ_CHECK(g.num_edges() <= g.declared_edges());
  std::int64_t degree_sum = 0;
  for (orbtally::NodeId v = 0; v < n; ++v) {
    check_label(g.name(v));
    FUZZ_CHECK(g.adjacent(v, v));
    std::vector<orbtally::NodeId> span(g.neighbors(v).begin(), g.neighbors(v).end());
    FUZZ_CHECK(static_cast<int>(span.size()) == g.degree(v));
    degree_sum += g.degree(v);
    for (orbtally::NodeId x : span) {
      FUZZ_CHECK(x >= 0 && x < n && x != v);
      FUZZ_CHECK(g.adjacent(v, x) && g.adjacent(x, v));
    }
    std::sort(span.begin(), span.end());
    FUZZ_CHECK(std::adjacent_find(span.begin(), span.end()) == span.end());
    // Checked in full on small graphs only, to keep every run fast.
    if (n > 256) continue;
    for (orbtally::NodeId x = 0; x < n; ++x)
      FUZZ_CHECK(g.adjacent(v, x) == (x == v || std::binary_search(span.begin(), span.end(), x)));
  }
  FUZZ_CHECK(degree_sum == 2 * g.num_edges());
}

// A graph read, written out: the declared edge count, `notes` (what else the reading said),
// then each node's label and its neighbour span in order.
inline std::string written_out(const orbtally::GraphStore& g, std::string_view notes = {}) {
  std::string text = "graph " + std::to_string(g.declared_edges()) + "\n";
  text += notes;
  for (orbtally::NodeId v = 0; v < g.num_nodes(); ++v) {
    text += g.name(v) + "\n";
    for (orbtally::NodeId x : g.neighbors(v)) text += " " + std::to_string(x);
    text += "\n";
  }
  return text;
}

// Reads `bytes` (at least one: an in-memory stream needs it) with read(in), which returns the
// outcome of a reading that succeeds, and returns that outcome, or "error " and the message of a
// RunError: status 1 and one line, starting with `message_start`.
template <typename Read>
std::string reading(std::string bytes, Read read, std::string_view message_start = {}) {
  std::FILE* in = fmemopen(bytes.data(), bytes.size(), "r");
  FUZZ_CHECK(in != nullptr);
  std::string outcome;
  try {
    outcome = read(in);
  } catch (const orbtally::RunError& e) {
    const std::string message = e.what();
    FUZZ_CHECK(e.status() == 1);
    FUZZ_CHECK(!message.empty() && message.back() == '\n');
    FUZZ_CHECK(message.find('\n') == message.size() - 1);
    FUZZ_CHECK(message.starts_with(message_start));
    outcome = "error " + message;
  }
  std::fclose(in);
  return outcome;
}

}  // namespace fuzz
