// orbtally on hostile input files and on outputs that cannot be written: each case must end with
// its message and exit status, without a crash, and leave every file finished before intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hostile_run.h"

namespace hardening {
namespace {

namespace fs = std::filesystem;

const std::string kBin = ORBTALLY_BIN;
const std::string kHead = "LEDA.GRAPH\nstring\nint\n-2\n";
const std::string kInvalid = "ERROR: Invalid input file\n";
// What follows the message for an input that does not even start as a LEDA file.
const std::string kNotLeda =
    "The input does not start with LEDA.GRAPH; for an edge list, use --format=edges.\n";
const std::string kEdgeCount = "ERROR: Invalid edge count\n";
const std::string kNodeNumber = "Error: node numbers must be greater than zero.\n";

// Far more than any of these inputs needs, far less than what a declared count of two billion
// nodes or edge lines would take if it were allocated up front.
constexpr std::uint64_t kMemoryKib = 256 * 1024;

// A path p-q-r and a triangle r-s-t: nodes of several degrees and both kinds of pair lines.
const std::string kGraph = kHead + "5\n|{p}|\n|{q}|\n|{r}|\n|{s}|\n|{t}|\n5\n" +
                           "1 2 0 |{}|\n2 3 0 |{}|\n3 4 0 |{}|\n4 5 0 |{}|\n5 3 0 |{}|\n";

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

struct InputCase {
  const char* name;
  std::string input;  // the bytes of g.gw; empty for DirectoryAsInput, where g.gw is a directory
  std::string err;    // the whole standard error stream
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

std::vector<InputCase> input_cases() {
  return {
      {"BinaryGarbage", binary_garbage(4096, 1), kInvalid + kNotLeda},
      {"EmptyFile", "", kInvalid + kNotLeda},
      {"TruncatedInsideNodeLine", kHead + "3\n|{a}|\n|{b", kInvalid},
      {"TruncatedInsideEdgeSection", kHead + "3\n|{a}|\n|{b}|\n|{c}|\n3\n1 2 0 |{}|\n2 ",
       kNodeNumber},
      {"NodeCountFarAboveTheFile", kHead + "2000000000\n|{a}|\n|{b}|\n", kInvalid},
      {"EdgeCountFarAboveTheFile", kHead + "2\n|{a}|\n|{b}|\n2000000000\n1 2 0 |{}|\n2 1 0 |{}|\n",
       kNodeNumber},
      {"NodeCountBeyondInt64", kHead + "99999999999999999999999\n|{a}|\n", kInvalid},
      {"EdgeCountBeyondInt64", kHead + "1\n|{a}|\n99999999999999999999999\n1 1 0 |{}|\n",
       kEdgeCount},
      // The first 100 characters are the label; the rest is where the edge count should be.
      {"LabelOf10000Characters", kHead + "1\n|{" + std::string(10000, 'x') + "}|\n0\n", kEdgeCount},
      {"DirectoryAsInput", "", "Error: cannot read the input: Is a directory\n"},
  };
}

class OrbtallyHostileInput : public testing::TestWithParam<InputCase> {};

// The run stops while reading: only the message, nothing on the standard output, and no file
// created (the input is read whole before any output is). The address space is limited, so a reader
// that allocated for a declared count before reading the lines would run out of memory instead.
TEST_P(OrbtallyHostileInput, StopsWithMessage) {
  const InputCase& c = GetParam();
  TempDir dir;
  if (std::string(c.name) == "DirectoryAsInput") {
    fs::create_directory(dir / "g.gw");
  } else {
    write_file(dir / "g.gw", c.input);
  }
  const Result r = run(dir, kBin, "g.gw out", kMemoryKib);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"g.gw"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, OrbtallyHostileInput, testing::ValuesIn(input_cases()),
                         [](const testing::TestParamInfo<InputCase>& p) { return p.param.name; });

struct OutputCase {
  const char* name;
  std::string args;
  const char* blocked;  // a directory made in the way of this name, or a link to /dev/full for
                        // "out"; nothing when empty
  int status;
  std::string err_end;            // the standard error stream ends with this
  std::set<std::string> present;  // must exist, equal to those of a clean run
  std::set<std::string> absent;   // must not exist
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OrbtallyFailingOutput : public testing::TestWithParam<OutputCase> {};

// Whatever the failure, every file that exists besides the blocked one is complete: byte for
// byte the file of a clean run of the same graph.
TEST_P(OrbtallyFailingOutput, ReportsTheFileAndKeepsFinishedFiles) {
  const OutputCase& c = GetParam();
  TempDir clean;
  write_file(clean / "g.gw", kGraph);
  ASSERT_EQ(run(clean, kBin, "g.gw out").status, 0);

  TempDir dir;
  write_file(dir / "g.gw", kGraph);
  const std::string blocked = c.blocked;
  if (blocked == "out") {
    fs::create_symlink("/dev/full", dir / "out");
  } else if (!blocked.empty()) {
    fs::create_directories(dir / blocked);
  }
  const Result r = run(dir, kBin, c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(ends_with(r.err, c.err_end)) << r.err;
  EXPECT_EQ(r.out, "");

  for (const std::string& name : names_in(dir.path())) {
    if (name == "g.gw" || name == blocked || !fs::is_regular_file(dir / name)) continue;
    ASSERT_TRUE(fs::exists(clean / name)) << name;
    EXPECT_EQ(read_file(dir / name), read_file(clean / name)) << name;
  }
  for (const std::string& name : c.present) EXPECT_TRUE(fs::exists(dir / name)) << name;
  for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(dir / name)) << name;
}

std::vector<OutputCase> output_cases() {
  // clang-format off
  return {
      // The main output is completed first, before any derived file is created.
      {"MainOutputOnAFullDisk", "g.gw out", "out", 1, "\nout: No space left on device\n",
       {}, {"out.gr_freq", "out.ndump2", "out.orbtallys", "out.cl_01_freq"}},
      {"StandardOutputOnAFullDisk", "g.gw - >/dev/full", "", 1, "\n-: No space left on device\n",
       {}, {"out", "out.gr_freq", "out.cl_01_freq"}},
      {"OutputStemInAMissingDirectory", "g.gw nodir/out", "", 1,
       "nodir/out: No such file or directory\n", {}, {"nodir"}},
      {"DirectoryInTheWayOfTheEdgeCountFile", "g.gw out", "out.e_00_freq", 1,
       "\nout.e_00_freq: Is a directory\n",
       {"out.gr_freq", "out.ndump2", "out.cl_72_freq", "out.cl_00_freq", "out.ecounts",
        "out.necounts", "out.orbtallys"},
       {"out.e_01_freq"}},
  };
  // clang-format on
}

INSTANTIATE_TEST_SUITE_P(Cases, OrbtallyFailingOutput, testing::ValuesIn(output_cases()),
                         [](const testing::TestParamInfo<OutputCase>& p) { return p.param.name; });

// A block of lines larger than the output buffer goes to its file in one write, which on a
// full disk fails like any other: the file is named and the run ends with status 1.
TEST(OrbtallyFailingOutput, LargeBlockOnAFullDiskIsReported) {
  TempDir dir;
  std::string ring;  // about 600 KB of edge lines in a few blocks
  for (int v = 0; v < 4000; ++v)
    ring += std::to_string(v) + " " + std::to_string((v + 1) % 4000) + "\n";
  write_file(dir / "g.edges", ring);
  fs::create_symlink("/dev/full", dir / "out.ecounts");
  const Result r = run(dir, kBin, "--format=edges --pairs=edges --threads=2 g.edges out");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.err, "\nout.ecounts: No space left on device\n")) << r.err;
}

// Every pair on several threads: each pair file is written by a thread of its own, and a full
// disk under any one of them ends the run with that file named and status 1, without a hang.
TEST(OrbtallyFailingOutput, PairFileOnAFullDiskIsReportedFromEveryWriter) {
  std::string ring;  // some MB of pair lines, in many blocks
  for (int v = 0; v < 4000; ++v)
    ring += std::to_string(v) + " " + std::to_string((v + 1) % 4000) + "\n";
  for (const std::string name : {"out.ecounts", "out.necounts", "out.orbtallys"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    write_file(dir / "g.edges", ring);
    fs::create_symlink("/dev/full", dir / name);
    const Result r = run(dir, kBin, "--format=edges --threads=4 g.edges out");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.err, "\n" + name + ": No space left on device\n")) << r.err;
  }
}

// A million nodes take far more than the limit for their per-node counters: the run must end
// with the counter's memory message and status 1, not be killed or abort.
TEST(OrbtallyMemory, GraphThatDoesNotFitEndsWithMessage) {
  if (kAddressSanitizer) GTEST_SKIP() << "address space limits do not work with AddressSanitizer";
  TempDir dir;
  std::string input = kHead + "1000000\n";
  for (int i = 0; i < 1000000; ++i) input += "|{a}|\n";
  write_file(dir / "g.gw", input + "0\n");
  const Result r = run(dir, kBin, "g.gw out", kMemoryKib);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.err, "calloc: Cannot allocate memory\n")) << r.err;
}

// Under an address-space limit that holds the graph but not the stacks of 64 threads, the
// threads that cannot be started leave their work to those that did, in every mode: the files
// are those of a one-thread run (before, the run aborted). The threads that start take the space
// in steps of a stack, so what is left for the workers' own allocations depends on the program's
// size against the limit: with 64 MiB most runs ran out once the program had grown by 90 KB
// (63 and 65 MiB did not); 60 MiB leaves room with either size.
TEST(OrbtallyMemory, ThreadsThatCannotStartLeaveTheirWork) {
  if (kAddressSanitizer) GTEST_SKIP() << "address space limits do not work with AddressSanitizer";
  TempDir dir;
  write_file(dir / "g.gw", kGraph);
  for (const std::string mode : {"all", "edges", "none"}) {
    SCOPED_TRACE(mode);
    const Result many = run(dir, kBin, "--threads=64 --pairs=" + mode + " g.gw many", 60 * 1024);
    ASSERT_EQ(many.status, 0) << many.err;
    const Result one = run(dir, kBin, "--threads=1 --pairs=" + mode + " g.gw one");
    ASSERT_EQ(one.status, 0) << one.err;
    for (const std::string& name : names_in(dir.path())) {
      if (name.rfind("one", 0) != 0) continue;
      EXPECT_EQ(read_file(dir / ("many" + name.substr(3))), read_file(dir / name)) << name;
    }
  }
}

// Standard-output mode writes no pair file and keeps no pair counter: a grid, whose pairs within
// distance 4 would take far more than the limit in counters, runs through under it and prints
// what a node-orbit run prints.
TEST(OrbtallyMemory, StandardOutputModeKeepsNoPairCounter) {
  if (kAddressSanitizer) GTEST_SKIP() << "address space limits do not work with AddressSanitizer";
  TempDir dir;
  constexpr int kSide = 250;  // 62,500 nodes, over a million unjoined pairs within distance 4
  std::string input = kHead + std::to_string(kSide * kSide) + "\n";
  for (int i = 0; i < kSide * kSide; ++i) input += "|{a}|\n";
  std::string edges;
  int num_edges = 0;
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      const int v = r * kSide + c + 1;
      if (c + 1 < kSide) edges += std::to_string(v) + " " + std::to_string(v + 1) + " 0 |{}|\n";
      if (r + 1 < kSide) edges += std::to_string(v) + " " + std::to_string(v + kSide) + " 0 |{}|\n";
      num_edges += (c + 1 < kSide) + (r + 1 < kSide);
    }
  }
  write_file(dir / "g.gw", input + std::to_string(num_edges) + "\n" + edges);
  const Result all = run(dir, kBin, "--threads=2 g.gw -", kMemoryKib);
  ASSERT_EQ(all.status, 0) << all.err;
  const Result none = run(dir, kBin, "--pairs=none --threads=2 g.gw -");
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(all.out, none.out);
}

}  // namespace
}  // namespace hardening
