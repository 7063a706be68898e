#include "distributed_count.h"

#include <algorithm>
#include <atomic>

#include "engine/parallel_count.h"

namespace orbtally::mpi {

Plan plan_tasks(const FastGraph& g, int processes, int threads,
                const std::vector<NodeId>& node_begin) {
  Plan plan;
  std::vector<double> cost;
  const std::int64_t workers = std::int64_t{processes} * threads;
  for (NodeId a = 0; a < g.n; ++a) {
    const NodeId* first_above = std::upper_bound(g.begin(a), g.end(a), a);
    const std::int64_t above = g.end(a) - first_above;
    const std::int64_t pieces = std::clamp<std::int64_t>(above / kPieceSize, 1, workers * 32);
    const std::int64_t step = std::max<std::int64_t>(1, (above + pieces - 1) / pieces);
    std::int64_t lo = 0;
    do {
      const std::int64_t hi = std::min(above, lo + step);
      // The candidates of the first two members: both their neighbourhoods.
      double c = 1;
      for (std::int64_t i = lo; i < hi; ++i) {
        const double both = g.degree(a) + g.degree(first_above[i]);
        c += both * both;
      }
      plan.tasks.push_back({a, lo, lo + step});
      cost.push_back(c);
      lo += step;
    } while (lo < above);
  }
  double whole = 0;
  for (double c : cost) whole += c;
  const double least = whole / static_cast<double>(64 * workers);
  const double most = whole / (4.0 * processes);
  const std::vector<NodeId> ranges = node_begin.empty() ? std::vector<NodeId>{0, g.n} : node_begin;
  const double sharing = node_begin.empty() ? processes : 1;
  plan.chunk_begin.push_back(0);
  std::size_t i = 0;
  for (std::size_t r = 0; r + 1 < ranges.size(); ++r) {
    plan.range_begin.push_back(plan.chunk_begin.size() - 1);
    std::size_t end = i;
    double remaining = 0;
    while (end < plan.tasks.size() && plan.tasks[end].root < ranges[r + 1])
      remaining += cost[end++];
    while (i < end) {
      const double target = std::max(std::min(remaining / (4.0 * sharing), most), least);
      double taken = 0;
      while (i < end && (taken == 0 || taken + cost[i] <= target)) taken += cost[i++];
      remaining -= taken;
      plan.chunk_begin.push_back(i);
      plan.chunk_cost.push_back(taken);
    }
  }
  plan.range_begin.push_back(plan.chunk_begin.size() - 1);
  return plan;
}

ChunkSchedule::ChunkSchedule(const Plan& plan) : plan_(plan) {
  const std::size_t ranges = plan.range_begin.size() - 1;
  for (std::size_t r = 0; r < ranges; ++r) {
    next_.push_back(plan.range_begin[r]);
    end_.push_back(plan.range_begin[r + 1]);
    double cost = 0;
    for (std::size_t c = next_.back(); c < end_.back(); ++c) cost += plan.chunk_cost[c];
    left_.push_back(cost);
  }
}

std::int64_t ChunkSchedule::take(int r) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With one range of every root, every process takes from it.
  std::size_t from = end_.size() == 1 ? 0 : static_cast<std::size_t>(r);
  std::size_t c = 0;
  if (next_[from] < end_[from]) {
    c = next_[from]++;
  } else {
    from = end_.size();
    for (std::size_t q = 0; q < end_.size(); ++q)
      if (next_[q] < end_[q] && (from == end_.size() || left_[q] > left_[from])) from = q;
    if (from == end_.size()) return -1;
    c = --end_[from];
  }
  left_[from] -= plan_.chunk_cost[c];
  tasks_out_ += plan_.chunk_begin[c + 1] - plan_.chunk_begin[c];
  return static_cast<std::int64_t>(c);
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
  const std::int64_t c = schedule.take(status.MPI_SOURCE);
  if (c < 0) ++told_done;
  MPI_Send(&c, 1, MPI_INT64_T, status.MPI_SOURCE, chunk_tag, comm);
  traffic.bytes_sent += sizeof c;
  return true;
}

}  // namespace orbtally::mpi
