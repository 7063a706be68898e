/*
 * Cuts the counting work into costed tasks and deals them out to MPI processes on request.
 * plan_tasks lays the tasks out in root order, ChunkSchedule keeps for each range the window of
 * tasks not yet given out, and serve_chunk_request turns a waiting request into a take and a
 * reply. A window shrinks from both ends under one mutex, so no task goes out twice.
 */
#include "distributed_count.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/parallel_count.h"

namespace orbtally::mpi {

void await_sleeping(MPI_Comm comm, std::chrono::microseconds longest) {
  MPI_Request request;
  MPI_Ibarrier(comm, &request);
  auto pause = std::chrono::microseconds(50);
  for (int done = 0;;) {
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) return;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, longest);
  }
}

Plan plan_tasks(const FastGraph& g, std::int64_t workers, const std::vector<NodeId>& node_begin) {
  Plan plan;
  std::vector<double> cost;
  // The second members of a root: its neighbours of lower degree, as the walk ranks them.
  const FastGraph& ranked = g.by_degree ? *g.by_degree : g;
  for (NodeId a = 0; a < g.n; ++a) {
    const NodeId r = g.by_degree ? g.rank_of_node[a] : a;
    // Needs each neighbour list in ascending order: the second members are the neighbours numbered
    // above r.
    const NodeId* seconds = std::upper_bound(ranked.begin(r), ranked.end(r), r);
    const std::int64_t count = ranked.end(r) - seconds;
    // A root with no second members still gets one task, and with 4 workers no root gets more than
    // 128.
    const std::int64_t shares = std::clamp<std::int64_t>(count / kPieceSize, 1, workers * 32);
    for (std::int64_t share = 0; share < shares; ++share) {
      // The candidates of the first two members: both their neighbourhoods.
      double c = 1;
      // Neighbouring shares meet without gap or overlap: 10 second members in 3 shares split as
      // 0-2, 3-5 and 6-9.
      for (std::int64_t i = share * count / shares; i < (share + 1) * count / shares; ++i) {
        const double both = ranked.degree(r) + ranked.degree(seconds[i]);
        c += both * both;
      }
      plan.tasks.push_back({a, share, shares});
      cost.push_back(c);
    }
  }
  plan.cost = std::move(cost);
  // An empty node_begin still makes one pass, for one range up to g.n. t runs on from range to
  // range, which relies on the tasks being in root order.
  for (std::size_t r = 0, t = 0; r + 1 < std::max<std::size_t>(node_begin.size(), 2); ++r) {
    plan.range_begin.push_back(t);
    const NodeId end = node_begin.empty() ? g.n : node_begin[r + 1];
    while (t < plan.tasks.size() && plan.tasks[t].root < end) ++t;
  }
  plan.range_begin.push_back(plan.tasks.size());
  return plan;
}

// Keeps a reference to the plan, which must outlive the schedule.
ChunkSchedule::ChunkSchedule(const Plan& plan, int processes, std::int64_t workers)
    : plan_(plan), processes_(processes) {
  for (std::size_t r = 0; r + 1 < plan.range_begin.size(); ++r) {
    next_.push_back(plan.range_begin[r]);
    end_.push_back(plan.range_begin[r + 1]);
    double cost = 0;
    for (std::size_t t = next_.back(); t < end_.back(); ++t) cost += plan.cost[t];
    left_.push_back(cost);
    total_left_ += cost;
  }
  least_ = total_left_ / (256.0 * static_cast<double>(workers));
}

Chunk ChunkSchedule::take(int r) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With one range of every root, every process takes from it.
  std::size_t from = end_.size() == 1 ? 0 : static_cast<std::size_t>(r);
  const bool own = next_[from] < end_[from];
  if (!own) {
    from = end_.size();
    // from == end_.size() stands for none found yet, and is tested first so that left_ is not read
    // past its end.
    for (std::size_t q = 0; q < end_.size(); ++q)
      if (next_[q] < end_[q] && (from == end_.size() || left_[q] > left_[from])) from = q;
    if (from == end_.size()) return {};
  }
  // With 2 processes and a cost of 800 left the target is 100, unless least_ is larger.
  const double target = std::max(total_left_ / (4.0 * processes_), least_);
  double taken = 0;
  Chunk c;
  if (own) {
    // From the front of the process's own range.
    std::size_t t = next_[from];
    // The first task is taken whatever its cost, so the chunk is not empty here. As every planned
    // cost is at least 1, taken is 0 only before that task.
    while (t < end_[from] && (taken == 0 || taken + plan_.cost[t] <= target))
      taken += plan_.cost[t++];
    c = {static_cast<std::int64_t>(next_[from]), static_cast<std::int64_t>(t)};
    next_[from] = t;
  } else {
    // From the back of another's.
    std::size_t t = end_[from];
    while (t > next_[from] && (taken == 0 || taken + plan_.cost[t - 1] <= target))
      taken += plan_.cost[--t];
    c = {static_cast<std::int64_t>(t), static_cast<std::int64_t>(end_[from])};
    end_[from] = t;
  }
  left_[from] -= taken;
  total_left_ -= taken;
  tasks_out_ += static_cast<std::size_t>(c.end - c.begin);
  return c;
}

double ChunkSchedule::handed_out() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plan_.tasks.empty()
             ? 1.0
             : static_cast<double>(tasks_out_) / static_cast<double>(plan_.tasks.size());
}

bool serve_chunk_request(MPI_Comm comm, int ask_tag, int chunk_tag, ChunkSchedule& schedule,
                         int& told_done, Traffic& traffic) {
  int asked = 0;
  MPI_Status status;
  MPI_Iprobe(MPI_ANY_SOURCE, ask_tag, comm, &asked, &status);
  if (!asked) return false;
  MPI_Recv(nullptr, 0, MPI_BYTE, status.MPI_SOURCE, ask_tag, comm, MPI_STATUS_IGNORE);
  const Chunk c = schedule.take(status.MPI_SOURCE);
  // Counts empty replies, so it equals the number of finished processes only if each stops asking
  // after its first one.
  if (c.begin == c.end) ++told_done;
  const std::int64_t message[2] = {c.begin, c.end};
  MPI_Send(message, 2, MPI_INT64_T, status.MPI_SOURCE, chunk_tag, comm);
  traffic.bytes_sent += sizeof message;
  return true;
}

}  // namespace orbtally::mpi
