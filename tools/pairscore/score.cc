#include "score.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "line_tool.h"
#include "score_format.h"

namespace pairscore {
namespace {

// The value t of each of the 49 folded columns, in column order; the column's weight is
// 1 - ln t / ln 49, so t = 1 weighs 1 and a larger t weighs less. Every score depends on these
// numbers: scores of different runs are comparable only while they stay as they are.
// clang-format off
constexpr std::array<float, kColumns> wbase = {
    1, 1, 2, 2, 2, 2, 2, 1, 2, 3,  // columns  0- 9
    3, 2, 3, 3, 4, 3, 2, 3, 4, 2,  // columns 10-19
    3, 4, 3, 4, 3, 2, 4, 4, 4, 4,  // columns 20-29
    2, 4, 3, 2, 4, 4, 4, 3, 5, 5,  // columns 30-39
    4, 3, 4, 5, 4, 4, 4, 4, 3,     // columns 40-48
};
// clang-format on

// -ln 49 as a literal, so that no math library can move the weights by its last bit.
constexpr double kMinusLn49 = -3.8918202981106265;

using Weights = std::array<float, kColumns>;

// Each weight is worked out in double precision and then held in single precision, and it is the
// single-precision value that enters every score step.
Weights make_weights() {
  Weights weights{};
  for (int i = 0; i < kColumns; ++i) {
    weights[i] = static_cast<float>(1.0 + std::log(static_cast<double>(wbase[i])) / kMinusLn49);
  }
  return weights;
}

using linetool::Count;

// ln(v + 1) of the small counts, which are most of them, worked out once at start with the same
// logarithm as the larger ones, so a looked-up value is the value computed.
constexpr int kLogTableSize = 4096;

struct Scorer {
  Weights weights = make_weights();
  std::array<double, kLogTableSize> log1 = [] {
    std::array<double, kLogTableSize> table{};
    for (int v = 0; v < kLogTableSize; ++v) table[v] = std::log(static_cast<double>(v + 1));
    return table;
  }();
};

// Longest output line apart from its labels: a blank between the labels and one before the
// score, the score and the line end.
constexpr std::size_t kMaxScoreText = 2 + kScoreTextMax + 1;

// Scores one input line into the output ("<label> <label> <score>" and a line end). False when
// the line does not hold two labels and exactly 49 counts.
bool score_line(const char* line, const Scorer& scorer, linetool::Output& output) {
  linetool::Labels labels;
  if (!linetool::read_labels(line, &labels)) return false;
  float score = 0;
  // Zero counts are not handed over: they add ln 1 = 0, which leaves the score as it is.
  const int columns = linetool::read_counts(labels.counts, kColumns, [&](int column, Count v) {
    // ln(v + 1), with v + 1 in 64 bits; a count saturated at the top stays there.
    const double log1 =
        v < kLogTableSize ? scorer.log1[static_cast<std::size_t>(v)]
                          : std::log(static_cast<double>(v == linetool::kCountMax ? v : v + 1));
    // Each step rounds the running score to single precision; the logarithm, the product and
    // the sum themselves are double.
    score = static_cast<float>(log1 * static_cast<double>(scorer.weights[column]) +
                               static_cast<double>(score));
  });
  if (columns != kColumns) return false;

  char* out = output.reserve(labels.first.size() + labels.second.size() + kMaxScoreText);
  std::memcpy(out, labels.first.data(), labels.first.size());
  out += labels.first.size();
  *out++ = ' ';
  std::memcpy(out, labels.second.data(), labels.second.size());
  out += labels.second.size();
  *out++ = ' ';
  out = format_score(score, out);
  *out++ = '\n';
  output.commit(out);
  return true;
}

int score_lines(std::FILE* in, const char* input_name, linetool::Output& output) {
  const Scorer scorer;
  return linetool::convert_stream(in, input_name, output,
                                  [&scorer](const char* line, linetool::Output& out) {
                                    return score_line(line, scorer, out);
                                  });
}

}  // namespace

int score_stream(std::FILE* in, const char* input_name, std::FILE* out, const char* output_name) {
  linetool::Output output(out, output_name);
  return score_lines(in, input_name, output);
}

int score_file(const char* input_name, const char* output_name) {
  return linetool::convert_file(input_name, output_name, score_lines);
}

}  // namespace pairscore
