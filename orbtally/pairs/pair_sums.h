// The non-edge orbit counts of the unjoined pairs (u, x), x > u, of one node u at a time, solved
// from sums instead of meeting every five-node set (see pair_equations.h for the equations).
//
// Per root u: the common neighbours c2[x] of u and every x, the simple paths of four edges from
// u to every x (from c2 and two more passes over the ball), the pairs and edges among the common
// neighbours of a neighbour of one end and the other end, and the connected four-node sets
// holding u and a partner x. Such a set gives the four-node orbit of the pair (u, x) and adds
// into its sums the outside neighbours of the set's nodes and the outside common neighbours of
// its pairs (from the degrees, c2 and a table of the common neighbours of every pair of nodes).
// It is a path, a claw, a four-cycle, a paw or a diamond. The two trees, the most numerous, are
// never met: their sums are formed over every placing of the tree on u, x and two more nodes,
// by products over the common neighbours of u and x, the neighbours of u's neighbours and the
// tables (with the walks of three edges along every edge), and each set with a cycle, met one
// by one from a common neighbour of u and x, takes back what the trees placed on its nodes
// added. The densest five-node orbits, which no sum separates, are counted from the four-cycles,
// diamonds and paws: the nodes joined to exactly three or four of their nodes, by population
// counts of the adjacency rows.
//
// It holds the adjacency rows, the common-neighbour table and the table of edges among common
// neighbours of the whole graph (shared by every counter of the graph, about 6 n^2 bytes), so it
// is made only for graphs of at most `kMaxNodes` nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/types.h"
#include "catalogue/fast_tables.h"
#include "engine/fast_graph.h"

namespace orbtally {

class PairSolver {
 public:
  // Graphs it can take (its tables grow with the square of the node count), and those it is
  // chosen for by default: on sparser graphs (average degree below kMinAverageDegree) meeting
  // every five-node set costs less than the tables and the sums over the balls (one thread:
  // web-edu, average degree 4.3, 2.7 times as long; ca-GrQc, 5.5, 1.5 times; inf-power, 2.7, 3
  // times; inf-openflights, 10.7, half as long).
  static constexpr NodeId kMaxNodes = 8192;
  static constexpr std::int64_t kMinAverageDegree = 8;
  static bool fits(const FastGraph& g) { return g.n <= kMaxNodes; }
  static bool chosen(const FastGraph& g) { return fits(g) && 2 * g.m >= kMinAverageDegree * g.n; }

  PairSolver(const FastGraph& g, const PatternTables& tables);
  ~PairSolver();
  PairSolver(const PairSolver&) = delete;
  PairSolver& operator=(const PairSolver&) = delete;

  // Pairs farther apart than this (2, 3 or 4) are left out.
  void set_max_distance(int d);
  // Counts the pairs of u (the whole node when lo < 0); with lo >= 0 and hi, only the four-node
  // sets with a cycle met from u's neighbours lo..hi-1 (and the sums over u's ball, the trees'
  // among them, with the part that holds neighbour 0). Such a part reports its share of the counts
  // times a fixed scale (its sums do not give whole counts); once the other parts are added to one,
  // it reports the counts.
  void count(NodeId u, std::int64_t lo, std::int64_t hi);
  void add(const std::vector<NodeId>& partners, const std::vector<Count>& rows);
  const std::vector<NodeId>& partners();
  const Count* counts(NodeId x);
  // The population counts of the densest orbits, by the widest instructions the processor has:
  // without them, by the processor's bit count one word at a time, four words (AVX2) or eight
  // (AVX-512, which also solves eight orbits of a partner at a time). `count_both` gives the bits
  // set in both `a` and `b` in words from..to-1 with `kind` (plain when the processor lacks it),
  // and `set_widest` bounds the kind of the counters made after it, for checking the kinds
  // against each other.
  enum class BitCount { kPlain, kWords, kFour, kEight };
  static bool has(BitCount kind);
  static void set_widest(BitCount kind);
  static Count count_both(BitCount kind, const std::uint64_t* a, const std::uint64_t* b,
                          std::int64_t from, std::int64_t to);
  // Bytes of one counter, besides the shared tables.
  static std::uint64_t bytes(const FastGraph& g);
  // The tables that every counter of the graph shares, made now on `threads` threads: counters
  // made while the handle is held take them instead of making them on one thread.
  static std::shared_ptr<const void> share_tables(const FastGraph& g, int threads);
  // Bytes of the tables that every counter of the graph shares (made once).
  static std::uint64_t shared_bytes(const FastGraph& g);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbtally
