// The library's counting call: the graph in, every count out as flat arrays, through the same
// engine and the same steps as the orbtally program.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "derive/engine_run.h"
#include "engine/fast_engine.h"
#include "graph/graph_store.h"
#include "input/edge_list_reader.h"
#include "input/leda_reader.h"
#include "orbtally/orbtally.h"
#include "pairs/pair_stream.h"
#include "parallel/parallel.h"

namespace orbtally {
namespace {

// An empty list stands for "no labels given" and is filled with the node numbers, so n = 3 yields
// "0", "1", "2". A list that was given must have exactly n entries: 3 labels for 5 nodes throws.
std::vector<std::string> labels_or_numbers(std::int64_t n, std::vector<std::string> labels) {
  if (labels.empty()) {
    labels.reserve(static_cast<std::size_t>(n));
    for (std::int64_t v = 0; v < n; ++v) labels.push_back(std::to_string(v));
  }
  if (static_cast<std::int64_t>(labels.size()) != n)
    throw RunError(
        "Error: " + std::to_string(labels.size()) + " labels for " + std::to_string(n) + " nodes\n",
        1);
  return labels;
}

// Reads the file at `path` with `reader`, closing it however reading ends.
template <typename Reader>
GraphStore read_file(const std::string& path, Reader reader) {
  // unique_ptr calls fclose only on a non-null handle, so a failed open reaches the check below
  // with nothing to close. An exception from `reader` still closes the file.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!in) fail_system(path, errno);
  return reader(in.get());
}

}  // namespace

Network Network::read_leda(const std::string& path) {
  return Network(std::make_unique<GraphStore>(
      read_file(path, [](std::FILE* in) { return orbtally::read_leda(in); })));
}

Network Network::read_edge_list(const std::string& path) {
  return Network(std::make_unique<GraphStore>(
      read_file(path, [](std::FILE* in) { return orbtally::read_edge_list(in); })));
}

Network::Network(std::unique_ptr<GraphStore> store) : store_(std::move(store)) {}
// The moves and the destructor are defaulted here, where GraphStore is a complete type, as
// unique_ptr needs in order to delete it. A moved-from Network holds no store, so its accessors
// must not be called.
Network::Network(Network&&) noexcept = default;
Network& Network::operator=(Network&&) noexcept = default;
Network::~Network() = default;

// `ends` holds 2 * m values, edge k at positions 2k and 2k + 1. It is not read when m is 0.
Network Network::from_edge_array(std::int64_t n, const std::int64_t* ends, std::int64_t m,
                                 std::vector<std::string> labels) {
  // NodeId has 32 bits, so this bound is what makes the narrowing casts below lossless.
  if (n < 0 || n > std::numeric_limits<NodeId>::max())
    throw RunError("Error: the node count must lie between 0 and 2147483647\n", 1);
  if (m < 0) throw RunError("Error: the edge count must not be negative\n", 1);
  std::vector<std::pair<NodeId, NodeId>> lines;
  lines.reserve(static_cast<std::size_t>(m));
  for (std::int64_t k = 0; k < m; ++k) {
    const std::int64_t u = ends[2 * k], v = ends[2 * k + 1];
    // Both ends are checked as 64-bit values before the cast. Narrowed first, 4294967296 would
    // turn into node 0 and pass.
    if (u < 0 || v < 0 || u >= n || v >= n)
      throw RunError("Error: edge " + std::to_string(k) + " (" + std::to_string(u) + ", " +
                         std::to_string(v) + ") has an end outside the nodes 0.." +
                         std::to_string(n - 1) + "\n",
                     1);
    lines.emplace_back(static_cast<NodeId>(u), static_cast<NodeId>(v));
  }
  // Labels are checked only now, so a bad edge is reported before a wrong label count.
  return Network(std::make_unique<GraphStore>(
      GraphStore::build(labels_or_numbers(n, std::move(labels)), m, lines)));
}

// Flattens the pairs, (0, 1), (1, 2) becoming 0, 1, 1, 2, and leaves every check to
// from_edge_array.
Network Network::from_edges(std::int64_t n,
                            const std::vector<std::pair<std::int64_t, std::int64_t>>& edges,
                            std::vector<std::string> labels) {
  std::vector<std::int64_t> ends;
  ends.reserve(edges.size() * 2);
  for (const auto& [u, v] : edges) {
    ends.push_back(u);
    ends.push_back(v);
  }
  return from_edge_array(n, ends.data(), static_cast<std::int64_t>(edges.size()),
                         std::move(labels));
}

std::int64_t Network::num_nodes() const { return store_->num_nodes(); }
std::int64_t Network::num_edges() const { return store_->num_edges(); }
std::int64_t Network::declared_edges() const { return store_->declared_edges(); }
// v must be a valid node number; it is narrowed to NodeId without a range check.
const std::string& Network::label(std::int64_t v) const {
  return store_->name(static_cast<NodeId>(v));
}

// Runs the engine once, copies its counters into flat row-major arrays, and counts unjoined pairs
// only for PairMode::kAll. Cancelling throws, so no partial Counts is returned.
Counts count_graph(const Network& net, const CountOptions& options) {
  const GraphStore& g = net.store();
  const NodeId n = g.num_nodes();
  // Any mode other than kAll and kEdges becomes kNone, which leaves the edge-orbit and non-edge
  // arrays empty.
  const PairKeep keep = options.pairs == PairMode::kAll     ? PairKeep::kAll
                        : options.pairs == PairMode::kEdges ? PairKeep::kEdges
                                                            : PairKeep::kNone;
  // An unset callback never cancels; one that returns false ends the run through Cancelled.
  auto report = [&](std::int64_t finished) {
    if (options.progress && !options.progress(finished, n)) throw Cancelled();
  };

  // Node and edge orbits as a node-and-edge run counts them; the pairs of every node after.
  const std::uint64_t budget = options.memory_budget ? options.memory_budget : pair_memory_limit();
  // With every pair the pairs of the nodes take most of the time: progress reports their nodes,
  // and the node-and-edge count before only looks whether to stop.
  const bool all = keep == PairKeep::kAll;
  EngineHooks hooks;
  hooks.progress = [&](NodeId a) { report(all ? 0 : a); };
  const EngineCounts engine =
      count_with_engine(g, keep, thread_count(options.threads), budget, hooks);
  // These references point into `engine`, which must outlive the pair counting below.
  const FastGraph& fg = engine.fg;
  const PatternTables& patterns = engine.patterns;
  const FastStore& store = engine.store;
  report(all ? 0 : n);

  Counts c;
  c.n = n;
  c.m = fg.m;
  for (int k = 0; k < kNumGraphlets; ++k) c.graphlets[k] = store.gcount[k];
  c.node_orbits.resize(static_cast<std::size_t>(n) * kNodeColumns);
  for (NodeId v = 0; v < n; ++v) {
    std::int64_t* row = c.node_orbits.data() + static_cast<std::size_t>(v) * kNodeColumns;
    // The degree takes column 0, so ntype j sits in column j + 1: ntype 2 of node 5 is at 5 *
    // kNodeColumns + 3.
    row[0] = fg.degree(v);
    for (int j = 0; j < kNumNodeOrbits; ++j) row[1 + j] = store.node(v, j);
  }
  c.edges.resize(static_cast<std::size_t>(fg.m) * 2);
  if (keep != PairKeep::kNone) c.edge_orbits.resize(static_cast<std::size_t>(fg.m) * kEdgeColumns);
  for (NodeId u = 0; u < n; ++u) {
    for (std::int64_t i = fg.offsets[u]; i < fg.offsets[u + 1]; ++i) {
      const NodeId x = fg.neighbors[i];
      // An edge stands in the neighbour lists of both ends and is taken from the smaller one: 3-7
      // is written as (3, 7) when u is 3 and skipped when u is 7.
      if (x < u) continue;
      // Rows go by edge id, not scan order, so row e of `edges` and of `edge_orbits` describe the
      // same edge.
      const std::size_t e = fg.edge_of[i];
      c.edges[2 * e] = u;
      c.edges[2 * e + 1] = x;
      if (keep == PairKeep::kNone) continue;
      std::int64_t* row = c.edge_orbits.data() + e * kEdgeColumns;
      row[0] = 1;
      const Count* counts = store.edge(static_cast<std::uint32_t>(e));
      for (int k = 0; k < kNumEdgeOrbits; ++k) row[1 + k] = counts[k];
    }
  }
  if (keep == PairKeep::kAll) {
    // The unjoined pairs of each node, counted on the workers that fit in the budget (each
    // holds one row of 49 counters per node), gathered by node and joined in node order.
    const RootPairs::Method method = RootPairs::method_within(fg, budget);
    // At least 1, so the division below cannot be by zero.
    const std::uint64_t each = std::max<std::uint64_t>(1, RootPairs::bytes(fg, method));
    // With 1000 bytes left after the shared part and 300 per worker, 3 workers run, or fewer if
    // the thread count is lower. One runs even if it does not fit. The clamp needs thread_count to
    // return at least 1.
    const int workers = static_cast<int>(
        std::clamp<std::uint64_t>((budget - RootPairs::shared_bytes(fg, method)) / each, 1,
                                  static_cast<std::uint64_t>(thread_count(options.threads))));
    std::vector<std::unique_ptr<RootPairs>> counters;
    for (int id = 0; id < workers; ++id)
      counters.push_back(std::make_unique<RootPairs>(fg, patterns, method));
    struct NodePairs {
      std::vector<NodeId> partners;
      std::vector<Count> rows;
    };
    // Each node fills only its own slot, so the joined output does not depend on which worker
    // finishes first.
    std::vector<NodePairs> by_node(static_cast<std::size_t>(n));
    for_each_root_chunk(
        n, workers, 16,
        [&](int id, NodeId begin, NodeId end) {
          RootPairs& pairs = *counters[static_cast<std::size_t>(id)];
          for (NodeId u = begin; u < end; ++u) {
            // The counter is reused for the next node, so partners and rows are copied out before
            // count runs again. Row i of `out.rows` belongs to `out.partners[i]`.
            pairs.count(u);
            NodePairs& out = by_node[static_cast<std::size_t>(u)];
            out.partners = pairs.partners();
            out.rows.reserve(out.partners.size() * kNumNonEdgeOrbits);
            for (NodeId x : out.partners) {
              const Count* row = pairs.counts(x);
              out.rows.insert(out.rows.end(), row, row + kNumNonEdgeOrbits);
            }
          }
        },
        [&](NodeId finished) { report(finished); });
    // Frees the workers' counters before the joined arrays are reserved, which lowers the memory
    // peak.
    counters.clear();
    // k is the total number of pairs, so both reserves are exact: nodes with 2, 0 and 1 partners
    // give k = 3 and 6 ids in `nonedges`.
    std::size_t k = 0;
    for (const NodePairs& p : by_node) k += p.partners.size();
    c.nonedges.reserve(2 * k);
    c.nonedge_orbits.reserve(k * kNonEdgeColumns);
    for (NodeId u = 0; u < n; ++u) {
      NodePairs& p = by_node[static_cast<std::size_t>(u)];
      for (NodeId x : p.partners) {
        c.nonedges.push_back(u);
        c.nonedges.push_back(x);
      }
      // Unlike node and edge rows, these have no leading extra column: netype j is in column j.
      c.nonedge_orbits.insert(c.nonedge_orbits.end(), p.rows.begin(), p.rows.end());
      // Swapping with a temporary releases the node's memory as soon as it is joined; clear()
      // would keep the capacity.
      NodePairs().partners.swap(p.partners);
      std::vector<Count>().swap(p.rows);
    }
  }
  return c;
}

}  // namespace orbtally
