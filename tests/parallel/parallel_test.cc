// Counting on several threads gives the same bytes in every output file as on one thread, for
// every pair option, and the progress line stays whole.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "brute_force.h"
#include "derive/derived_orbits.h"
#include "engine/fast_engine.h"
#include "engine/parallel_count.h"
#include "graph/graph_store.h"
#include "run_helpers.h"

namespace {

namespace fs = std::filesystem;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using orbtally::oracle::Graph;

const std::string kBin = ORBTALLY_BIN;

std::string leda_of(const Graph& g) {
  return scratch::leda_text(scratch::numbered_labels(g.n, "n"), g.edges);
}

// Every file of a directory but the input, by name.
std::map<std::string, std::string> outputs(const TempDir& dir) {
  auto files = scratch::files_in(dir.path());
  files.erase("g.gw");
  return files;
}

void expect_same_for_thread_counts(const std::string& input, const std::string& what) {
  for (const char* pairs : {"all", "edges", "none"}) {
    std::map<std::string, std::string> want;
    for (int threads : {1, 2, 3, 8}) {
      TempDir dir;
      fs::copy_file(input, dir / "g.gw");
      const auto r = run(
          dir, kBin,
          std::string("--pairs=") + pairs + " --threads=" + std::to_string(threads) + " g.gw out");
      ASSERT_EQ(r.status, 0) << what << " " << pairs << " threads " << threads << ": " << r.err;
      EXPECT_EQ(r.err.find("Sanity failure"), std::string::npos) << what;
      ASSERT_GE(r.err.size(), 20u);
      EXPECT_EQ(r.err.substr(r.err.size() - 20), "\nCounting complete.\n") << what;
      const auto got = outputs(dir);
      if (threads == 1) {
        want = got;
        EXPECT_GT(want.size(), 70u) << what;
        continue;
      }
      ASSERT_EQ(got.size(), want.size()) << what << " " << pairs << " threads " << threads;
      for (const auto& [name, bytes] : want) {
        const auto it = got.find(name);
        ASSERT_NE(it, got.end()) << name;
        EXPECT_TRUE(it->second == bytes)
            << what << " " << pairs << ": " << name << " differs with " << threads << " threads";
      }
    }
  }
}

struct SeededGraph {
  const char* name;
  Graph (*make)();
};

void PrintTo(const SeededGraph& g, std::ostream* os) { *os << g.name; }

class ParallelOnRandomGraph : public testing::TestWithParam<SeededGraph> {};

TEST_P(ParallelOnRandomGraph, SameFilesForEveryThreadCount) {
  TempDir src;
  write_file(src / "in.gw", leda_of(GetParam().make()));
  expect_same_for_thread_counts((src / "in.gw").string(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Seeded, ParallelOnRandomGraph,
    testing::Values(
        SeededGraph{"Gnp60", [] { return orbtally::oracle::gnp(60, 0.08, 1); }},
        SeededGraph{
            "HubOverGnp80",
            [] { return orbtally::oracle::with_hub(orbtally::oracle::gnp(80, 0.04, 2), 40, 3); }},
        SeededGraph{"DenseCoreAndIsolatedNodes",
                    [] {
                      using namespace orbtally::oracle;
                      return with_isolated(with_dense_core(gnp(50, 0.05, 4), 12, 0.7, 5), 3, 2);
                    }},
        SeededGraph{
            "ShuffledGnp30",
            [] { return orbtally::oracle::shuffled(orbtally::oracle::gnp(30, 0.3, 6), 7); }},
        // Dense enough for the pair counts to be solved from sums, with a hub split over workers.
        SeededGraph{"DenseGnp70WithHub",
                    [] {
                      using namespace orbtally::oracle;
                      return shuffled(with_hub(gnp(70, 0.3, 8), 60, 9), 10);
                    }},
        // Solved from sums, with isolated nodes among the others (components of their own) and
        // nodes of low degree, taken together in blocks only up to a part's work.
        SeededGraph{"DenseGnp60WithIsolatedNodes",
                    [] {
                      using namespace orbtally::oracle;
                      return shuffled(with_isolated(gnp(60, 0.25, 11), 4, 12), 13);
                    }}),
    [](const testing::TestParamInfo<SeededGraph>& p) { return std::string(p.param.name); });

// More nodes than one block of formatted lines holds, so the per-node and per-edge lines are
// formatted by several workers and written in order.
TEST(Parallel, ManyNodesAreWrittenInOrderFromBlocks) {
  orbtally::oracle::Graph g;
  g.n = 30000;
  std::mt19937 random(11);
  for (orbtally::NodeId v = 0; v < g.n; ++v) {
    g.edges.emplace_back(v, (v + 1) % g.n);  // a ring, and a chord at every third node
    if (v % 3 == 0) g.edges.emplace_back(v, static_cast<orbtally::NodeId>(random() % g.n));
  }
  g = orbtally::oracle::normalized(g);
  std::erase_if(g.edges, [](const auto& e) { return e.first == e.second; });
  TempDir src;
  write_file(src / "in.gw", leda_of(g));
  for (const char* pairs : {"edges", "none"}) {
    std::map<std::string, std::string> want;
    for (int threads : {1, 4}) {
      TempDir dir;
      fs::copy_file(src / "in.gw", dir / "g.gw");
      const auto r = run(
          dir, kBin,
          std::string("--pairs=") + pairs + " --threads=" + std::to_string(threads) + " g.gw out");
      ASSERT_EQ(r.status, 0) << r.err;
      if (threads == 1) {
        want = outputs(dir);
        continue;
      }
      EXPECT_TRUE(outputs(dir) == want) << pairs;
    }
  }
}

// Every pair's lines on several workers that take the nodes of much work ahead of their place
// and split them: hubs and a dense core at random places among sparse nodes, with room for only
// a few blocks of lines waiting (a memory cap), so that the nodes ahead wait for the room that the
// nodes before them leave. The same files as on one thread without a cap.
TEST(Parallel, NodesOfMuchWorkTakenAheadGiveTheSameFiles) {
  using namespace orbtally::oracle;
  const Graph g = shuffled(
      with_hub(with_hub(with_dense_core(gnp(180, 0.025, 21), 14, 0.6, 22), 60, 23), 35, 24), 25);
  TempDir src;
  write_file(src / "in.gw", leda_of(g));
  std::map<std::string, std::string> want;
  for (const char* args : {"--threads=1", "--threads=3", "--threads=8"}) {
    for (const char* cap : {"", "1"}) {
      if (*cap) ::setenv("ORBTALLY_PAIR_MEMORY_MB", cap, 1);
      TempDir dir;
      fs::copy_file(src / "in.gw", dir / "g.gw");
      const auto r = run(dir, kBin, std::string(args) + " g.gw out");
      ::unsetenv("ORBTALLY_PAIR_MEMORY_MB");
      ASSERT_EQ(r.status, 0) << args << " cap " << cap << ": " << r.err;
      if (want.empty()) {
        want = outputs(dir);
        ASSERT_GT(want.at("out.necounts").size(), std::size_t{1} << 20);
        continue;
      }
      EXPECT_TRUE(outputs(dir) == want) << args << " cap " << cap;
    }
  }
}

// A node whose lines fill several pieces of a block on several workers: a hub whose 40 branches
// each end in a star of 30 leaves has 1,240 unjoined partners within distance 4, a few hundred KB
// of lines in each of two files, while the leaves of different stars lie too far apart to add
// many more. Shuffled, so that the hub is split among workers and taken ahead at a random place
// among the other nodes, with and without a memory cap that keeps few pieces for reuse. The same
// files as on one thread.
TEST(Parallel, NodeWithLinesOfManyPiecesGivesTheSameFiles) {
  using namespace orbtally::oracle;
  Graph g;
  constexpr orbtally::NodeId kBranches = 40, kLeaves = 30;
  g.n = 1 + kBranches * (2 + kLeaves);
  for (orbtally::NodeId b = 0; b < kBranches; ++b) {
    const orbtally::NodeId first = 1 + b * (2 + kLeaves);  // then its star's centre, its leaves
    g.edges.emplace_back(0, first);
    for (orbtally::NodeId i = 1; i < 2 + kLeaves; ++i)
      g.edges.emplace_back(i == 1 ? first : first + 1, first + i);
  }
  g = shuffled(normalized(g), 31);
  TempDir src;
  write_file(src / "in.gw", leda_of(g));
  std::map<std::string, std::string> want;
  for (const auto& [threads, cap] :
       {std::pair{"1", ""}, std::pair{"4", ""}, std::pair{"4", "3"}, std::pair{"8", ""}}) {
    if (*cap) ::setenv("ORBTALLY_PAIR_MEMORY_MB", cap, 1);
    TempDir dir;
    fs::copy_file(src / "in.gw", dir / "g.gw");
    const auto r = run(dir, kBin, std::string("--threads=") + threads + " g.gw out");
    ::unsetenv("ORBTALLY_PAIR_MEMORY_MB");
    ASSERT_EQ(r.status, 0) << threads << " threads, cap " << cap << ": " << r.err;
    if (want.empty()) {
      want = outputs(dir);
      // The hub's lines, those of the pairs whose smaller node it is, pass a piece (256 KB).
      std::map<std::string, std::size_t> bytes;
      std::istringstream lines(want.at("out.orbtallys"));
      for (std::string line; std::getline(lines, line);)
        bytes[line.substr(0, line.find(' '))] += line.size() + 1;
      std::size_t most = 0;
      for (const auto& [node, b] : bytes) most = std::max(most, b);
      ASSERT_GT(most, std::size_t{256} << 10);
      continue;
    }
    EXPECT_TRUE(outputs(dir) == want) << threads << " threads, cap " << cap;
  }
}

TEST(Parallel, RealNetworkGivesTheSameFilesForEveryThreadCount) {
  expect_same_for_thread_counts(EXAMPLE_NETWORK, "karate");
}

TEST(Parallel, ProgressLineCountsFinishedRoots) {
  // A build without threads counts on one thread whatever is asked, one line per root.
  if (!ORBTALLY_THREADS) GTEST_SKIP();
  TempDir dir;
  fs::copy_file(EXAMPLE_NETWORK, dir / "g.gw");
  const auto r = run(dir, kBin, "--threads=4 g.gw out");
  ASSERT_EQ(r.status, 0);
  // Every line is whole and the last one shows all 34 roots finished.
  const std::string tail = "\rnode #    34 (100.0%) [0 min elapsed]\nCounting complete.\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_EQ(r.err.rfind("\rnode # ", 0), 0u);
}

TEST(Parallel, OneThreadKeepsTheLinePerRoot) {
  TempDir dir;
  fs::copy_file(EXAMPLE_NETWORK, dir / "g.gw");
  const auto r = run(dir, kBin, "--threads=1 g.gw out");
  ASSERT_EQ(r.status, 0);
  const std::string tail = "\rnode #    33 (97.1%) [0 min elapsed]\nCounting complete.\n";
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  std::size_t lines = 0;
  for (char c : r.err) lines += c == '\r';
  EXPECT_EQ(lines, 34u);
}

}  // namespace

// The engine's stores directly: several workers, pair counters handed over after every task,
// against one worker.
namespace orbtally {
namespace {

TEST(ParallelCount, WorkersAddUpToOneWorker) {
  using namespace oracle;
  // The hub has more neighbours above it than one task takes, so its work is split.
  const Graph g = with_hub(with_dense_core(gnp(120, 0.05, 11), 15, 0.6, 12), 110, 13);
  std::vector<std::string> names(static_cast<std::size_t>(g.n));
  const GraphStore store =
      GraphStore::build(std::move(names), static_cast<std::int64_t>(g.edges.size()), g.edges);
  ASSERT_GT(store.degree(0), 2 * kPieceSize);
  const PatternTables patterns = build_pattern_tables();
  for (PairKeep keep : {PairKeep::kAll, PairKeep::kEdges}) {
    const FastGraph fg(store, keep != PairKeep::kAll);
    FastStore one(fg.n, fg.m, keep);
    count_roots(fg, patterns, 0, fg.n, one);
    settle(fg, patterns, one);
    // Some node and edge counters pass what a worker's sixteen-bit counters hold, so carries
    // into the total are taken.
    ASSERT_GT(*std::max_element(one.ncount.begin(), one.ncount.end()), Count{1} << 16);
    ASSERT_GT(*std::max_element(one.ecount.begin(), one.ecount.end()), Count{1} << 16);
    // Pair counters handed over after every task, and only when they grow large; node and
    // edge counters of small copies of each worker's own, or one copy split among the workers.
    for (const auto& [flush, held] : {std::pair{std::uint64_t{0}, WorkerCounters::kSmall},
                                      std::pair{kPairFlushBytes, WorkerCounters::kSmall},
                                      std::pair{std::uint64_t{0}, WorkerCounters::kShared},
                                      std::pair{kPairFlushBytes, WorkerCounters::kShared}}) {
      SCOPED_TRACE(held == WorkerCounters::kSmall ? "small counters" : "shared counters");
      FastStore many(fg.n, fg.m, keep);
      NodeId last = -1;
      // Three workers asked for, also in a build without threads: there the calling thread
      // counts alone, and nothing waits for workers that never run.
      count_in_parallel(fg, patterns, many, 3, held, flush, [&](NodeId finished) {
        EXPECT_GE(finished, last);
        last = finished;
      });
      settle(fg, patterns, many, 3);  // the derived orbits on three threads too
      EXPECT_EQ(last, fg.n);
      EXPECT_EQ(many.gcount, one.gcount);
      EXPECT_EQ(many.ncount, one.ncount);
      EXPECT_EQ(many.ecount, one.ecount);
      const auto a = one.necount.sorted(), b = many.necount.sorted();
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].first, b[i].first);
        for (int k = 0; k < kNumNonEdgeOrbits; ++k) ASSERT_EQ(a[i].second[k], b[i].second[k]);
      }
    }
  }
}

// A worker's small counters that hold only some orbits: adds to the others go to the total at
// once, large adds and carries reach the right counter, and merging by ranges of counters that
// begin and end inside rows gives the counters of a store added to directly.
TEST(ParallelCount, SmallCountersOfSomeOrbitsAddUpToFullCounters) {
  constexpr NodeId n = 50;
  constexpr std::int64_t m = 70;
  FastStore want(n, m, PairKeep::kEdges), total(n, m, PairKeep::kEdges);
  std::array<bool, kNumNodeOrbits> node{};
  std::array<bool, kNumEdgeOrbits> edge{};
  for (int j = 0; j < kNumNodeOrbits; ++j) node[j] = j % 3 != 1;
  for (int y = 0; y < kNumEdgeOrbits; ++y) edge[y] = y % 4 == 0 || y == kNumEdgeOrbits - 1;
  const CounterColumns columns = CounterColumns::of(node, edge);
  ASSERT_LT(columns.node_width, kNumNodeOrbits);
  FastStore small = FastStore::small(total, ~std::uint64_t{0}, columns);
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // Mostly small adds, some that pass the sixteen-bit counters at once.
    const Count h = rng() % 50 == 0 ? static_cast<Count>(rng() % 300000) : 1 + rng() % 40;
    if (rng() % 2 == 0) {
      const auto v = static_cast<NodeId>(rng() % n);
      const int j = static_cast<int>(rng() % kNumNodeOrbits);
      want.add_node(v, j, h);
      small.add_node(v, j, h);
    } else {
      const auto e = static_cast<std::uint32_t>(rng() % m);
      const int y = static_cast<int>(rng() % kNumEdgeOrbits);
      want.add_edge(e, y, h);
      small.add_edge(e, y, h);
    }
  }
  constexpr std::uint64_t kBlock = 1000;  // a multiple of neither row length
  for (std::uint64_t begin = 0; begin < total.counter_cells(); begin += kBlock)
    total.merge_counters(small, begin, std::min(begin + kBlock, total.counter_cells()));
  EXPECT_EQ(total.ncount, want.ncount);
  EXPECT_EQ(total.ecount, want.ecount);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

// Workers asked for but not started (the address space holds only a few more thread stacks)
// leave their work and their share of one shared copy of the counters to the others: the
// counts are those of one thread, and nothing waits for a worker that never ran.
TEST(ParallelCount, WorkersThatCannotStartLeaveTheirShare) {
  if (!kThreadsEnabled || kSanitizer) GTEST_SKIP() << "needs threads and a plain address space";
  using namespace oracle;
  const Graph g = with_hub(gnp(3000, 0.01, 21), 2000, 22);
  std::vector<std::string> names(static_cast<std::size_t>(g.n));
  const GraphStore store =
      GraphStore::build(std::move(names), static_cast<std::int64_t>(g.edges.size()), g.edges);
  const PatternTables patterns = build_pattern_tables();
  const FastGraph fg(store, true);
  FastStore one(fg.n, fg.m, PairKeep::kEdges);
  count_roots(fg, patterns, 0, fg.n, one);
  FastStore many(fg.n, fg.m, PairKeep::kEdges);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(30);  // a worker waited for forever ends the child by its signal
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(3);
    std::fclose(statm);
    // Threads of 1 GB stacks in an address space of 3.5 GB more: three start, not sixteen.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0 ||
        pthread_attr_setstacksize(&attr, std::size_t{1} << 30) != 0 ||
        pthread_setattr_default_np(&attr) != 0)
      _exit(3);
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{7} << 29);
    const rlimit as{limit, limit};
    if (setrlimit(RLIMIT_AS, &as) != 0) _exit(3);
    try {
      count_in_parallel(fg, patterns, many, 16, WorkerCounters::kShared, 0, [](NodeId) {});
    } catch (...) {
      _exit(2);
    }
    _exit(many.ncount == one.ncount && many.ecount == one.ecount && many.gcount == one.gcount ? 0
                                                                                              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace orbtally
