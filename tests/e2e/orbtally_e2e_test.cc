// orbtally run as a user runs it: the command line, the progress line, the files it writes byte
// for byte on small graphs, standard-output mode and the failures with their exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_helpers.h"

namespace {

using e2e::leda;
using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
namespace fs = std::filesystem;

// Runs the built program on small graphs and compares its exit status, its output streams and the
// files it leaves with fixed text or with a second, undisturbed run. A test makes its own
// temporary directory, writes the input there, runs the program in it and reads the results back,
// so the tests share nothing but the path of the program. The expected text is put together from
// runs of zero columns and blocks of total lines, so a changed column count, separator or file
// name shows up as a mismatch.
const std::string kBin = ORBTALLY_BIN;

// Every zero brings its own leading space, so the result can follow a label or another column
// directly: zeros(2) is " 0 0" and zeros(0) adds nothing.
std::string zeros(int k) {
  std::string s;
  for (int i = 0; i < k; ++i) s += " 0";
  return s;
}

// 29 total lines with `value` at graphlet `g` (1-based) and zero elsewhere.
std::string totals(int g = 0, int value = 0) {
  // Lines are numbered from 1, so the default g of 0 matches none of them and gives the all-zero
  // block expected for a graph without nodes.
  std::string s;
  for (int i = 1; i <= 29; ++i)
    s += std::to_string(i) + "\t" + std::to_string(i == g ? value : 0) + "\n";
  return s;
}

std::string numbered(const std::string& stem, const char* kind, int k) {
  char buf[16];
  // Two digits are a minimum, not a limit: 3 becomes 03 while 117 stays 117, as in out.cl_03_freq
  // and out.e_117_freq.
  std::snprintf(buf, sizeof buf, "%02d", k);
  return stem + "." + kind + "_" + buf + "_freq";
}

TEST(Orbtally, TriangleFilesByteForByte) {
  TempDir dir;
  write_file(dir / "g.gw", leda({"p", "q", "r"}, {{1, 2}, {2, 3}, {1, 3}}));
  // On one thread the progress line has one step per root.
  const auto r = run(dir, kBin, "--threads=1 g.gw out");
  ASSERT_EQ(r.status, 0) << r.err;
  // The percentage is the root's number over the three nodes, 1/3 = 33.3%. The whole stream is
  // compared, so the run has to finish within its first minute.
  EXPECT_EQ(r.err,
            "\rnode #     0 (0.0%) [0 min elapsed]\rnode #     1 (33.3%) [0 min elapsed]"
            "\rnode #     2 (66.7%) [0 min elapsed]\nCounting complete.\n");
  EXPECT_EQ(read_file(dir / "out"), totals(2, 1));
  EXPECT_EQ(read_file(dir / "out.gr_freq"), totals(2, 1));
  // A distribution line holds a count and the number of nodes that have it. All three corners have
  // count 1 in column 3, which gives 1 and 3; a column with no positive count gets a line of two
  // zeros.
  for (int k = 1; k <= 72; ++k)
    EXPECT_EQ(read_file(dir / numbered("out", "cl", k)), k == 3 ? "1\t3\n" : "0\t0\n") << k;
  EXPECT_EQ(read_file(dir / "out.cl_00_freq"), "2\t3\n");
  std::string dump;
  // After the label come the degree, 2, and 72 orbit columns: the three written here and 69 zeros.
  for (const char* l : {"p", "q", "r"}) dump += std::string(l) + " 2 0 0 1" + zeros(69) + "\n";
  EXPECT_EQ(read_file(dir / "out.ndump2"), dump);
  // A constant 1 precedes the 68 edge orbit columns. The second of these belongs to the triangle,
  // so two are given here and 66 are zeros.
  const std::string edge = " 1 0 1" + zeros(66);
  EXPECT_EQ(read_file(dir / "out.ecounts"), "p q" + edge + "\np r" + edge + "\nq r" + edge + "\n");
  EXPECT_EQ(read_file(dir / "out.necounts"), "");
  // These lines go on with 49 columns for unjoined pairs, 1 + 68 + 49 = 118 numbers in all. A
  // joined pair leaves the last 49 at zero.
  const std::string tally = edge + zeros(49) + "\n";
  EXPECT_EQ(read_file(dir / "out.orbtallys"), "p q" + tally + "p r" + tally + "q r" + tally);
  EXPECT_EQ(read_file(dir / "out.e_00_freq"), "1 3");
  // A pair adds 2 to its distribution, so three edges with count 1 give 6.
  for (int k = 1; k <= 117; ++k)
    EXPECT_EQ(read_file(dir / numbered("out", "e", k)), k == 2 ? "1\t6\n" : "0\t0\n") << k;
  EXPECT_TRUE(fs::exists(dir / "out.e_117_freq"));
}

TEST(Orbtally, PathPairFiles) {
  TempDir dir;
  write_file(dir / "g.gw", leda({"p", "q", "r"}, {{1, 2}, {2, 3}}));
  ASSERT_EQ(run(dir, kBin, "g.gw out").status, 0);
  EXPECT_EQ(read_file(dir / "out"), totals(1, 1));
  // The joined pairs have their 1 in the first of the 68 edge columns, and the ends p and r have
  // theirs in the first of the 49 columns after them. Lines are ordered by first node, so p r
  // comes before q r.
  EXPECT_EQ(read_file(dir / "out.orbtallys"),
            "p q 1 1" + zeros(67) + zeros(49) + "\n" +           //
                "p r 1" + zeros(68) + " 1" + zeros(48) + "\n" +  //
                "q r 1 1" + zeros(67) + zeros(49) + "\n");
  // Unlike the combined file, this one has no constant 1 in front: the 1 here is the count itself.
  EXPECT_EQ(read_file(dir / "out.necounts"), "p r 1" + zeros(48) + "\n");
  EXPECT_EQ(read_file(dir / "out.cl_01_freq"), "1\t2\n");
  EXPECT_EQ(read_file(dir / "out.cl_02_freq"), "1\t1\n");
  EXPECT_EQ(read_file(dir / "out.cl_00_freq"), "1\t2\n2\t1\n");
  EXPECT_EQ(read_file(dir / "out.e_01_freq"), "1\t4\n");
  // Distributions of unjoined pairs follow the 68 of joined ones, so their first is number 69. The
  // single pair p r adds 2.
  EXPECT_EQ(read_file(dir / "out.e_69_freq"), "1\t2\n");
  EXPECT_EQ(read_file(dir / "out.e_00_freq"), "1 2");
}

TEST(Orbtally, EdgeOfTwoNodesHasNoPairLineButCounts) {
  TempDir dir;
  // The second edge repeats the first backwards and the third is a loop at c. Neither adds to a
  // degree: a and b keep degree 1 and c has 0.
  write_file(dir / "g.gw", leda({"a", "b", "c"}, {{1, 2}, {2, 1}, {3, 3}}));
  ASSERT_EQ(run(dir, kBin, "g.gw out").status, 0);
  EXPECT_EQ(read_file(dir / "out.orbtallys"), "");
  // This number follows the edge lines of the input, repeat and loop included, so it is 3 although
  // one pair of nodes is joined.
  EXPECT_EQ(read_file(dir / "out.e_00_freq"), "1 3");
  EXPECT_EQ(read_file(dir / "out.cl_00_freq"), "0\t1\n1\t2\n");
  EXPECT_EQ(read_file(dir / "out.ndump2"),
            "a 1" + zeros(72) + "\nb 1" + zeros(72) + "\nc 0" + zeros(72) + "\n");
}

TEST(Orbtally, GraphWithoutNodes) {
  TempDir dir;
  write_file(dir / "g.gw", "LEDA.GRAPH\nstring\nint\n-2\n0\n0\n");
  const auto r = run(dir, kBin, "g.gw out");
  ASSERT_EQ(r.status, 0);
  // With no root there is no progress step, and just the newline that ends the progress line
  // remains.
  EXPECT_EQ(r.err, "\nCounting complete.\n");
  EXPECT_EQ(read_file(dir / "out"), totals());
  EXPECT_EQ(read_file(dir / "out.cl_72_freq"), "0\t0\n");
  // The degree file has one line per degree that occurs, so it is empty here, while the numbered
  // distributions still get their line of zeros.
  EXPECT_EQ(read_file(dir / "out.cl_00_freq"), "");
  EXPECT_EQ(read_file(dir / "out.ndump2"), "");
  EXPECT_EQ(read_file(dir / "out.e_00_freq"), "1 0");
}

TEST(Orbtally, StandardOutputMode) {
  TempDir dir;
  write_file(dir / "g.gw", leda({"p", "q", "r"}, {{1, 2}, {2, 3}, {1, 3}}));
  const auto r = run(dir, kBin, "g.gw -");
  ASSERT_EQ(r.status, 0);
  std::string want = totals(2, 1);
  // The stream holds the totals, then distributions 1 to 72, and the degree distribution last
  // although its number is 00.
  for (int k = 1; k <= 72; ++k) want += k == 3 ? "1\t3\n" : "0\t0\n";
  want += "2\t3\n";
  EXPECT_EQ(r.out, want);
  // Nothing but the input was created.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

// A file that cannot be created is named with the system's reason and the run ends with status
// 1, but writes every other file in full.
TEST(Orbtally, FileThatCannotBeCreatedIsReportedAndTheOthersWritten) {
  TempDir clean;
  write_file(clean / "g.gw", leda({"p", "q", "r"}, {{1, 2}, {2, 3}}));
  ASSERT_EQ(run(clean, kBin, "g.gw out").status, 0);
  for (const char* blocked :
       {"out.gr_freq", "out.ndump2", "out.ecounts", "out.necounts", "out.orbtallys"}) {
    TempDir dir;
    write_file(dir / "g.gw", leda({"p", "q", "r"}, {{1, 2}, {2, 3}}));
    // A directory under the output's name makes opening it for writing fail, whatever rights the
    // user running the test has.
    fs::create_directory(dir / blocked);
    const auto r = run(dir, kBin, "g.gw out");
    EXPECT_EQ(r.status, 1) << blocked;
    EXPECT_NE(r.err.find(std::string(blocked) + ": Is a directory\n"), std::string::npos) << r.err;
    for (const auto& [name, text] : scratch::files_in(clean.path())) {
      // The blocked name is a directory here and g.gw is the input; all other files must equal
      // those of the undisturbed run.
      if (name == blocked || name == "g.gw") continue;
      EXPECT_EQ(read_file(dir / name), text) << blocked << ": " << name;
    }
  }
}

TEST(Orbtally, DirectoryInTheWayOfADistributionStopsTheRun) {
  struct Case {
    const char* blocked;
    const char* last_written;
  };
  // One case blocks a node distribution and one a pair distribution. Both sit in the middle of
  // their series, so the file just before shows how far the run came.
  for (const Case& c :
       {Case{"out.cl_05_freq", "out.cl_04_freq"}, Case{"out.e_100_freq", "out.e_99_freq"}}) {
    TempDir dir;
    write_file(dir / "g.gw", leda({"p", "q", "r"}, {{1, 2}, {2, 3}}));
    fs::create_directory(dir / c.blocked);
    const auto r = run(dir, kBin, "g.gw out");
    EXPECT_EQ(r.status, 1) << c.blocked;
    EXPECT_NE(r.err.find(std::string(c.blocked) + ": Is a directory\n"), std::string::npos)
        << r.err;
    // A path of three nodes has no count in either of these columns, so the last file written is
    // the line of zeros.
    EXPECT_EQ(read_file(dir / c.last_written), "0\t0\n") << c.blocked;
    EXPECT_EQ(read_file(dir / "out"), totals(1, 1));
  }
}

TEST(Orbtally, FailuresAndTheirExitStatus) {
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string err;  // expected ending of the standard error stream
  };
  const std::string triangle = leda({"p", "q", "r"}, {{1, 2}, {2, 3}, {1, 3}});
  for (const Case& c : {
           Case{"NoArguments", "", 1, " [options] <input graph> <output name> (see --help)\n"},
           Case{"ThreeArguments", "g.gw out extra", 1,
                " [options] <input graph> <output name> (see --help)\n"},
           Case{"UnknownOption", "--frobnicate g.gw out", 1,
                " [options] <input graph> <output name> (see --help)\n"},
           Case{"MissingInput", "missing.gw out", 1, "missing.gw: No such file or directory\n"},
           Case{"OutputInMissingDirectory", "g.gw nodir/out", 1,
                "nodir/out: No such file or directory\n"},
           Case{"MalformedNodeSection", "bad.gw out", 1, "ERROR: Invalid input file\n"},
           Case{"NodeNumberZero", "zero.gw out", 1,
                "Error: node numbers must be greater than zero.\n"},
       }) {
    TempDir dir;
    write_file(dir / "g.gw", triangle);
    // The second node line lacks the |{ and }| around its label.
    write_file(dir / "bad.gw", "LEDA.GRAPH\nstring\nint\n2\n|{a}|\nb\n");
    // Node numbers start at 1 in this format, and the edge line names node 0 as its source.
    write_file(dir / "zero.gw", "LEDA.GRAPH\nstring\nint\n2\n|{a}|\n|{b}|\n1\n0 1 0 |{}|\n");
    const auto r = run(dir, kBin, c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    // Without this check a shorter stream would make the subtraction below wrap around, and substr
    // would throw instead of reporting the text.
    ASSERT_GE(r.err.size(), c.err.size()) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err) << c.name;
  }
}

// Graphlet 1 is counted where the two ends are not joined, so paths inside triangles are left out:
// 393 + 3 * 45 = 528 paths in all.
TEST(Orbtally, ExampleNetworkCountsTheKnownTriangles) {
  TempDir dir;
  const auto r = run(dir, kBin, "'" + std::string(EXAMPLE_NETWORK) + "' -");
  ASSERT_EQ(r.status, 0) << r.err;
  // Zachary's karate club has 45 triangles.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1), "1\t393\n2\t45\n");
  EXPECT_EQ(r.err.find("Sanity failure"), std::string::npos);
}

}  // namespace
