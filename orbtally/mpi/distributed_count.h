// How the roots of the fast engine are shared out among several MPI processes. Every process
// holds the whole graph. The roots are cut into tasks (a hub's second members split over
// several), the tasks into chunks of decreasing estimated cost; rank 0 hands the chunks out one
// at a time to whichever process asks first, and inside a process the threads take the chunk's
// tasks one by one (partitioned.h counts them).
#pragma once

#include <mpi.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/fast_engine.h"
#include "engine/fast_store.h"

namespace orbtally::mpi {

// Seconds from `start` until now.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits until every process of `comm` has come here, sleeping between tests (from 50 us,
// doubling up to `longest`), so that the processes waiting leave the machine's cores to those
// still at work.
void await_sleeping(MPI_Comm comm, std::chrono::microseconds longest);

struct Task {
  NodeId root;
  // Share `share` of `shares` of the root's second members, in the walk's order (the walk roots
  // every set at its member of highest degree).
  std::int64_t share, shares;
};

// The tasks in root order with their estimated cost; the tasks of the roots of range r are
// range_begin[r] .. range_begin[r + 1] - 1.
struct Plan {
  std::vector<Task> tasks;
  std::vector<double> cost;
  std::vector<std::size_t> range_begin;
};

// Splits the roots of `g` into tasks for `workers` workers in all, in the ranges of roots
// `node_begin` (ranges + 1 first nodes, the last g.n; empty: one range of every root). A task's
// cost is estimated from degrees (the root's and its second members'). Every process must make
// the same plan: the chunks name its tasks by number.
Plan plan_tasks(const FastGraph& g, std::int64_t workers,
                const std::vector<NodeId>& node_begin = {});

// A run of consecutive tasks handed out at once: tasks begin..end-1.
struct Chunk {
  std::int64_t begin = 0, end = 0;
};

// On rank 0: which tasks each process counts next, as chunks cut when they are handed out. Each
// process takes the tasks of its own range of roots first, from its first root on (its adds fall
// mostly on its own counters and those of its neighbours); one whose range is done takes the
// last tasks of the range with the most cost left. Every chunk carries a quarter of the cost
// left in all shared among the processes, but no less than a small share of the whole, so that
// the first chunks are long and the last ones short wherever they are taken. Taken by several
// threads at once.
class ChunkSchedule {
 public:
  ChunkSchedule(const Plan& plan, int processes, std::int64_t workers);
  // The next chunk for process `r`; an empty one when none is left.
  Chunk take(int r);
  // The share of the tasks handed out so far, 0 to 1.
  double handed_out() const;

 private:
  const Plan& plan_;
  int processes_;
  double least_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::size_t> next_, end_;  // by range: its tasks next..end-1 are left
  std::vector<double> left_;             // by range: the cost of those tasks
  double total_left_ = 0;
  std::size_t tasks_out_ = 0;
};

// The seconds of the steps of a run on one process, beyond its phases (--timing).
struct StepTimes {
  double work = 0;      // the count: from the workers' start until the last of them is done
  double drain = 0;     // then until every add of the others has come and its own have gone
  double gather = 0;    // then the workers' counters added into the part, the totals summed
  double exchange = 0;  // the settling's exchanges with the other processes, their joins too
  double joins = 0;     // waiting at joins for the other processes to come, in every phase
};

struct Traffic {
  std::uint64_t bytes_sent = 0;  // what this process handed to MPI to send
  StepTimes times;
};

// On rank 0: answers one waiting request for a chunk (an empty message tagged `ask_tag`), if
// there is one, with the next chunk of the asking process from `schedule` (two numbers tagged
// `chunk_tag`), an empty one when none is left, counting the processes so told in `told_done`.
// Returns whether it answered.
bool serve_chunk_request(MPI_Comm comm, int ask_tag, int chunk_tag, ChunkSchedule& schedule,
                         int& told_done, Traffic& traffic);

}  // namespace orbtally::mpi
