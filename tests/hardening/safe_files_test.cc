// orbtally never loses a user's file: an output that is the input is refused, a bad input
// leaves earlier results as they were, and an interrupted run removes what it was in the middle
// of writing and says which files are complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hostile_run.h"

extern char** environ;

namespace hardening {
namespace {

namespace fs = std::filesystem;

const std::string kBin = ORBTALLY_BIN;

// A path p-q-r joined to a triangle r-s-t.
const std::string kGraph =
    "LEDA.GRAPH\nstring\nint\n-2\n5\n|{p}|\n|{q}|\n|{r}|\n|{s}|\n|{t}|\n5\n"
    "1 2 0 |{}|\n2 3 0 |{}|\n3 4 0 |{}|\n4 5 0 |{}|\n5 3 0 |{}|\n";

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Each mistake names an output that is the input itself, under some name: the run is refused
// before anything is written, and the input keeps its bytes.
TEST(SafeFiles, OutputThatIsTheInputIsRefused) {
  struct Case {
    const char* name;
    const char* setup;  // shell commands run in the directory first
    const char* args;
    const char* clash;  // the output file named in the message
  };
  for (const Case& c : {
           Case{"SameName", "", "g.gw g.gw", "g.gw"},
           Case{"SameEdgeList", "cp e.txt same.txt", "--format=edges same.txt same.txt",
                "same.txt"},
           Case{"OtherPath", "mkdir d", "d/../g.gw ./g.gw", "./g.gw"},
           Case{"SymbolicLink", "ln -s g.gw link", "g.gw link", "link"},
           Case{"HardLink", "ln g.gw hard", "hard g.gw", "g.gw"},
           Case{"DerivedName", "cp g.gw out.ndump2", "out.ndump2 out", "out.ndump2"},
           Case{"DistributionName", "cp g.gw out.e_117_freq", "out.e_117_freq out",
                "out.e_117_freq"},
           Case{"StandardInput", "", "- g.gw <g.gw", "g.gw"},
       }) {
    TempDir dir;
    write_file(dir / "g.gw", kGraph);
    write_file(dir / "e.txt", "a b\nb c\n");
    if (*c.setup) {
      ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && " + c.setup).c_str()), 0);
    }
    const std::set<std::string> before = names_in(dir.path());
    std::map<std::string, std::string> bytes;
    for (const auto& name : before)
      if (fs::is_regular_file(dir / name)) bytes[name] = read_file(dir / name);
    // scratch::run gives an empty standard input; a shell in between lets a case redirect its
    // own.
    const Result r = run(dir, "/bin/sh", "-c \"exec '" + kBin + "' " + c.args + "\"");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "Error: the output file " + std::string(c.clash) +
                         " is the input; nothing was written.\n")
        << c.name;
    EXPECT_EQ(names_in(dir.path()), before) << c.name;
    for (const auto& [name, text] : bytes) EXPECT_EQ(read_file(dir / name), text) << c.name;
  }
}

// A rerun that fails while reading leaves every file of the earlier good run as it was.
TEST(SafeFiles, FailedRerunKeepsTheEarlierResults) {
  TempDir dir;
  write_file(dir / "g.gw", kGraph);
  ASSERT_EQ(run(dir, kBin, "g.gw out").status, 0);
  const auto good = scratch::files_in(dir.path());
  write_file(dir / "bad.gw", "LEDA.GRAPH\nstring\nint\n2\n|{a}|\nb\n");
  write_file(dir / "net.txt", "a b\nb c\n");
  for (const char* args : {"bad.gw out", "net.txt out", "missing.gw out"}) {
    const Result r = run(dir, kBin, args);
    EXPECT_EQ(r.status, 1) << args;
    auto now = scratch::files_in(dir.path());
    now.erase("bad.gw");
    now.erase("net.txt");
    EXPECT_TRUE(now == good) << args;
  }
  // An edge list read as LEDA gets a hint at the option it needs.
  const Result r = run(dir, kBin, "net.txt out");
  EXPECT_EQ(r.err,
            "ERROR: Invalid input file\nThe input does not start with LEDA.GRAPH; for an edge "
            "list, use --format=edges.\n");
}

TEST(SafeFiles, DashAsInputReadsTheStandardInput) {
  TempDir dir;
  write_file(dir / "g.gw", kGraph);
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  ASSERT_EQ(run(dir, kBin, "g.gw a/out").status, 0);
  ASSERT_EQ(run(dir, "/bin/sh", "-c \"exec '" + kBin + "' - b/out <g.gw\"").status, 0);
  EXPECT_TRUE(scratch::files_in(dir / "a") == scratch::files_in(dir / "b"));
}

// Labels that the pair files cannot carry are flagged; the files keep their bytes.
TEST(SafeFiles, LabelsWithBlanksOrSharedAreFlagged) {
  TempDir dir;
  write_file(dir / "g.gw",
             "LEDA.GRAPH\nstring\nint\n-2\n4\n|{a b}|\n|{c}|\n|{c}|\n|{d}|\n3\n"
             "1 2 0 |{}|\n2 3 0 |{}|\n3 4 0 |{}|\n");
  const Result r = run(dir, kBin, "g.gw out");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Warning: node labels contain blanks (node 1: \"a b\"); orbfold and "
                       "pairscore cannot read the pair files back.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Warning: nodes 2 and 3 share the label \"c\"; their lines in the output "
                       "files cannot be told apart.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir / "out.ndump2").substr(0, 6), "a b 1 ");
  // Plain labels: no warning at all.
  write_file(dir / "ok.gw", kGraph);
  EXPECT_EQ(run(dir, kBin, "ok.gw ok").err.find("Warning"), std::string::npos);
}

// Starts `program` (orbtally unless given) in `dir` with its standard error caught in
// dir/.stderr; returns its pid.
pid_t start(const fs::path& dir, const std::vector<std::string>& args,
            const std::string& program = kBin) {
  const std::string command = "cd '" + dir.string() + "' && exec '" + program + "'";
  std::string line = command;
  for (const auto& a : args) line += " '" + a + "'";
  line += " 2>.stderr </dev/null";
  const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  return pid;
}

// Waits until `path` exists (at most ten seconds).
bool appears(const fs::path& path) {
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int stop(pid_t pid, int sig) {
  kill(pid, sig);
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// A named pipe in the way of one result file holds the run at the moment it creates that file:
// the files before it are complete, those opened with it are half written. An interrupt then
// removes the half-written ones, names the complete ones, and exits with 128 + the signal.
TEST(SafeFiles, InterruptedRunRemovesWhatItWasWriting) {
  TempDir clean;
  write_file(clean / "g.gw", kGraph);
  ASSERT_EQ(run(clean, kBin, "g.gw out").status, 0);
  struct Case {
    const char* fifo;     // the file the run stops at
    const char* waiting;  // a file that exists once the run waits there
    int sig;
    std::set<std::string> kept;
    std::string says;  // the end of the standard error stream
  };
  for (const Case& c : {
           Case{"out.ndump2",
                "out.gr_freq",
                SIGINT,
                {"out"},
                "\nInterrupted (SIGINT). Removed the unfinished out.gr_freq. Complete: out.\n"},
           Case{"out.cl_05_freq",
                "out.cl_04_freq",
                SIGTERM,
                {"out", "out.gr_freq", "out.cl_01_freq", "out.cl_02_freq", "out.cl_03_freq",
                 "out.cl_04_freq"},
                "\nTerminated (SIGTERM). Removed the unfinished out.ndump2, out.ecounts, "
                "out.necounts, out.orbtallys. Complete: out, out.gr_freq, out.cl_01_freq to "
                "out.cl_04_freq.\n"},
       }) {
    TempDir dir;
    write_file(dir / "g.gw", kGraph);
    ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0600), 0);
    const pid_t pid = start(dir.path(), {"g.gw", "out"});
    ASSERT_TRUE(appears(dir / c.waiting)) << c.fifo;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(stop(pid, c.sig), 128 + c.sig) << c.fifo;
    const std::string err = read_file(dir / ".stderr");
    EXPECT_TRUE(ends_with(err, c.says)) << err;
    std::set<std::string> left = names_in(dir.path());
    left.erase("g.gw");
    left.erase(".stderr");
    left.erase(c.fifo);
    EXPECT_EQ(left, c.kept) << c.fifo;
    for (const auto& name : c.kept) EXPECT_EQ(read_file(dir / name), read_file(clean / name));
  }
}

// A node file that cannot be created stops the run with its name, on one thread and on several:
// the files before it are kept, and no pair file or pair distribution is left, complete or not.
TEST(SafeFiles, NodeFileInTheWayStopsTheRunBeforeThePairFiles) {
  for (const char* threads : {"--threads=1", "--threads=4"}) {
    TempDir dir;
    write_file(dir / "g.gw", kGraph);
    fs::create_directory(dir / "out.cl_05_freq");
    const Result r = run(dir, kBin, std::string(threads) + " g.gw out");
    EXPECT_EQ(r.status, 1) << threads;
    EXPECT_NE(r.err.find("out.cl_05_freq: Is a directory"), std::string::npos) << r.err;
    std::set<std::string> left = names_in(dir.path());
    left.erase("g.gw");
    left.erase("out.cl_05_freq");
    EXPECT_EQ(left, (std::set<std::string>{"out", "out.gr_freq", "out.cl_01_freq", "out.cl_02_freq",
                                           "out.cl_03_freq", "out.cl_04_freq"}))
        << threads;
  }
}

// While counting nothing is complete: the empty main output is removed too.
TEST(SafeFiles, InterruptWhileCountingLeavesNoFile) {
  TempDir dir;
  // A clique of 60 nodes has five million five-node sets: counting them all takes a while.
  std::string g = "LEDA.GRAPH\nstring\nint\n-2\n60\n";
  for (int i = 0; i < 60; ++i) g += "|{n" + std::to_string(i) + "}|\n";
  g += std::to_string(60 * 59 / 2) + "\n";
  for (int i = 1; i <= 60; ++i)
    for (int j = i + 1; j <= 60; ++j)
      g += std::to_string(i) + " " + std::to_string(j) + " 0 |{}|\n";
  write_file(dir / "g.gw", g);
  const pid_t pid = start(dir.path(), {"--engine=walk", "g.gw", "out"});
  ASSERT_TRUE(appears(dir / "out"));
  EXPECT_EQ(stop(pid, SIGINT), 130);
  EXPECT_TRUE(
      ends_with(read_file(dir / ".stderr"),
                "\nInterrupted (SIGINT). Removed the unfinished out. No file is complete.\n"))
      << read_file(dir / ".stderr");
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// The tools write their output as they read: fed from a pipe that stays open, a tool waits with
// its output begun and cut mid-way; an interrupt removes it and says so.
TEST(SafeFiles, InterruptedToolRemovesItsOutput) {
  std::string fold_line = "a b";
  for (int k = 0; k < 49; ++k) fold_line += " 1";
  std::string tally_line = "a b 1";
  for (int k = 0; k < 117; ++k) tally_line += " 0";
  for (const auto& [program, line] :
       {std::pair<std::string, std::string>{ORBFOLD_BIN, tally_line + "\n"},
        {PAIRSCORE_BIN, fold_line + "\n"}}) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "in").c_str(), 0600), 0);
    const pid_t pid = start(dir.path(), {"in", "out"}, program);
    std::FILE* feed = std::fopen((dir / "in").c_str(), "w");
    ASSERT_NE(feed, nullptr);
    // More than the tools read at once, so that they have begun their output.
    for (int i = 0; i < (4 << 20) / static_cast<int>(line.size()); ++i)
      std::fputs(line.c_str(), feed);
    std::fflush(feed);
    ASSERT_TRUE(appears(dir / "out")) << program;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(stop(pid, SIGINT), 130) << program;
    std::fclose(feed);
    EXPECT_EQ(read_file(dir / ".stderr"), "Interrupted (SIGINT). Removed the unfinished out.\n");
    EXPECT_FALSE(fs::exists(dir / "out")) << program;
  }
}

TEST(SafeFiles, ListOrbitsPrintsTheCatalogue) {
  TempDir dir;
  const Result r = run(dir, kBin, "--list-orbits");
  EXPECT_EQ(r.status, 0);
  for (const char* line :
       {"graphlet\tname\tnodes\tedges\n1\tP3\t3\t2\n", "\n29\tK5\t5\t10\n",
        "\nnode orbit\tgraphlet\tname\n1\tP3\tP3_A [end]\n", "\n23\tX11\tX11_B\n",
        "\nedge orbit\tgraphlet\tnode orbits of its two nodes\n1\tP3\tP3_A [end] - P3_B [mid]\n",
        "\n68\tK5\tK5_A - K5_A\n",
        "\nnon-edge orbit\tgraphlet\tnode orbits of its two nodes\n69\tP3\tP3_A [end] - "
        "P3_A [end]\n",
        "\n117\tX28\tX28_A - X28_A\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  // Four headers, 29 + 72 + 68 + 49 rows and three blank lines between the sections.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4 + 29 + 72 + 68 + 49 + 3);
}

}  // namespace
}  // namespace hardening
