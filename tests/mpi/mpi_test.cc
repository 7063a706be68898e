// orbtally-mpi through mpirun: every file the same bytes as one orbtally process writes, for
// every pair option and the standard output, on one to three processes of two threads, with the
// counters split by node range for graphs whose ranges are empty, hold a hub alone or span many
// blocks of lines; a failing process stops the job with its message and leaves no output; a
// process tied to fewer cores than its threads says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "brute_force.h"
#include "run_helpers.h"

namespace {

namespace fs = std::filesystem;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using orbtally::oracle::Graph;

const std::string kBin = ORBTALLY_BIN;
const std::string kMpiBin = ORBTALLY_MPI_BIN;

// Test machines often run as root, which mpirun refuses unless told; the MPI library's own
// allocations outlive the program, which the leak checker would report.
class MpiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 0);
    setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 0);
    if (scratch::kAddressSanitizer) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MpiEnvironment);

// The mpirun arguments that start `processes` copies of orbtally-mpi with `args`.
std::string mpi_args(int processes, const std::string& args, const std::string& env = "") {
  return "--oversubscribe --bind-to none -n " + std::to_string(processes) + " " + env + " " +
         scratch::quoted(kMpiBin) + " " + args;
}

std::string leda_of(const Graph& g) {
  return scratch::leda_text(scratch::numbered_labels(g.n, "n"), g.edges);
}

// Every file of a directory but the input, by name.
std::map<std::string, std::string> outputs(const TempDir& dir) {
  auto files = scratch::files_in(dir.path());
  files.erase("g.gw");
  return files;
}

void expect_same_files(const std::map<std::string, std::string>& want,
                       const std::map<std::string, std::string>& got, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    ASSERT_NE(it, got.end()) << what << ": no " << name;
    EXPECT_TRUE(it->second == bytes) << what << ": " << name << " differs";
  }
}

void expect_same_as_one_process(const std::string& input, const std::string& what) {
  for (const char* pairs : {"all", "edges", "none"}) {
    const std::string options = std::string("--pairs=") + pairs;
    TempDir ref;
    fs::copy_file(input, ref / "g.gw");
    const auto r = run(ref, kBin, options + " --threads=1 g.gw out");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto want = outputs(ref);
    ASSERT_GT(want.size(), 70u);
    for (int processes : {1, 2, 3}) {
      const std::string label = what + " --pairs=" + pairs + " on " + std::to_string(processes);
      TempDir dir;
      fs::copy_file(input, dir / "g.gw");
      const auto m = run(dir, MPIEXEC, mpi_args(processes, options + " --threads=2 g.gw out"));
      ASSERT_EQ(m.status, 0) << label << ": " << m.err;
      EXPECT_NE(m.err.find("\nCounting complete.\n"), std::string::npos) << label;
      EXPECT_EQ(m.err.find("Sanity failure"), std::string::npos) << label;
      expect_same_files(want, outputs(dir), label);
    }
  }
}

// `graph` in both folders, and the files of one orbtally process on one thread in `ref`.
void count_once(const TempDir& ref, const TempDir& dir, const Graph& graph) {
  write_file(ref / "g.gw", leda_of(graph));
  fs::copy_file(ref / "g.gw", dir / "g.gw");
  const auto r = run(ref, kBin, "--pairs=edges --threads=1 g.gw out");
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST(Mpi, SeededGraphGivesTheFilesOfOneProcess) {
  using namespace orbtally::oracle;
  // A hub split over several tasks, a dense core, sparse parts, isolated nodes and edges.
  const Graph g =
      shuffled(disjoint_union(with_hub(gnp(80, 0.04, 2), 40, 3),
                              with_isolated(with_dense_core(gnp(50, 0.05, 4), 12, 0.7, 5), 3, 2)),
               7);
  TempDir src;
  write_file(src / "in.gw", leda_of(g));
  expect_same_as_one_process((src / "in.gw").string(), "seeded graph");
}

// The counters are split by node range: ranges without nodes or edges (more processes than
// nodes), a hub whose edges are most of the counters, ranges of several blocks of lines each,
// and pair files whose parts pass through several buffers on their way to their place.
TEST(Mpi, SplitCountersGiveTheFilesOfOneProcess) {
  using namespace orbtally::oracle;
  struct Case {
    const char* what;
    Graph g;
    int processes, threads;
    std::vector<const char*> pairs;
  };
  const Case cases[] = {
      {"five nodes", with_isolated(gnp(3, 1.0, 1), 0, 1), 4, 1, {"all", "edges", "none"}},
      {"hub", shuffled(with_hub(gnp(60, 0.03, 8), 55, 9), 10), 3, 2, {"all", "edges", "none"}},
      {"many blocks",
       disjoint_union(gnp(9000, 0.0009, 11), with_dense_core(gnp(300, 0.02, 12), 20, 0.6, 13)),
       3,
       2,
       {"edges", "none"}},
      {"long pair files", gnp(400, 0.008, 14), 3, 2, {"all"}},
  };
  for (const Case& c : cases) {
    TempDir src;
    write_file(src / "in.gw", leda_of(c.g));
    for (const char* pairs : c.pairs) {
      const std::string options = std::string("--pairs=") + pairs;
      const std::string label = std::string(c.what) + " " + options;
      TempDir ref, dir;
      fs::copy_file(src / "in.gw", ref / "g.gw");
      fs::copy_file(src / "in.gw", dir / "g.gw");
      const auto r = run(ref, kBin, options + " --threads=1 g.gw out");
      ASSERT_EQ(r.status, 0) << label << ": " << r.err;
      const auto m = run(
          dir, MPIEXEC,
          mpi_args(c.processes, options + " --threads=" + std::to_string(c.threads) + " g.gw out"));
      ASSERT_EQ(m.status, 0) << label << ": " << m.err;
      EXPECT_NE(m.err.find("\nCounting complete.\n"), std::string::npos) << label;
      expect_same_files(outputs(ref), outputs(dir), label);
    }
  }
}

// Each worker keeps small counters of its own over the whole graph while they fit in the memory
// budget; beyond, small counters of its process's part only, and the workers of a process share
// one set of low counters of the others' counters (their adds atomic): a budget of 2 MB leaves
// two workers room but not a copy each over this graph. The same files.
TEST(Mpi, SharedLowCountersGiveTheFilesOfOneProcess) {
  TempDir ref, dir;
  ASSERT_NO_FATAL_FAILURE(count_once(ref, dir, orbtally::oracle::gnp(2000, 0.002, 16)));
  const auto m =
      run(dir, MPIEXEC,
          mpi_args(3, "--pairs=edges --threads=2 g.gw out", "-x ORBTALLY_PAIR_MEMORY_MB=2"));
  ASSERT_EQ(m.status, 0) << m.err;
  expect_same_files(outputs(ref), outputs(dir), "shared low counters");
}

// The processes of a machine read one copy of the graph's arrays: every process says it reads
// some of its graph from the shared pages, and the files are those of one process.
TEST(Mpi, GraphSharedOnTheMachineGivesTheFilesOfOneProcess) {
  TempDir ref, dir;
  ASSERT_NO_FATAL_FAILURE(count_once(
      ref, dir, orbtally::oracle::with_hub(orbtally::oracle::gnp(3000, 0.004, 19), 900, 20)));
  const auto m = run(dir, MPIEXEC,
                     mpi_args(3, "--pairs=edges --threads=2 g.gw out", "-x ORBTALLY_MPI_STATS=1"));
  ASSERT_EQ(m.status, 0) << m.err;
  expect_same_files(outputs(ref), outputs(dir), "graph shared");
  // Each process's line ends "; N KiB of the graph shared on the machine)".
  const std::string tail = " KiB of the graph shared on the machine)";
  int sharing = 0;
  for (std::size_t at = m.err.find(tail); at != std::string::npos; at = m.err.find(tail, at + 1)) {
    const std::size_t from = m.err.rfind("; ", at) + 2;
    sharing += std::stoll(m.err.substr(from, at - from)) > 0;
  }
  EXPECT_EQ(sharing, 3) << m.err;
}

// A result file that cannot be created is reported and the others are written, as by one
// process, with the same status.
TEST(Mpi, FileThatCannotBeCreatedIsReportedAsByOneProcess) {
  TempDir ref, dir;
  for (const TempDir* d : {&ref, &dir}) {
    fs::copy_file(EXAMPLE_NETWORK, *d / "g.gw");
    fs::create_directory(*d / "out.ndump2");
  }
  const auto r = run(ref, kBin, "--pairs=edges g.gw out");
  const auto m = run(dir, MPIEXEC, mpi_args(3, "--pairs=edges --threads=2 g.gw out"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(m.status, r.status) << m.err;
  EXPECT_NE(m.err.find("out.ndump2: Is a directory"), std::string::npos) << m.err;
  for (const TempDir* d : {&ref, &dir}) fs::remove(*d / "out.ndump2");
  expect_same_files(outputs(ref), outputs(dir), "no .ndump2");
}

// Processes of different numbers of threads (the cores of a machine shared unevenly) make the
// same plan of tasks: a hub's second members are split by the number of workers in all.
TEST(Mpi, ProcessesOfDifferentThreadCountsGiveTheFilesOfOneProcess) {
  TempDir ref, dir;
  ASSERT_NO_FATAL_FAILURE(count_once(
      ref, dir, orbtally::oracle::with_hub(orbtally::oracle::gnp(1200, 0.002, 17), 1100, 18)));
  const std::string args = " --pairs=edges g.gw out";
  const auto m =
      run(dir, MPIEXEC,
          "--oversubscribe --bind-to none -n 1 " + scratch::quoted(kMpiBin) + " --threads=1" +
              args + " : -n 2 " + scratch::quoted(kMpiBin) + " --threads=3" + args);
  ASSERT_EQ(m.status, 0) << m.err;
  expect_same_files(outputs(ref), outputs(dir), "threads 1, 3, 3");
}

TEST(Mpi, RealNetworkGivesTheFilesOfOneProcess) {
  expect_same_as_one_process(EXAMPLE_NETWORK, "karate");
}

TEST(Mpi, StandardInputAndStandardOutput) {
  TempDir dir;
  write_file(dir / "g.edges", "# a comment\na b\nb c\nc a\nc d\nd e\ne b\na a\nb a\n");
  const auto one = run(dir, kBin, "--format=edges g.edges want");
  ASSERT_EQ(one.status, 0) << one.err;
  const auto piped = run(dir, MPIEXEC, mpi_args(2, "--format=edges - got < g.edges"));
  ASSERT_EQ(piped.status, 0) << piped.err;
  // The line on dropped edges comes once, from rank 0.
  const std::string dropped = "Dropped 1 self-loops and 1 repeated edges.";
  EXPECT_EQ(piped.err.find(dropped), piped.err.rfind(dropped)) << piped.err;
  EXPECT_NE(piped.err.find(dropped), std::string::npos) << piped.err;
  for (const auto& [name, bytes] : scratch::files_in(dir.path())) {
    if (name.rfind("want", 0) != 0) continue;
    EXPECT_TRUE(e2e::read_file(dir / ("got" + name.substr(4))) == bytes) << name;
  }
  const auto out_one = run(dir, kBin, "--format=edges g.edges -");
  EXPECT_GT(out_one.out.size(), 100u);
  for (const char* pairs : {"", "--pairs=all "}) {
    const auto out_mpi =
        run(dir, MPIEXEC, mpi_args(3, std::string(pairs) + "--format=edges g.edges -"));
    ASSERT_EQ(out_mpi.status, 0) << pairs << out_mpi.err;
    EXPECT_TRUE(out_mpi.out == out_one.out) << pairs;
  }
}

// --timing: rank 0 prints each phase of orbtally's, and the steps the processes add, once for
// the job; the files are those of a run without it.
TEST(Mpi, TimingIsPrintedOnceForTheJob) {
  TempDir ref, dir;
  for (const TempDir* d : {&ref, &dir}) fs::copy_file(EXAMPLE_NETWORK, *d / "g.gw");
  const auto r = run(ref, MPIEXEC, mpi_args(3, "--pairs=edges --threads=2 g.gw out"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("time "), std::string::npos) << r.err;
  const auto m = run(dir, MPIEXEC, mpi_args(3, "--pairs=edges --threads=2 --timing g.gw out"));
  ASSERT_EQ(m.status, 0) << m.err;
  // Each step's line, "time STEP  S.SSS s (process...", comes once.
  const std::string err = "\n" + m.err;
  for (const std::string step : {"start", "read", "prepare", "count", "derive", "write", "work",
                                 "drain", "gather", "exchange", "joins", "stop"}) {
    std::string head = "\ntime " + step;
    head.resize(std::max<std::size_t>(head.size(), 14), ' ');
    int found = 0;
    for (std::size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
      const std::string line = err.substr(at + head.size(), 40);
      const std::size_t dot = line.find('.');
      EXPECT_TRUE(dot != std::string::npos && dot > 0 && line.substr(dot + 4, 11) == " s (process")
          << step << ": " << line;
      ++found;
    }
    EXPECT_EQ(found, 1) << step << ":\n" << m.err;
  }
  expect_same_files(outputs(ref), outputs(dir), "--timing");
}

// A process that fails while counting stops every process; nothing is written and the files of
// an earlier run stay as they were.
TEST(Mpi, FailingProcessStopsTheJob) {
  struct Case {
    const char* env;
    const char* options;
    std::string message;
  };
  const Case cases[] = {
      {"-x ORBTALLY_MPI_TEST_FAIL_RANK=0", "", "Error: process 0 was told to fail"},
      {"-x ORBTALLY_MPI_TEST_FAIL_RANK=2", "", "Error: process 2 was told to fail"},
      {"-x ORBTALLY_MPI_TEST_FAIL_RANK=1", "--pairs=edges", "Error: process 1 was told to fail"},
      {"-x ORBTALLY_MPI_TEST_FAIL_RANK=2", "--pairs=all", "Error: process 2 was told to fail"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::copy_file(EXAMPLE_NETWORK, dir / "g.gw");
    write_file(dir / "out", "an earlier run\n");
    const auto r =
        run(dir, MPIEXEC, mpi_args(3, std::string(c.options) + " --threads=2 g.gw out", c.env));
    EXPECT_NE(r.status, 0) << c.env;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.env << ": " << r.err;
    EXPECT_NE(r.err.find(" of 3 failed; the job stops"), std::string::npos) << r.err;
    const auto files = outputs(dir);
    EXPECT_EQ(files.size(), 1u) << c.env;
    EXPECT_EQ(files.at("out"), "an earlier run\n");
  }
}

// Threads of 1 GB stacks in an address space of a few GB: most of the 16 asked for cannot start,
// and those that do take over their work; the files are those of one process.
TEST(Mpi, ThreadsThatCannotStartLeaveTheirWorkToOthers) {
  if (scratch::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs no limit";
  TempDir ref, dir;
  for (const TempDir* d : {&ref, &dir}) fs::copy_file(EXAMPLE_NETWORK, *d / "g.gw");
  const auto r = run(ref, kBin, "--pairs=all --threads=1 g.gw out");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto m = run(dir, "/bin/sh",
                     "-c \"ulimit -s 1048576 && ulimit -v 4000000 && exec " + std::string(MPIEXEC) +
                         " " + mpi_args(2, "--pairs=all --threads=16 g.gw out") + "\"");
  ASSERT_EQ(m.status, 0) << m.err;
  expect_same_files(outputs(ref), outputs(dir), "threads under a limit");
}

// Without memory for the unjoined pairs of one node, a run of every pair stops before it counts,
// with orbtally's message, once; the files of an earlier run stay as they were.
TEST(Mpi, NoMemoryForThePairsStopsBeforeCounting) {
  TempDir dir;
  fs::copy_file(EXAMPLE_NETWORK, dir / "g.gw");
  write_file(dir / "out", "an earlier run\n");
  const std::string message = "ERROR: the counters of the non-adjacent pairs of one node need up";
  const auto r =
      run(dir, MPIEXEC,
          mpi_args(3, "--pairs=all --threads=2 g.gw out", "-x ORBTALLY_PAIR_MEMORY_MB=0"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(message), r.err.rfind(message)) << r.err;
  EXPECT_EQ(r.err.find("Counting complete"), std::string::npos) << r.err;
  const auto files = outputs(dir);
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at("out"), "an earlier run\n");
}

// Every process finds the input malformed: the message comes once and the status is 1.
TEST(Mpi, BadInputIsReportedOnce) {
  TempDir dir;
  write_file(dir / "g.gw", "LEDA.GRAPH\nstring\nint\n-2\n2\n|{a}|\n|{b}|\n1\n1 7 0 |{}|\n");
  const auto one = run(dir, kBin, "g.gw out");
  const auto r = run(dir, MPIEXEC, mpi_args(3, "g.gw out"));
  ASSERT_NE(one.status, 0);
  EXPECT_NE(r.status, 0);
  ASSERT_FALSE(one.err.empty());
  EXPECT_NE(r.err.find(one.err), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(one.err), r.err.rfind(one.err)) << r.err;
  EXPECT_TRUE(outputs(dir).empty());
}

}  // namespace

// mpirun ties each process to one core unless told --bind-to none: a process with more threads
// than the cores it may run on says so, and counts all the same; one that is not tied says
// nothing.
TEST(Mpi, ProcessTiedToFewerCoresThanThreadsSaysSo) {
  TempDir dir;
  fs::copy_file(EXAMPLE_NETWORK, dir / "g.gw");
  const std::string args = "--pairs=none g.gw out";
  const auto tied = run(
      dir, MPIEXEC,
      "--oversubscribe --bind-to core -n 2 " + scratch::quoted(kMpiBin) + " --threads=2 " + args);
  ASSERT_EQ(tied.status, 0) << tied.err;
  for (const char* process :
       {"process 0 of 2 may run on 1 core", "process 1 of 2 may run on 1 core"})
    EXPECT_NE(tied.err.find(process), std::string::npos) << tied.err;
  EXPECT_NE(tied.err.find("--bind-to none"), std::string::npos) << tied.err;
  const auto free = run(dir, MPIEXEC, mpi_args(2, "--threads=1 " + args));
  ASSERT_EQ(free.status, 0) << free.err;
  EXPECT_EQ(free.err.find("may run on"), std::string::npos) << free.err;
}
