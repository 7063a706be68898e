// Times the equation counter on an edge-list file (plain or gzip): equations_driver FILE
// [THREADS [SAMPLE]]. Prints the graph size, the time to prepare and to count, and the graphlet
// totals. With SAMPLE > 1 only every SAMPLE-th block of 64 nodes is counted (for estimating the
// time of large runs) and no totals are printed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "edge_list_reader.h"
#include "orbit_equations.h"

int main(int argc, char** argv) {
  using namespace orbtally;
  using Clock = std::chrono::steady_clock;
  if (argc < 2) {
    std::fprintf(stderr, "usage: equations_driver FILE [THREADS]\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  const int sample = argc > 3 ? std::atoi(argv[3]) : 1;
  const auto t0 = Clock::now();
  const GraphStore g = read_edge_list(in);
  std::fclose(in);
  const auto t1 = Clock::now();
  const EquationCounter counter(g);
  OrbitCounts counts = OrbitCounts::sized_for(g);
  const auto t2 = Clock::now();
  // Interleaved blocks of nodes so that hubs spread over the threads.
  std::vector<std::thread> pool;
  const NodeId n = g.num_nodes();
  const NodeId block = 64;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (NodeId b = static_cast<NodeId>(t) * block; b < n; b += block * threads)
        if ((b / block) % sample == 0) counter.count(b, std::min<NodeId>(n, b + block), counts);
    });
  for (auto& th : pool) th.join();
  const auto t3 = Clock::now();
  auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("nodes %d edges %lld max degree %d\n", n, static_cast<long long>(g.num_edges()),
              g.max_degree());
  std::printf("read %.2f s, prepare %.2f s, count %.2f s (%d threads)\n", secs(t0, t1),
              secs(t1, t2), secs(t2, t3), threads);
  if (sample > 1) return 0;
  const auto totals = graphlet_totals(counts);
  for (int gt = 0; gt < kNumGraphlets; ++gt)
    std::printf("%s %lld\n", kShapes[gt].name, static_cast<long long>(totals[gt]));
  return 0;
}
