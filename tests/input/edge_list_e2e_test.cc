// The built orbtally on edge lists: the same graph as an edge list (plain or gzipped) and as a
// LEDA file gives byte-identical output files; errors end with their message and status 1; and
// the help text and usage line of the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "leda_text.h"
#include "test_files.h"

namespace orbtally {
namespace {

namespace fs = std::filesystem;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;
using testing_files::write_gzip;

using scratch::files_in;
using scratch::Result;

// Runs orbtally with `args` (passed to the shell as written) inside `tmp / dir`.
Result run_in(const TempDir& tmp, const std::string& dir, const std::string& args) {
  fs::create_directories(tmp / dir);
  return scratch::run(tmp / dir, ORBTALLY_BIN, args);
}

// The graph an edge list describes, worked out line by line in the plainest way: names in order
// of first appearance, edge lines of nodes numbered from 0, and the numbers of self-loops and
// repeated edges.
struct Parsed {
  std::vector<std::string> names;
  std::vector<std::pair<int, int>> lines;
  int self_loops = 0;
  int repeats = 0;
};

Parsed parse(const std::string& text) {
  Parsed p;
  std::map<std::string, int> number;
  std::set<std::pair<int, int>> seen;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string s, t;
    if (!(words >> s) || s[0] == '#' || s[0] == '%') continue;
    words >> t;
    for (const std::string& name : {s, t})
      if (number.emplace(name, static_cast<int>(number.size())).second) p.names.push_back(name);
    const int u = number[s], v = number[t];
    p.lines.emplace_back(u, v);
    if (u == v)
      ++p.self_loops;
    else if (!seen.insert({std::min(u, v), std::max(u, v)}).second)
      ++p.repeats;
  }
  return p;
}

std::string leda_text(const Parsed& p) { return scratch::leda_text(p.names, p.lines); }

// A seeded random graph on 24 named nodes, with self-loops and repeats in both directions.
std::string random_edge_list() {
  std::mt19937 rng(7);
  std::string text = "% random graph\n";
  for (int k = 0; k < 110; ++k) {
    const unsigned u = rng() % 24, v = rng() % 24;
    text.append("v").append(std::to_string(u)).append(k % 3 ? " v" : "\tv");
    text.append(std::to_string(v)).append(k % 5 ? "\n" : " 1.0\r\n");
  }
  return text;
}

struct Graph {
  const char* name;
  std::string edge_list;
  bool gzipped;
};

void PrintTo(const Graph& c, std::ostream* os) { *os << c.name; }

class SameOutputAsLeda : public testing::TestWithParam<Graph> {};

TEST_P(SameOutputAsLeda, EveryFileIdentical) {
  const Graph& c = GetParam();
  const Parsed parsed = parse(c.edge_list);
  TempDir tmp;
  write_file(tmp / "net.gw", leda_text(parsed));
  if (c.gzipped)
    write_gzip(tmp / "net.txt", c.edge_list);
  else
    write_file(tmp / "net.txt", c.edge_list);

  // One thread: the progress line then has one step per root, the same in both runs.
  const Result leda = run_in(tmp, "leda", "--threads=1 ../net.gw out");
  const Result edges = run_in(tmp, "edges", "--threads=1 --format=edges ../net.txt out");
  ASSERT_EQ(leda.status, 0) << leda.err;
  ASSERT_EQ(edges.status, 0) << edges.err;
  // The summary line is the only difference on the standard error stream.
  EXPECT_EQ(edges.err, "Dropped " + std::to_string(parsed.self_loops) + " self-loops and " +
                           std::to_string(parsed.repeats) + " repeated edges.\n" + leda.err);
  EXPECT_EQ(leda.err.find("Dropped"), std::string::npos);

  const auto want = files_in(tmp / "leda");
  const auto got = files_in(tmp / "edges");
  ASSERT_TRUE(want.count("out.orbtallys") && want.count("out.e_117_freq") &&
              want.count("out.cl_72_freq"));
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    ASSERT_NE(it, got.end()) << name;
    EXPECT_EQ(it->second, bytes) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, SameOutputAsLeda,
    testing::Values(
        Graph{"Path", "x y\ny z\n", false},
        // Comments, tabs, extra columns, CRLF, a self-loop that is a node's only line, repeats.
        Graph{"MixedLines",
              "# toy network\n% second comment\nn1 n2 1.0\nn2\tn3\t2.0\n\n  \t\nn3 n1\r\n"
              "n3 n3\nn2 n1\n10 n1 weight 3\nx7 x7\n10 x7\nB2 10\nB2 n3\nn3 x7\n",
              false},
        Graph{"Random", random_edge_list(), false},
        Graph{"RandomGzipped", random_edge_list(), true}),
    [](const testing::TestParamInfo<Graph>& p) { return std::string(p.param.name); });

struct Failure {
  const char* name;
  std::string input;  // written to in.txt, gzipped when `gzipped`
  bool gzipped;
  std::string message;
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class EdgeListFailure : public testing::TestWithParam<Failure> {};

TEST_P(EdgeListFailure, EndsWithMessageAndStatus1) {
  const Failure& c = GetParam();
  TempDir tmp;
  if (c.gzipped) {
    write_gzip(tmp / "full.gz", c.input);
    const std::string bytes = read_file(tmp / "full.gz");
    write_file(tmp / "in.txt", bytes.substr(0, bytes.size() / 2));
  } else {
    write_file(tmp / "in.txt", c.input);
  }
  const Result r = run_in(tmp, "run", "--format=edges ../in.txt out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.message);
}

INSTANTIATE_TEST_SUITE_P(Inputs, EdgeListFailure,
                         testing::Values(Failure{"OneNameOnALine", "# c\na b\n\nb\nc d\n", false,
                                                 "Error: line 4: expected two node names\n"},
                                         Failure{"TruncatedGzip", random_edge_list(), true,
                                                 "Error: the gzip input is truncated\n"}),
                         [](const testing::TestParamInfo<Failure>& p) {
                           return std::string(p.param.name);
                         });

TEST(CommandLine, HelpDescribesTheEdgeListAndExits0) {
  TempDir tmp;
  const Result r = run_in(tmp, ".", "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: ", 0), 0u);
  EXPECT_NE(r.out.find("--format=leda|edges"), std::string::npos);
  EXPECT_NE(r.out.find("Edge list (--format=edges)"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

// Each mistake is named, then the usage line follows.
TEST(CommandLine, MistakesAreNamedBeforeTheUsageLine) {
  TempDir tmp;
  write_file(tmp / "net.txt", "a b\n");
  const std::string usage =
      "Usage: " ORBTALLY_BIN " [options] <input graph> <output name> (see --help)\n";
  struct Case {
    const char* args;
    const char* problem;
  };
  for (const Case& c : {
           Case{"--bogus net.txt out", "unknown option --bogus"},
           Case{"--pair=edges net.txt out", "unknown option --pair=edges"},
           Case{"--format=csv net.txt out",
                "--format is leda or edges (--format=leda, --format=edges)"},
           Case{"--format=EDGES net.txt out",
                "--format is leda or edges (--format=leda, --format=edges)"},
           Case{"--format edges net.txt out",
                "--format is leda or edges (--format=leda, --format=edges)"},
           Case{"--threads=0 net.txt out",
                "--threads needs a positive number, at most 4096 (--threads=4)"},
           Case{"--threads=+2 net.txt out",
                "--threads needs a positive number, at most 4096 (--threads=4)"},
           Case{"--pairs=some net.txt out",
                "--pairs is all, edges or none (--pairs=all, --pairs=edges, --pairs=none)"},
           Case{"--help=yes", "--help takes no value"},
           Case{"net.txt out --pairs=edges",
                "option --pairs=edges after the arguments; options go first"},
           Case{"--format=edges",
                "expected two arguments, the input graph and the output name; got 0"},
       }) {
    const Result r = run_in(tmp, ".", c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, "Error: " + std::string(c.problem) + "\n" + usage) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

}  // namespace
}  // namespace orbtally
