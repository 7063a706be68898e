// The orbtally library: counts the graphlets of 3, 4 and 5 nodes of an undirected network and
// the orbits that every node, every edge and every non-adjacent pair takes in them, with the
// same numbering and the same counts as the orbtally program.
//
//   orbtally::Network net = orbtally::Network::from_edges(4, {{0, 1}, {1, 2}, {2, 3}});
//   orbtally::Counts c = orbtally::count_graph(net);  // node and edge orbits
//   c.graphlets[2];       // instances of graphlet 3, the four-node path: 1
//   c.node_orbit(0, 4);   // node 0 is an end of it (node orbit 4, "P4_A [end]"): 1
//
// Numbering (`orbtally --list-orbits` prints it): graphlets 1..29 at index 0..28; node orbits
// 1..72 at columns 1..72 of a node's row, column 0 its degree; edge orbits 1..68 at columns
// 1..68 of an edge's row, column 0 always 1; non-edge orbits 69..117 at columns 0..48 of a
// non-adjacent pair's row.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orbtally/error.h"

namespace orbtally {

inline constexpr int kGraphletCount = 29;
inline constexpr int kNodeColumns = 73;     // degree, then node orbits 1..72
inline constexpr int kEdgeColumns = 69;     // 1, then edge orbits 1..68
inline constexpr int kNonEdgeColumns = 49;  // non-edge orbits 69..117

// Thrown by count_graph when the progress callback asked it to stop (status 130, as for an
// interrupted run of the program).
class Cancelled : public RunError {
 public:
  Cancelled() : RunError("Counting stopped.\n", 130) {}
};

class GraphStore;

// An undirected simple graph with node labels. Self-loops and repeated edges (in either
// direction) are dropped when it is built, and counted.
class Network {
 public:
  // Nodes 0..n-1; every edge end must lie in that range (else RunError, status 1). Labels are
  // the nodes' names in files; without them node i is labelled by its number i.
  static Network from_edges(std::int64_t n,
                            const std::vector<std::pair<std::int64_t, std::int64_t>>& edges,
                            std::vector<std::string> labels = {});
  // The same from a flat array of 2m node numbers (edge k joins ends[2k] and ends[2k+1]).
  static Network from_edge_array(std::int64_t n, const std::int64_t* ends, std::int64_t m,
                                 std::vector<std::string> labels = {});
  // A file as the program reads it: a LEDA native graph file, or an edge list of node names
  // (plain or gzip-compressed), nodes numbered in order of first appearance.
  static Network read_leda(const std::string& path);
  static Network read_edge_list(const std::string& path);

  Network(Network&&) noexcept;
  Network& operator=(Network&&) noexcept;
  ~Network();

  std::int64_t num_nodes() const;
  // Distinct edges kept.
  std::int64_t num_edges() const;
  // Edge lines given, self-loops and repeats included.
  std::int64_t declared_edges() const;
  const std::string& label(std::int64_t v) const;

  const GraphStore& store() const { return *store_; }

 private:
  explicit Network(std::unique_ptr<GraphStore> store);
  std::unique_ptr<GraphStore> store_;
};

enum class PairMode {
  kAll,    // node orbits, edge orbits and the orbits of every non-adjacent pair in a graphlet
  kEdges,  // node and edge orbits
  kNone,   // node orbits only
};

struct CountOptions {
  PairMode pairs = PairMode::kEdges;
  int threads = 0;  // 0: one per core
  // Bytes the counters of non-adjacent pairs and the workers' own state may take; 0: the
  // memory the machine has available. A count that would pass it stops with RunError.
  std::uint64_t memory_budget = 0;
  // Called from the calling thread now and then with the roots finished and their total;
  // returning false stops the count (count_graph then throws Cancelled).
  std::function<bool(std::int64_t finished, std::int64_t total)> progress;
};

struct Counts {
  std::int64_t n = 0;  // nodes
  std::int64_t m = 0;  // distinct edges
  std::array<std::int64_t, kGraphletCount> graphlets{};
  // n rows of kNodeColumns.
  std::vector<std::int64_t> node_orbits;
  // m rows of two node numbers, smaller first, ordered by smaller then larger end (the order of
  // the program's edge lines); filled in every mode.
  std::vector<std::int64_t> edges;
  // m rows of kEdgeColumns, in the order of `edges`; empty with PairMode::kNone. An edge whose
  // component has two nodes lies in no graphlet: its row is 1 and zeros (it has no line in the
  // program's files).
  std::vector<std::int64_t> edge_orbits;
  // With PairMode::kAll: every non-adjacent pair at distance 2 to 4, k rows of two node
  // numbers, smaller first, by smaller then larger end; and k rows of kNonEdgeColumns.
  std::vector<std::int64_t> nonedges;
  std::vector<std::int64_t> nonedge_orbits;

  std::int64_t node_orbit(std::int64_t v, int column) const {
    return node_orbits[static_cast<std::size_t>(v * kNodeColumns + column)];
  }
  std::int64_t edge_orbit(std::int64_t e, int column) const {
    return edge_orbits[static_cast<std::size_t>(e * kEdgeColumns + column)];
  }
};

// Counts every graphlet and orbit of `net`. The result is the same for every thread count.
// Throws RunError (memory that does not fit, a count beyond 64 bits) or Cancelled.
Counts count_graph(const Network& net, const CountOptions& options = {});

}  // namespace orbtally
