#include "distributed_count.h"

#include <algorithm>
#include <atomic>

#include "engine/parallel_count.h"

namespace orbtally::mpi {

Plan plan_tasks(const FastGraph& g, int processes, int threads) {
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
  double remaining = 0;
  for (double c : cost) remaining += c;
  const double least = remaining / static_cast<double>(64 * workers);
  plan.chunk_begin.push_back(0);
  for (std::size_t i = 0; i < plan.tasks.size();) {
    const double target = std::max(remaining / (4.0 * processes), least);
    double taken = 0;
    while (i < plan.tasks.size() && (taken == 0 || taken + cost[i] <= target)) taken += cost[i++];
    remaining -= taken;
    plan.chunk_begin.push_back(i);
  }
  return plan;
}

bool serve_chunk_request(MPI_Comm comm, int ask_tag, int chunk_tag, const Plan& plan,
                         std::atomic<std::int64_t>& served, int& told_done, Traffic& traffic) {
  int asked = 0;
  MPI_Status status;
  MPI_Iprobe(MPI_ANY_SOURCE, ask_tag, comm, &asked, &status);
  if (!asked) return false;
  MPI_Recv(nullptr, 0, MPI_BYTE, status.MPI_SOURCE, ask_tag, comm, MPI_STATUS_IGNORE);
  std::int64_t c = served.fetch_add(1);
  if (c >= static_cast<std::int64_t>(plan.chunks())) {
    c = -1;
    ++told_done;
  }
  MPI_Send(&c, 1, MPI_INT64_T, status.MPI_SOURCE, chunk_tag, comm);
  traffic.bytes_sent += sizeof c;
  return true;
}

}  // namespace orbtally::mpi
