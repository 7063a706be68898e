// How the roots of the fast engine are shared out among several MPI processes. Every process
// holds the whole graph. The roots are cut into tasks (a hub's second members split over
// several), the tasks into chunks of decreasing estimated cost; rank 0 hands the chunks out one
// at a time to whichever process asks first, and inside a process the threads take the chunk's
// tasks one by one (partitioned.h counts them).
#pragma once

#include <mpi.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/fast_engine.h"
#include "engine/fast_store.h"

namespace orbtally::mpi {

struct Task {
  NodeId root;
  std::int64_t lo, hi;  // the root's neighbours above it numbered lo..hi-1 as second members
};

// The tasks in root order, and the chunks they are handed out in: chunk c is tasks
// chunk_begin[c] .. chunk_begin[c + 1] - 1, of estimated cost chunk_cost[c]. The chunks of the
// roots of range r are range_begin[r] .. range_begin[r + 1] - 1.
struct Plan {
  std::vector<Task> tasks;
  std::vector<std::size_t> chunk_begin;
  std::vector<double> chunk_cost;
  std::vector<std::size_t> range_begin;
  std::size_t chunks() const { return chunk_begin.size() - 1; }
};

// Splits the roots of `g` for `processes` processes of `threads` workers, in the ranges of
// roots `node_begin` (ranges + 1 first nodes, the last g.n; empty: one range of every root).
// A task's cost is estimated from degrees (the root's and its second members'); in each range
// every chunk carries a quarter of the range's remaining cost (a quarter of each process's
// share of it when there is one range), but no more than a quarter of a process's share of the
// whole and no less than a small share of it, so that the first chunks are long and the last
// ones short.
Plan plan_tasks(const FastGraph& g, int processes, int threads,
                const std::vector<NodeId>& node_begin = {});

// On rank 0: which chunk each process counts next. Each process takes the chunks of its own
// range of roots first, in root order (its adds fall mostly on its own counters and those of
// its neighbours); one whose range is done takes the last chunk left of the range with the most
// cost left. Taken by several threads at once.
class ChunkSchedule {
 public:
  explicit ChunkSchedule(const Plan& plan);
  // The next chunk for process `r`, or -1 when none is left.
  std::int64_t take(int r);
  // The share of the tasks handed out so far, 0 to 1.
  double handed_out() const;

 private:
  const Plan& plan_;
  mutable std::mutex mutex_;
  std::vector<std::size_t> next_, end_;  // by range: its chunks next..end-1 are left
  std::vector<double> left_;             // by range: the cost of those chunks
  std::size_t tasks_out_ = 0;
};

struct Traffic {
  std::uint64_t bytes_sent = 0;  // what this process handed to MPI to send
};

// On rank 0: answers one waiting request for a chunk (an empty message tagged `ask_tag`), if
// there is one, with the next chunk of the asking process from `schedule`, or -1 (tagged
// `chunk_tag`) when none is left, counting the processes so told in `told_done`. Returns
// whether it answered.
bool serve_chunk_request(MPI_Comm comm, int ask_tag, int chunk_tag, ChunkSchedule& schedule,
                         int& told_done, Traffic& traffic);

}  // namespace orbtally::mpi
