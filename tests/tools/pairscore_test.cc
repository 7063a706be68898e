// pairscore on hand-made folded lines: the score of known vectors, the single-precision
// accumulation, 64-bit counts, and which lines are rejected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tool_run.h"

namespace tools_test {
namespace {

constexpr int kCounts = 49;
const std::string kInvalid = "Error: invalid input file\n";

// The weight base t of every folded column.
constexpr float kBase[kCounts] = {1, 1, 2, 2, 2, 2, 2, 1, 2, 3, 3, 2, 3, 3, 4, 3, 2,
                                  3, 4, 2, 3, 4, 3, 4, 3, 2, 4, 4, 4, 4, 2, 4, 3, 2,
                                  4, 4, 4, 3, 5, 5, 4, 3, 4, 5, 4, 4, 4, 4, 3};

std::string format_score(double score) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", score);
  return text;
}

// The score as the scorer must work it out: weights 1 + ln t / (-ln 49) in double, held as float;
// per column, ln(v + 1) * weight + score in double, rounded back to float.
std::string float_score(const std::vector<std::int64_t>& counts) {
  float score = 0;
  for (int i = 0; i < kCounts; ++i) {
    const auto weight = static_cast<float>(1.0 + std::log(double{kBase[i]}) / -3.8918202981106265);
    score = static_cast<float>(std::log(static_cast<double>(counts[i]) + 1.0) * double{weight} +
                               double{score});
  }
  return format_score(score);
}

// The same sum without any single-precision rounding.
std::string double_score(const std::vector<std::int64_t>& counts) {
  double score = 0;
  for (int i = 0; i < kCounts; ++i) {
    score += std::log(static_cast<double>(counts[i]) + 1.0) *
             (1.0 + std::log(double{kBase[i]}) / -3.8918202981106265);
  }
  return format_score(score);
}

std::vector<std::int64_t> large_counts() {
  std::vector<std::int64_t> counts;
  for (int i = 0; i < kCounts; ++i) counts.push_back(2000000000 - 40000003LL * i);
  return counts;
}

std::vector<std::string> words_of(const std::vector<std::int64_t>& counts) {
  std::vector<std::string> words;
  for (std::int64_t v : counts) words.push_back(std::to_string(v));
  return words;
}

std::string input_line(const std::vector<std::pair<int, std::string>>& set,
                       const std::string& end = "\n") {
  return pair_line("a", "b", count_words(kCounts, set), end);
}

std::string scored(const std::string& score, const std::string& label1 = "a",
                   const std::string& label2 = "b") {
  return label1 + " " + label2 + " " + score + "\n";
}

struct ScoreCase {
  std::string name;
  std::string input;
  int status;
  std::string out;
  std::string err;
};

std::vector<ScoreCase> score_cases() {
  std::vector<std::int64_t> wide(kCounts, 0);
  wide[0] = 5000000000;
  wide[20] = 4294967296;
  std::vector<std::int64_t> saturated(kCounts, 0);
  saturated[0] = INT64_MAX;
  const std::string long_a(600, 'a');
  const std::string long_b(700, 'b');
  const std::string one = input_line({{0, "1"}});
  return {
      {"AllZero", input_line({}), 0, scored("0.000000"), ""},
      {"OneInFirstColumnIsLn2", one, 0, scored("0.693147"), ""},
      {"LargeCountsAccumulateInFloat", pair_line("a", "b", words_of(large_counts())), 0,
       scored(float_score(large_counts())), ""},
      {"SixtyFourBitCounts", pair_line("a", "b", words_of(wide)), 0, scored(float_score(wide)), ""},
      {"CountBeyondSixtyFourBitsSaturates", input_line({{0, "99999999999999999999"}}), 0,
       scored(float_score(saturated)), ""},
      {"LeadingZerosAndCrLfLineEnd", input_line({{0, "0001"}}, "\r\n"), 0, scored("0.693147"), ""},
      {"LongLabelsReadWhole", pair_line(long_a, long_b, count_words(kCounts, {{0, "1"}})), 0,
       scored("0.693147", long_a, long_b), ""},
      {"Only48Counts", pair_line("a", "b", count_words(48, {})), 1, "", kInvalid},
      {"FiftyCounts", pair_line("a", "b", count_words(50, {})), 1, "", kInvalid},
      {"TrailingBlankMakesA50thWord", input_line({}, " \n"), 1, "", kInvalid},
      {"EmptyWordBeforeLineEnd", pair_line("a", "b", count_words(48, {}), " \n"), 1, "", kInvalid},
      {"EarlierLinesStay", one + input_line({}) + pair_line("a", "b", count_words(50, {})) + one, 1,
       scored("0.693147") + scored("0.000000"), kInvalid},
  };
}

// Count words that are not plain non-negative decimal integers, in the first and in the last
// column: each makes the line malformed (a count of -1 once scored minus infinity).
std::vector<ScoreCase> bad_count_cases() {
  const std::vector<std::pair<std::string, std::string>> words = {
      {"Minus", "-1"},     {"Plus", "+5"},   {"Letters", "abc"},    {"DigitsThenLetter", "1x"},
      {"Exponent", "1e3"}, {"Point", "3.7"}, {"LeadingTab", "\t5"}, {"CrInside", "5\r6"},
  };
  const std::string one = input_line({{0, "1"}});
  std::vector<ScoreCase> cases;
  for (const auto& [name, word] : words) {
    for (const auto& [where, column] : {std::pair{"First", 0}, {"Last", 48}}) {
      cases.push_back({name + "In" + where + "Column", one + input_line({{column, word}}) + one, 1,
                       scored("0.693147"), kInvalid});
    }
  }
  return cases;
}

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class PairscoreLines : public testing::TestWithParam<ScoreCase> {};

TEST_P(PairscoreLines, ScoresOrRejects) {
  const ScoreCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("in"), c.input);
  const RunResult r = run(PAIRSCORE_BIN, {dir.file("in"), "-"});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, PairscoreLines, testing::ValuesIn(score_cases()),
                         [](const testing::TestParamInfo<ScoreCase>& param_info) {
                           return param_info.param.name;
                         });
INSTANTIATE_TEST_SUITE_P(BadCountWords, PairscoreLines, testing::ValuesIn(bad_count_cases()),
                         [](const testing::TestParamInfo<ScoreCase>& param_info) {
                           return param_info.param.name;
                         });

// The large-count case only tells single-precision steps from a double sum if the two print
// differently.
TEST(PairscoreExpectation, LargeCountsTellFloatStepsFromDoubleSum) {
  EXPECT_NE(float_score(large_counts()), double_score(large_counts()));
}

// --top=K keeps the K best lines, highest first, ties in input order; the full run of the same
// input, sorted by score with ties kept in order, starts with the same lines.
TEST(PairscoreTop, KeepsTheBestLinesInOrder) {
  TempDir dir;
  std::string input;
  // Scores with ties: the counts cycle so that lines 0, 4, 8, ... score alike.
  for (int i = 0; i < 40; ++i) {
    std::string label = "u";
    label += std::to_string(i);
    input += pair_line(label, "x", count_words(kCounts, {{i % 5, std::to_string(i % 4)}}));
  }
  write_file(dir.file("in"), input);
  ASSERT_EQ(run(PAIRSCORE_BIN, {dir.file("in"), dir.file("all")}).status, 0);
  std::vector<std::pair<double, std::string>> lines;
  {
    std::string all = read_file(dir.file("all"));
    std::size_t at = 0;
    while (at < all.size()) {
      const std::size_t end = all.find('\n', at);
      const std::string line = all.substr(at, end + 1 - at);
      lines.emplace_back(std::stod(line.substr(line.rfind(' ') + 1)), line);
      at = end + 1;
    }
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (int k : {1, 3, 10, 40, 100}) {
    const RunResult r = run(PAIRSCORE_BIN, {"--top=" + std::to_string(k), dir.file("in"), "-"});
    EXPECT_EQ(r.status, 0);
    std::string want;
    for (int i = 0; i < std::min<int>(k, static_cast<int>(lines.size())); ++i)
      want += lines[i].second;
    EXPECT_EQ(r.out, want) << k;
  }
  // A malformed line anywhere leaves no output at all.
  write_file(dir.file("bad"), input + "a b 1\n");
  const RunResult bad = run(PAIRSCORE_BIN, {"--top=3", dir.file("bad"), dir.file("out")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, kInvalid);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  for (const char* wrong : {"--top=0", "--top=-2", "--top=x", "--top="}) {
    const RunResult r = run(PAIRSCORE_BIN, {wrong, dir.file("in"), "-"});
    EXPECT_EQ(r.status, 1) << wrong;
    EXPECT_EQ(r.err.rfind("Error: --top needs a positive number of lines", 0), 0u) << wrong;
  }
  // orbfold takes no such option.
  EXPECT_EQ(run(ORBFOLD_BIN, {"--top=3", dir.file("in"), "-"}).status, 1);
}

}  // namespace
}  // namespace tools_test
