// orbfold on hand-made pair lines: where each count column lands, how words are split and read,
// and which lines are rejected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "brute_force.h"
#include "catalogue/catalogue.h"
#include "tool_run.h"

namespace tools_test {
namespace {

constexpr int kCounts = 118;
constexpr int kBins = 49;
const std::string kInvalid = "Error: invalid input file\n";

using Columns = std::vector<std::pair<int, std::string>>;

std::string input_line(const Columns& set, const std::string& end = "\n") {
  return pair_line("p", "q", count_words(kCounts, set), end);
}

// The expected output line: labels, then bins 1..49, all 0 except those given.
std::string folded(const Columns& bins, const std::string& label1 = "p",
                   const std::string& label2 = "q") {
  Columns shifted;
  for (const auto& [bin, word] : bins) shifted.emplace_back(bin - 1, word);
  return pair_line(label1, label2, count_words(kBins, shifted));
}

// Where each count column 0..68 goes, worked out from the catalogue's shapes with the
// brute-force counter: edge orbit e (column e + 1) is taken by some edge of its graphlet's
// shape; deleting that edge leaves either a disconnected graph (the column is dropped, -1) or
// another graphlet of as many nodes, in which the two ends take non-edge orbit f (bin f + 1).
// The constant column 0 is dropped.
std::vector<int> bins_from_catalogue() {
  using namespace orbtally;
  std::vector<int> bin(kNumEdgeOrbits + 1, -1);
  // The one orbit of the pair among those of graphlet `gtype` (the whole shape's).
  auto orbit_in = [](const auto& counts, const auto& owner, int gtype) {
    int found = -1;
    for (std::size_t o = 0; o < counts.size(); ++o)
      if (counts[o] > 0 && owner[o] == gtype) found = static_cast<int>(o);
    return found;
  };
  auto whole = [](const oracle::BruteForceResult& r, int nodes) {
    for (int gtype = 0; gtype < kNumGraphlets; ++gtype)
      if (r.gcount[gtype] == 1 && oracle::shape_graph(gtype).n == nodes) return gtype;
    return -1;
  };
  for (int e = 0; e < kNumEdgeOrbits; ++e) {
    const int gtype = etype2gtype[e];
    const oracle::Graph shape = oracle::shape_graph(gtype);
    const oracle::BruteForceResult r = oracle::brute_force(shape);
    for (std::size_t k = 0; k < shape.edges.size(); ++k) {
      const auto [u, x] = std::minmax(shape.edges[k].first, shape.edges[k].second);
      if (orbit_in(r.ecount.at({u, x}), etype2gtype, gtype) != e) continue;
      oracle::Graph cut = shape;
      cut.edges.erase(cut.edges.begin() + static_cast<std::ptrdiff_t>(k));
      const oracle::BruteForceResult rc = oracle::brute_force(cut);
      const int smaller = whole(rc, shape.n);
      if (smaller >= 0) bin[e + 1] = orbit_in(rc.necount.at({u, x}), netype2gtype, smaller) + 1;
      break;
    }
  }
  return bin;
}

const std::vector<int> kBinOfColumn = bins_from_catalogue();

// The edge column that feeds each bin 1..49 (0: none), and the columns that go to no bin: the
// constant 1 and the edge orbits whose removal disconnects the graphlet.
std::vector<int> edge_column_of_bin() {
  std::vector<int> column(kBins + 1, 0);
  for (int c = 0; c < static_cast<int>(kBinOfColumn.size()); ++c)
    if (kBinOfColumn[c] >= 1) column.at(kBinOfColumn[c]) = c;
  return column;
}
std::vector<int> dropped_columns() {
  std::vector<int> dropped;
  for (int c = 0; c < static_cast<int>(kBinOfColumn.size()); ++c)
    if (kBinOfColumn[c] == -1) dropped.push_back(c);
  return dropped;
}

// The catalogue gives every bin exactly one edge column, and drops 20 columns.
TEST(OrbfoldTable, EveryBinHasOneEdgeColumnFromTheCatalogue) {
  std::vector<int> hits(kBins + 1, 0);
  for (const int b : kBinOfColumn) {
    ASSERT_GE(b, -1);
    ASSERT_LE(b, kBins);
    ASSERT_NE(b, 0);
    if (b > 0) ++hits[b];
  }
  for (int b = 1; b <= kBins; ++b) EXPECT_EQ(hits[b], 1) << "bin " << b;
  EXPECT_EQ(dropped_columns().size(), 20u);
}

// Edge column c holds c and non-edge column 69 + f holds 1000 * (f + 1), so every output bin b
// must read 1000 * b plus the number of the one edge column folded into it, and the dropped
// columns must leave no trace.
std::pair<std::string, std::string> whole_table_case() {
  Columns in;
  in.emplace_back(0, "1");
  for (int c = 1; c < 69; ++c) in.emplace_back(c, std::to_string(c));
  for (int f = 0; f < kBins; ++f) in.emplace_back(69 + f, std::to_string(1000 * (f + 1)));
  Columns out;
  for (int b = 1; b <= kBins; ++b) {
    out.emplace_back(b, std::to_string(1000 * b + edge_column_of_bin()[b]));
  }
  return {input_line(in), folded(out)};
}

std::string with_blank_runs(std::string line) {
  std::string spread = "   ";
  for (char c : line) spread += c == ' ' ? std::string("  ") : std::string(1, c);
  return spread;
}

struct FoldCase {
  std::string name;
  std::string input;
  int status;
  std::string out;
  std::string err;
};

std::vector<FoldCase> fold_cases() {
  const std::string triangle_edge = input_line({{0, "1"}, {2, "1"}});
  const std::string long_a(600, 'a');
  const std::string long_b(700, 'b');
  Columns all_dropped;
  for (int c : dropped_columns()) all_dropped.emplace_back(c, "7");
  const auto [table_in, table_out] = whole_table_case();
  return {
      {"TriangleEdge", triangle_edge, 0, folded({{1, "1"}}), ""},
      {"EndsOfThreeNodePath", input_line({{0, "1"}, {69, "1"}}), 0, folded({{1, "1"}}), ""},
      {"AllZero", input_line({}), 0, folded({}), ""},
      {"DroppedColumnsLeadingOneIncluded", input_line(all_dropped), 0, folded({}), ""},
      {"EveryColumnToItsBin", table_in, 0, table_out, ""},
      {"SixtyFourBitCounts",
       input_line({{2, "5000000000"}, {69, "5000000000"}, {6, "2147483647"}, {70, "2147483647"}}),
       0, folded({{1, "10000000000"}, {2, "4294967294"}}), ""},
      {"CountsBeyondSixtyFourBitsSaturate",
       input_line({{2, "99999999999999999999"},
                   {69, "5"},
                   {6, "9223372036854775807"},
                   {70, "9223372036854775807"}}),
       0, folded({{1, "9223372036854775807"}, {2, "9223372036854775807"}}), ""},
      {"LeadingZerosAndCrLfLineEnd",
       input_line({{2, "007"}, {69, "00000000000000000000003"}}, "\r\n"), 0, folded({{1, "10"}}),
       ""},
      {"RunsOfBlanksAreOneSeparator", with_blank_runs(triangle_edge), 0, folded({{1, "1"}}), ""},
      {"LastLineWithoutLineEnd", input_line({{0, "1"}, {2, "1"}}, ""), 0, folded({{1, "1"}}), ""},
      {"LongLabelsReadWhole", pair_line(long_a, long_b, count_words(kCounts, {{2, "1"}})), 0,
       folded({{1, "1"}}, long_a, long_b), ""},
      {"TrailingBlankMakesA119thWord", input_line({{2, "1"}}, " \n"), 1, "", kInvalid},
      {"Only117Counts", pair_line("p", "q", count_words(117, {})), 1, "", kInvalid},
      {"TabIsNotASeparator", pair_line("p\tq", "r", count_words(kCounts, {{2, "1"}})), 0,
       folded({{1, "1"}}, "p\tq", "r"), ""},
      {"EmptyLine", "\n", 1, "", kInvalid},
      // 117 counts and a blank before the line end: the line end is an empty 118th word.
      {"EmptyWordBeforeLineEnd", pair_line("p", "q", count_words(117, {}), " \n"), 1, "", kInvalid},
      // At the end of the input the same blank separates nothing.
      {"TrailingBlankAtEndOfInput", input_line({{2, "1"}}, " "), 0, folded({{1, "1"}}), ""},
      {"EarlierLinesStay",
       triangle_edge + input_line({{69, "2"}}) + pair_line("p", "q", count_words(117, {})) +
           triangle_edge,
       1, folded({{1, "1"}}) + folded({{1, "2"}}), kInvalid},
  };
}

// Count words that are not plain non-negative decimal integers, each in a folded column, in a
// dropped column and as the last word of the line: every one makes the line malformed.
std::vector<FoldCase> bad_count_cases() {
  const std::vector<std::pair<std::string, std::string>> words = {
      {"Minus", "-1"},           {"Plus", "+5"},
      {"Letters", "abc"},        {"DigitsThenLetter", "7x"},
      {"Exponent", "1e3"},       {"Point", "3.7"},
      {"Hex", "0x10"},           {"LeadingTab", "\t5"},
      {"TrailingTab", "5\t"},    {"CrInside", "5\r6"},
      {"NonAscii", "5\xc2\xa0"},
  };
  const std::string good = input_line({{2, "1"}});
  std::vector<FoldCase> cases;
  for (const auto& [name, word] : words) {
    for (const auto& [where, column] : {std::pair{"Folded", 2}, {"Dropped", 0}, {"Last", 117}}) {
      cases.push_back({name + "In" + where + "Column", good + input_line({{column, word}}) + good,
                       1, folded({{1, "1"}}), kInvalid});
    }
  }
  return cases;
}

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class OrbfoldLines : public testing::TestWithParam<FoldCase> {};

TEST_P(OrbfoldLines, FoldsOrRejects) {
  const FoldCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("in"), c.input);
  const RunResult r = run(ORBFOLD_BIN, {dir.file("in"), "-"});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrbfoldLines, testing::ValuesIn(fold_cases()),
                         [](const testing::TestParamInfo<FoldCase>& param_info) {
                           return param_info.param.name;
                         });
INSTANTIATE_TEST_SUITE_P(BadCountWords, OrbfoldLines, testing::ValuesIn(bad_count_cases()),
                         [](const testing::TestParamInfo<FoldCase>& param_info) {
                           return param_info.param.name;
                         });

// --nonedges keeps the lines of non-adjacent pairs only: all 68 edge-orbit counts zero and some
// non-edge count not; the lines kept are folded as without it.
TEST(OrbfoldNonEdges, KeepsTheLinesOfNonAdjacentPairs) {
  TempDir dir;
  const std::string edge = input_line({{0, "1"}, {2, "1"}});             // a triangle edge
  const std::string path_ends = input_line({{0, "1"}, {69, "3"}});       // ends of three paths
  const std::string both = input_line({{0, "1"}, {5, "1"}, {80, "2"}});  // not as orbtally writes
  const std::string zeros = input_line({{0, "1"}});  // a listed pair, no graphlet
  write_file(dir.file("in"), edge + path_ends + both + zeros + path_ends);
  const RunResult r = run(ORBFOLD_BIN, {"--nonedges", dir.file("in"), "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, folded({{1, "3"}}) + folded({{1, "3"}}));
  // Malformed lines are still malformed, whether kept or not.
  write_file(dir.file("bad"), edge + pair_line("p", "q", count_words(117, {})));
  EXPECT_EQ(run(ORBFOLD_BIN, {"--nonedges", dir.file("bad"), "-"}).status, 1);
  // pairscore takes no such option.
  EXPECT_EQ(run(PAIRSCORE_BIN, {"--nonedges", dir.file("in"), "-"}).status, 1);
}

}  // namespace
}  // namespace tools_test
