// The fast engine over several MPI processes with the node and edge counters split among them.
// Each process owns a contiguous range of nodes (ranges of about the same number of counters)
// and holds the node counters of its nodes and the edge counters of the edges whose smaller end
// they are. The roots are handed out as in distributed_count.h, each process's own range first;
// a worker adds into sixteen-bit counters of its own of the counted orbits of every node and
// edge (of its process's part only, and one set shared by the process's workers for the
// others', when those do not fit in memory), whose carries go into its process's counters or
// to their owners in messages of bounded size while the count goes on, and whose remainders
// follow at the end. Every process then settles its own nodes and edges,
// reading its neighbours' counts from the other processes (ghost rows), and writes its own
// lines of the per-node and per-edge files (and, with every pair, of the pair files) at their
// place.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "cli/options.h"
#include "distributed_count.h"
#include "engine/fast_engine.h"
#include "engine/fast_store.h"
#include "graph/graph_store.h"

namespace orbtally::mpi {

// The node range of every process, and the edges whose smaller end lies in it.
struct Parts {
  std::vector<NodeId> node_begin;        // processes + 1
  std::vector<std::int64_t> edge_begin;  // processes + 1
  int of_node(NodeId v) const;
  int of_edge(std::int64_t e) const;
};

// Ranges of consecutive nodes holding about the same number of counters each (72 per node, and
// 68 per edge it is the smaller end of unless `keep` is kNone).
Parts split_counters(const FastGraph& g, int processes, PairKeep keep);

// Counts every root of `g` on the processes of `comm`, `threads` workers each, into this
// process's part of the counters: returns the store of its range (FastStore::range) with the
// graphlet totals of the whole graph, not yet settled. A failure in any worker is rethrown; the
// caller must then stop the job.
FastStore count_partitioned(MPI_Comm comm, const FastGraph& g, const PatternTables& patterns,
                            const Parts& parts, PairKeep keep, int threads, Traffic& traffic,
                            const std::function<void(NodeId)>& progress);

// Settles this process's part (see settle in derive/derived_orbits.h), with the ghost rows and the
// sums over every part exchanged on `comm`.
void settle_partitioned(MPI_Comm comm, const FastGraph& g, const PatternTables& patterns,
                        const Parts& parts, FastStore& part, int threads, Traffic& traffic);

// Writes every result of the run as `orbtally` does, on `threads` workers per process. To
// files: rank 0 writes the totals, every process its own nodes' lines of ".ndump2" and its own
// edges' lines of ".ecounts" at their offsets, and with every pair the lines of the pairs whose
// smaller node it owns (counted node by node as they are written) in ".ecounts", ".necounts" and
// ".orbtallys"; each distribution is reduced from every process and written by one. To the
// standard output (output name "-"): rank 0 writes the totals and the node-orbit distributions
// reduced from every process. Returns the exit status, the same on every process; a file that
// could not be written whole is removed and the failure reported.
int write_partitioned(MPI_Comm comm, const GraphStore& g, const FastGraph& fg,
                      const PatternTables& patterns, const Parts& parts, const FastStore& part,
                      const Options& options, int threads, Traffic& traffic);

}  // namespace orbtally::mpi
