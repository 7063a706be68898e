// Times the reading of one input file and the preparation of the graph, phase by phase, a few
// times over: reading (the whole input in memory and parsed into labels and edge lines), the
// graph store (repeats dropped, neighbour spans), and the engine's graph (sorted spans, edge
// numbers, triangle counts).
//
//   read_bench leda|edges FILE [THREADS [TRIES]]
//
// Prints one line per try: seconds of each step and the input's MB/s for reading (MB of the
// file as given, compressed for gzip input).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/fast_engine.h"
#include "input/edge_list_reader.h"
#include "input/input_bytes.h"
#include "input/leda_reader.h"

namespace {

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "leda") != 0 && std::strcmp(argv[1], "edges") != 0)) {
    std::fprintf(stderr, "usage: %s leda|edges FILE [THREADS [TRIES]]\n", argv[0]);
    return 2;
  }
  const bool leda = std::strcmp(argv[1], "leda") == 0;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
  const int tries = argc > 4 ? std::atoi(argv[4]) : 3;
  struct stat st {};
  if (stat(argv[2], &st) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  const double mb = static_cast<double>(st.st_size) / 1e6;
  try {
    for (int t = 0; t < tries; ++t) {
      std::FILE* in = std::fopen(argv[2], "r");
      if (!in) {
        std::perror(argv[2]);
        return 1;
      }
      auto clock = std::chrono::steady_clock::now();
      orbtally::GraphText text;
      if (leda) {
        orbtally::InputBytes bytes(in);
        text = orbtally::parse_leda(bytes.text(), threads);
      } else {
        text = orbtally::parse_edge_list(in, threads);
      }
      std::fclose(in);
      const double read = since(clock);
      clock = std::chrono::steady_clock::now();
      const orbtally::GraphStore g = orbtally::GraphStore::build(
          std::move(text.names), text.declared_edges, text.lines, nullptr, {threads, false});
      const double build = since(clock);
      clock = std::chrono::steady_clock::now();
      const orbtally::FastGraph fg(g, true, threads);
      const double fast = since(clock);
      std::printf(
          "threads %d  read %.3f s (%.0f MB/s)  store %.3f s  fast graph %.3f s  "
          "nodes %d edges %lld\n",
          threads, read, mb / read, build, fast, g.num_nodes(),
          static_cast<long long>(g.num_edges()));
    }
  } catch (const std::exception& e) {
    std::fputs(e.what(), stderr);
    return 1;
  }
  return 0;
}
