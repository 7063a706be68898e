// The built orbcompare on networks counted by the built orbtally: the table and its identities,
// the separation of two random graph models, node similarity, the plot file and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scratch.h"

namespace {

using scratch::TempDir;

// Both paths come from macros that the build has to define. scratch::run puts them in single
// quotes and changes into the scratch directory before it starts the program, so a relative path
// would be looked up there and not where the test was started.
const std::string kCompare = ORBCOMPARE_BIN;
const std::string kTally = ORBTALLY_BIN;

// A uniform double in [0, 1) from the top 53 bits, the same on every standard library.
double unit(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

using Edges = std::vector<std::pair<int, int>>;

// Random geometric graph: n points in the unit square, joined when closer than r.
Edges geometric(int n, double r, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> x(n), y(n);
  // Each point draws x before y, as the comma operator fixes. Another order of draws would give
  // other graphs for the same seeds, and the thresholds in the tests are checked on these graphs.
  for (int i = 0; i < n; ++i) x[i] = unit(rng), y[i] = unit(rng);
  Edges e;
  // With j > i each pair is looked at once, smaller number first, and no node is joined to itself.
  // Squared distances are compared, which needs no root.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if ((x[i] - x[j]) * (x[i] - x[j]) + (y[i] - y[j]) * (y[i] - y[j]) < r * r)
        e.emplace_back(i, j);
  return e;
}

// Erdős–Rényi graph with n nodes and exactly m edges.
Edges uniform(int n, std::size_t m, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::set<std::pair<int, int>> chosen;
  // A pair drawn twice leaves the set unchanged, so the loop runs until m different pairs are in.
  // It ends only if m is at most n(n-1)/2, which is 24090 for 220 nodes; an edge count taken from
  // a simple graph on the same n nodes keeps to that.
  while (chosen.size() < m) {
    int a = static_cast<int>(rng() % static_cast<unsigned>(n));
    int b = static_cast<int>(rng() % static_cast<unsigned>(n));
    if (a == b) continue;
    // Ordering the ends makes (5, 2) and (2, 5) the same element of the set, so an undirected edge
    // cannot count twice towards m.
    if (a > b) std::swap(a, b);
    chosen.emplace(a, b);
  }
  return Edges(chosen.begin(), chosen.end());
}

void write_edges(const TempDir& dir, const std::string& name, const Edges& edges) {
  std::string text;
  // A node without an edge leaves no trace in this text, so the file can name fewer nodes than the
  // graph was made with.
  for (const auto& [a, b] : edges) text += std::to_string(a) + " " + std::to_string(b) + "\n";
  scratch::write_file(dir / name, text);
}

// Counts `name` (an edge list in `dir`) into the stem `name` without the extension.
void tally(const TempDir& dir, const std::string& file, const std::string& stem) {
  // ASSERT_EQ leaves only this function when it fails: the caller carries on with its next
  // network.
  const scratch::Result r =
      scratch::run(dir, kTally, "--format=edges --pairs=none " + file + " " + stem);
  ASSERT_EQ(r.status, 0) << r.err;
}

// Splits tab-separated text into rows of cells. The newline at the end adds no row, an empty line
// gives a row without cells, and an empty cell at the end of a line is dropped, so check the
// number of rows before indexing.
std::vector<std::vector<std::string>> table(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream cut(line);
    std::string cell;
    while (std::getline(cut, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// The fixture: two samples of each model, 220 nodes of average degree about 8, counted once for
// every test of the suite.
class Networks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by pointer so that the directory is made when the suite starts and removed in
    // TearDownTestSuite. All tests of the suite work in it, so files they write there must not
    // take the names of the counted networks.
    dir_ = new TempDir;
    const int n = 220;
    // A node away from the border has about n * pi * r^2 neighbours; setting that to 8 gives r of
    // about 0.108 for 220 nodes. Nodes near the border have fewer, as part of their circle lies
    // outside the square.
    const double r = std::sqrt(8.0 / (n * 3.14159265358979));
    const Edges g1 = geometric(n, r, 11), g2 = geometric(n, r, 12);
    write_edges(*dir_, "rgg1.txt", g1);
    write_edges(*dir_, "rgg2.txt", g2);
    // Each uniform graph gets the node and edge numbers of its geometric partner, so a distance
    // between the models cannot come from a different number of edges.
    write_edges(*dir_, "er1.txt", uniform(n, g1.size(), 21));
    write_edges(*dir_, "er2.txt", uniform(n, g2.size(), 22));
    for (const char* s : {"rgg1", "rgg2", "er1", "er2"}) tally(*dir_, std::string(s) + ".txt", s);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static scratch::Result compare(const std::string& args) {
    return scratch::run(*dir_, kCompare, args);
  }
  static TempDir* dir_;
};
TempDir* Networks::dir_ = nullptr;

TEST_F(Networks, TableIdentitiesAndSymmetry) {
  // Naming rgg1 twice gives one pair of a network with itself and one pair in both orders. Three
  // networks make three pairs, four rows with the header.
  const scratch::Result r = compare("--gcd73 rgg1 er1 rgg1");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = table(r.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"network_a", "network_b", "rgf_distance",
                                               "gdd_agreement_arithmetic",
                                               "gdd_agreement_geometric", "gcd11", "gcd73"}));
  // Pairs in order: (rgg1, er1), (rgg1, rgg1), (er1, rgg1).
  EXPECT_EQ(rows[2], (std::vector<std::string>{"rgg1", "rgg1", "0.000000", "1.000000", "1.000000",
                                               "0.000000", "0.000000"}));
  // The two name columns are skipped; the measures must agree as printed text in both orders.
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 2, rows[1].end()),
            std::vector<std::string>(rows[3].begin() + 2, rows[3].end()));
  // Without these two checks, a program that printed distance 0 and agreement 1 for every pair
  // would pass.
  EXPECT_GT(std::stod(rows[1][2]), 0);
  EXPECT_LT(std::stod(rows[1][3]), 1);
}

TEST_F(Networks, CorrelationDistanceSeparatesTheModels) {
  const scratch::Result r = compare("rgg1 rgg2 er1 er2");
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, double> gcd;
  // Column 5 is gcd11. The keys follow the order of the command line, so "rgg1-er1" exists and
  // "er1-rgg1" does not; looking up a wrong key in the map would yield 0.
  for (const auto& row : table(r.out))
    if (row[0] != "network_a") gcd[row[0] + "-" + row[1]] = std::stod(row[5]);
  ASSERT_EQ(gcd.size(), 6u);
  // The larger of the two distances inside a model sets the bar, and each distance across the
  // models must be more than twice that.
  const double within = std::max(gcd["rgg1-rgg2"], gcd["er1-er2"]);
  for (const char* across : {"rgg1-er1", "rgg1-er2", "rgg2-er1", "rgg2-er2"})
    EXPECT_GT(gcd[across], 2 * within) << across << " against " << within;

  // Counting the edge lists first gives the same numbers.
  const scratch::Result counted =
      compare("--count --format=edges --threads=2 rgg1.txt rgg2.txt er1.txt er2.txt");
  ASSERT_EQ(counted.status, 0) << counted.err;
  // With --count the networks appear under their file names, so ".txt" is taken out before the
  // whole output is compared as text.
  EXPECT_EQ(std::regex_replace(counted.out, std::regex("\\.txt"), ""), r.out);
}

TEST_F(Networks, JsonHasTheSameNumbersAtFullPrecision) {
  const scratch::Result tsv = compare("rgg1 er2");
  const scratch::Result json = compare("--format=json rgg1 er2");
  ASSERT_EQ(json.status, 0) << json.err;
  std::smatch m;
  // The pattern fixes the order of the keys and the blanks between them, with no gcd73 as the
  // option is not given. The number groups admit forms such as 1.5e-07 but neither "nan" nor
  // "inf".
  ASSERT_TRUE(std::regex_search(
      json.out, m,
      std::regex(
          "^\\{\"networks\": \\[\"rgg1\", \"er2\"\\], \"pairs\": \\[\\{\"a\": \"rgg1\", \"b\": "
          "\"er2\", \"rgf_distance\": ([0-9.e-]+), \"gdd_agreement_arithmetic\": ([0-9.e-]+), "
          "\"gdd_agreement_geometric\": ([0-9.e-]+), \"gcd11\": ([0-9.e-]+)\\}\\]\\}\n$")))
      << json.out;
  const auto rows = table(tsv.out);
  // The table has six decimals, so rounding moves a value by at most 5e-7: 0.1234564 is printed as
  // 0.123456. m[0] is the whole match, hence the groups start at 1, while the measures start at
  // column 2.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::stod(m[i + 1]), std::stod(rows[1][2 + i]), 5e-7);
}

TEST_F(Networks, NodeSimilarity) {
  const scratch::Result pair = compare("--nodes rgg1 3 17");
  ASSERT_EQ(pair.status, 0) << pair.err;
  const auto rows = table(pair.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"node_u", "node_v", "similarity"}));
  EXPECT_EQ(rows[1][0], "3");
  EXPECT_EQ(rows[1][1], "17");
  const scratch::Result back = compare("--nodes rgg1 17 3");
  EXPECT_EQ(table(back.out)[1][2], rows[1][2]);
  EXPECT_EQ(table(compare("--nodes rgg1 3 3").out)[1][2], "1.000000");

  // --top=K: K rows, u excluded, in decreasing similarity; each equal to the pair query.
  const scratch::Result top = compare("--top=5 --nodes=rgg1 3");
  ASSERT_EQ(top.status, 0) << top.err;
  const auto best = table(top.out);
  ASSERT_EQ(best.size(), 6u);
  for (std::size_t i = 1; i < best.size(); ++i) {
    EXPECT_EQ(best[i][0], "3");
    EXPECT_NE(best[i][1], "3");
    if (i > 1) {
      EXPECT_GE(std::stod(best[i - 1][2]), std::stod(best[i][2]));
    }
    // Compared as text, so the list and the pair query must agree in every printed digit.
    EXPECT_EQ(table(compare("--nodes rgg1 3 " + best[i][1]).out)[1][2], best[i][2]);
  }
  // A node left out of the list (node 17, compared above) is no more similar than the last one.
  bool listed = false;
  for (std::size_t i = 1; i < best.size(); ++i) listed = listed || best[i][1] == "17";
  if (!listed) {
    EXPECT_GE(std::stod(best[5][2]), std::stod(rows[1][2]));
  }
}

TEST_F(Networks, PlotFile) {
  const scratch::Result all = compare("--plot=all.svg rgg1 er1");
  ASSERT_EQ(all.status, 0) << all.err;
  // The list 0-3,72 selects five orbits: 0, 1, 2, 3 and 72.
  const scratch::Result few = compare("--plot=few.svg --orbits=0-3,72 rgg1 er1 rgg2");
  ASSERT_EQ(few.status, 0) << few.err;
  EXPECT_EQ(few.out, compare("rgg1 er1 rgg2").out);  // the plot adds nothing to the table
  auto dimensions = [](const std::string& svg) {
    std::smatch m;
    // EXPECT_TRUE and not ASSERT_TRUE, because the fatal form returns without a value and would
    // not compile in a lambda that returns a pair.
    EXPECT_TRUE(std::regex_search(
        svg, m, std::regex("<svg [^>]*width=\"([0-9.]+)\" height=\"([0-9.]+)\"")));
    return std::make_pair(std::stod(m[1]), std::stod(m[2]));
  };
  auto occurrences = [](const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  };
  const std::string a = scratch::read_file(dir_->path() / "all.svg");
  const std::string f = scratch::read_file(dir_->path() / "few.svg");
  // rfind with start position 0 can match only at the very beginning, so this tests the prefix.
  EXPECT_EQ(a.rfind("<?xml", 0), 0u);
  EXPECT_EQ(a.substr(a.size() - 7), "</svg>\n");
  // 73 panels in rows of 8 against 5 in one row.
  const auto [aw, ah] = dimensions(a);
  const auto [fw, fh] = dimensions(f);
  EXPECT_NEAR(aw, 8 * 170 + 32, 1);
  // 73 panels at 8 to a row need 10 rows, the last with a single panel.
  EXPECT_GT(ah, 10 * 130);
  EXPECT_LT(fw, aw);
  EXPECT_LT(fh, ah / 3);
  EXPECT_GT(a.size(), 50000u);
  // One line per network and orbit that has nodes (every orbit up to 3 has), the legend, and
  // one heat map of 11 x 11 cells per network.
  EXPECT_GE(occurrences(f, "<polyline"), 3u * 4u);
  // Orbit 72 may have no nodes in some of the networks, so the count lies between 3 * 4 = 12 and 3
  // * 5 = 15.
  EXPECT_LE(occurrences(f, "<polyline"), 3u * 5u);
  EXPECT_EQ(occurrences(f, "width=\"14.0\" height=\"14.0\""), 3u * 121u);
}

TEST(BadInput, StatusOneAndAMessage) {
  TempDir dir;
  std::string totals, dump;
  for (int i = 1; i <= 29; ++i)
    totals.append(std::to_string(i)).append("\t").append(std::to_string(i % 3)).append("\n");
  std::string counts;
  // Both nodes get the same 73 counts, which is why their similarity is expected to be 1.000000 at
  // the end of this test.
  for (int j = 0; j < 73; ++j) counts.append(" ").append(std::to_string(j % 4));
  dump.append("a").append(counts).append("\nb c").append(counts).append("\n");
  scratch::write_file(dir / "ok.gr_freq", totals);
  scratch::write_file(dir / "ok.ndump2", dump);
  // "29" followed by a tab occurs only at the start of the last line, so the cut leaves 28 whole
  // lines.
  scratch::write_file(dir / "short.gr_freq", totals.substr(0, totals.find("29\t")));
  scratch::write_file(dir / "short.ndump2", dump);
  scratch::write_file(dir / "word.gr_freq",
                      std::regex_replace(totals, std::regex("\n7\t1"), "\n7\tx"));
  scratch::write_file(dir / "word.ndump2", dump);
  scratch::write_file(dir / "nodump.gr_freq", totals);
  scratch::write_file(dir / "cut.gr_freq", totals);
  scratch::write_file(dir / "cut.ndump2", dump + "c 1 2 3\n");
  // Valid as an edge list but not as LEDA text, so it serves both the --count runs that succeed
  // and the one that fails for want of --format=edges.
  scratch::write_file(dir / "net.txt", "x y\ny z\n");
  scratch::write_file(dir / "one.txt", "x\n");

  // The unaltered files must pass first, so that a failure below comes from the one thing each
  // case changes.
  ASSERT_EQ(scratch::run(dir, kCompare, "ok ok").status, 0);
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"ok", "Error: at least two networks are needed to compare (1 given)"},
      {"", "Error: at least two networks are needed to compare (0 given)"},
      {"ok missing", "Error: cannot read missing.gr_freq: No such file or directory"},
      {"ok nodump", "Error: cannot read nodump.ndump2: No such file or directory"},
      {"ok short", "Error: short.gr_freq: 28 lines, not the 29 graphlet totals"},
      {"word ok", "Error: word.gr_freq: line 7 is not \"7<TAB>count\""},
      {"ok cut",
       "Error: cut.ndump2: line 3 is not a node label followed by its degree and 72 orbit counts"},
      {"--nodes ok a zz", "Error: no node \"zz\" in ok"},
      {"--nodes ok a", "Error: --nodes STEM takes two nodes"},
      {"--nodes ok --top=2 a b", "Error: --nodes STEM --top=K takes one node"},
      {"--nodes", "Error: --nodes needs a stem"},
      {"--top=0 --nodes ok a", "Error: --top needs a positive number"},
      {"--top=3 ok ok", "Error: --top applies only with --nodes"},
      {"--plot=out.png ok ok", "Error: --plot writes SVG only"},
      {"--plot=out ok ok", "Error: --plot needs a file name ending in .svg"},
      {"--plot=nodir/out.svg ok ok",
       "Error: cannot write nodir/out.svg: No such file or directory"},
      {"--orbits=0-80 --plot=o.svg ok ok", "Error: --orbits needs orbit numbers 0 to 72"},
      {"--orbits=1 ok ok", "Error: --orbits applies only with --plot"},
      {"--format=xml ok ok", "Error: --format needs tsv or json"},
      {"--engine=walk ok ok",
       "Error: --format=leda|edges, --engine and --threads apply only with --count"},
      {"--frobnicate ok ok", "Error: unknown option --frobnicate"},
      {"--count net.txt net.txt", "ERROR: Invalid input file"},
      {"--count --format=edges net.txt nonet.txt", "nonet.txt: No such file or directory"},
      {"--count --format=edges net.txt one.txt", "Error: line 1: expected two node names"},
  };
  for (const auto& c : cases) {
    const scratch::Result r = scratch::run(dir, kCompare, c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    // No part of a table may come out before the error, even where both networks are good and only
    // the plot file cannot be written.
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  // Labels with blanks are kept whole.
  const scratch::Result blanks = scratch::run(dir, kCompare, "--nodes ok a 'b c'");
  EXPECT_EQ(blanks.status, 0) << blanks.err;
  EXPECT_EQ(blanks.out, "node_u\tnode_v\tsimilarity\na\tb c\t1.000000\n");
  EXPECT_EQ(scratch::run(dir, kCompare, "--help").status, 0);
  // --count leaves no temporary folder behind, after a failed count either.
  std::filesystem::create_directory(dir / "tmp");
  const char* saved = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer that getenv returned. TMPDIR is put back, or
  // unset if it was not set, since later TempDir objects would otherwise be placed in a directory
  // that is removed with this test.
  const std::string old = saved ? saved : "";
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  EXPECT_EQ(scratch::run(dir, kCompare, "--count --format=edges net.txt net.txt").status, 0);
  // The first list is good and the second bad, so the count fails partway through.
  EXPECT_EQ(scratch::run(dir, kCompare, "--count --format=edges net.txt one.txt").status, 1);
  if (saved)
    setenv("TMPDIR", old.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

}  // namespace
