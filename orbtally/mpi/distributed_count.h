// How the roots of the fast engine are shared out among several MPI processes. Every process
// holds the whole graph. The roots are cut into tasks (a hub's second members split over
// several), the tasks into chunks of decreasing estimated cost; rank 0 hands the chunks out one
// at a time to whichever process asks first, and inside a process the threads take the chunk's
// tasks one by one (partitioned.h counts them).
#pragma once

#include <mpi.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/fast_engine.h"
#include "engine/fast_store.h"

namespace orbtally::mpi {

struct Task {
  NodeId root;
  std::int64_t lo, hi;  // the root's neighbours above it numbered lo..hi-1 as second members
};

// The tasks in root order, and the chunks they are handed out in: chunk c is tasks
// chunk_begin[c] .. chunk_begin[c + 1] - 1.
struct Plan {
  std::vector<Task> tasks;
  std::vector<std::size_t> chunk_begin;
  std::size_t chunks() const { return chunk_begin.size() - 1; }
};

// Splits the roots of `g` for `processes` processes of `threads` workers. A task's cost is
// estimated from degrees (the root's and its second members'); every chunk carries a quarter
// of the remaining cost shared among the processes, but no less than a small share of the
// whole, so that the first chunks are long and the last ones short.
Plan plan_tasks(const FastGraph& g, int processes, int threads);

struct Traffic {
  std::uint64_t bytes_sent = 0;  // what this process handed to MPI to send
};

// On rank 0: answers one waiting request for a chunk (an empty message tagged `ask_tag`), if
// there is one, with the next chunk number taken from `served`, or -1 (tagged `chunk_tag`) when
// none is left, counting the processes so told in `told_done`. Returns whether it answered.
bool serve_chunk_request(MPI_Comm comm, int ask_tag, int chunk_tag, const Plan& plan,
                         std::atomic<std::int64_t>& served, int& told_done, Traffic& traffic);

}  // namespace orbtally::mpi
