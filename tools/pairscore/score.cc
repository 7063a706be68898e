#include "score.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "line_tool.h"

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
using linetool::next_word;
using linetool::parse_count;


// Scores one input line into `text` ("<label> <label> <score>" and a line end). False when the
// line does not hold two labels and exactly 49 counts.
bool score_line(char* line, const Weights& weights, std::string* text) {
  char* cursor = line;
  const char* label1 = next_word(&cursor);
  const char* label2 = next_word(&cursor);
  float score = 0;
  int column = 0;
  while (const char* word = next_word(&cursor)) {
    if (column >= kColumns) return false;
    const Count v = parse_count(word);
    // v + 1 in 64 bits; a count saturated at the top stays there.
    const Count v1 = v == std::numeric_limits<Count>::max() ? v : v + 1;
    // Each step rounds the running score to single precision; the logarithm, the product and the
    // sum themselves are double. Negative counts are not checked: -1 gives minus infinity.
    score = static_cast<float>(std::log(static_cast<double>(v1)) *
                                   static_cast<double>(weights[column]) +
                               static_cast<double>(score));
    ++column;
  }
  if (column != kColumns) return false;
  char number[64];  // "%f" of any float: at most 39 integer digits, sign, point and 6 decimals
  const int length = std::snprintf(number, sizeof number, "%f", static_cast<double>(score));
  text->clear();
  text->append(label1).push_back(' ');
  text->append(label2).push_back(' ');
  text->append(number, static_cast<size_t>(length));
  text->push_back('\n');
  return true;
}

}  // namespace

int score_stream(std::FILE* in, const char* input_name, std::FILE* out, const char* output_name) {
  const Weights weights = make_weights();
  return linetool::convert_stream(in, input_name, out, output_name,
                                  [&weights](char* line, std::string* text) {
                                    return score_line(line, weights, text);
                                  });
}

int score_file(const char* input_name, const char* output_name) {
  return linetool::convert_file(input_name, output_name, score_stream);
}

}  // namespace pairscore
