#include "fold.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "line_tool.h"

namespace orbfold {
namespace {

// Bin of each count column 0..68, or -1 for a dropped column. Column c (c >= 1) is edge orbit
// c - 1; deleting the edge between a pair of nodes in that orbit leaves them, if the graphlet stays
// connected, in some non-edge orbit f of the smaller graphlet, and the column goes to bin f + 1,
// the bin of non-edge column 69 + f. Where deleting the edge disconnects the graphlet the column is
// dropped, as is the constant column 0. The numbers follow the orbit numbering of the counter's
// catalogue; every folded file depends on them, so they change only together with that numbering.
// clang-format off
constexpr std::array<int, kEdgeColumns> col2bin = {
    -1, -1,  1, -1, -1, -1,  2, -1,  4,  3,  // columns  0- 9
     6,  5,  7, -1, -1, -1, -1, -1, -1, -1,  // columns 10-19
    15, 11, -1, -1, 10, 14, -1, 13, 16,  8,  // columns 20-29
    -1, 12,  9, -1, 24, 28, 19, 23, 21, -1,  // columns 30-39
    18, 29, 22, 26, 17, 20, 27, 25, 31, 38,  // columns 40-49
    -1, 36, 32, 30, 35, 40, 33, 34, 39, 37,  // columns 50-59
    42, 44, 41, 46, 43, 45, 47, 48, 49,      // columns 60-68
};
// clang-format on

// Every bin joins exactly one edge column with its one non-edge column; a slip in the table
// would leave a bin with no edge orbit or with two.
constexpr bool every_bin_has_one_edge_column() {
  std::array<int, kBins + 1> hits{};
  for (int bin : col2bin) {
    if (bin == -1) continue;
    if (bin < 1 || bin > kBins) return false;
    ++hits[bin];
  }
  for (int bin = 1; bin <= kBins; ++bin) {
    if (hits[bin] != 1) return false;
  }
  return true;
}
static_assert(every_bin_has_one_edge_column());

using linetool::Count;
using linetool::next_word;
using linetool::parse_count;


// A bin adds two counts that may each be saturated already; the sum saturates too.
Count add_saturating(Count a, Count b) {
  constexpr Count kMax = std::numeric_limits<Count>::max();
  constexpr Count kMin = std::numeric_limits<Count>::min();
  if (b > 0 && a > kMax - b) return kMax;
  if (b < 0 && a < kMin - b) return kMin;
  return a + b;
}

void append_count(std::string* text, Count value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;  // 24 characters hold every 64-bit value
  text->push_back(' ');
  text->append(digits, end);
}

// Folds one input line into `text` ("<label> <label>", the 49 bins, a line end). False when the
// line does not hold two labels and exactly 118 counts.
bool fold_line(char* line, std::string* text) {
  std::array<Count, kBins + 1> bins{};  // indexed by bin number; bin 0 stays unused
  char* cursor = line;
  const char* label1 = next_word(&cursor);
  const char* label2 = next_word(&cursor);
  int column = 0;
  while (const char* word = next_word(&cursor)) {
    if (column >= kCountColumns) return false;
    const int bin = column < kEdgeColumns ? col2bin[column] : column - (kEdgeColumns - 1);
    if (bin != -1) bins[bin] = add_saturating(bins[bin], parse_count(word));
    ++column;
  }
  if (column != kCountColumns) return false;
  text->clear();
  text->append(label1).push_back(' ');
  text->append(label2);
  for (int bin = 1; bin <= kBins; ++bin) append_count(text, bins[bin]);
  text->push_back('\n');
  return true;
}

}  // namespace

int fold_stream(std::FILE* in, const char* input_name, std::FILE* out, const char* output_name) {
  return linetool::convert_stream(in, input_name, out, output_name,
                                  [](char* line, std::string* text) { return fold_line(line, text); });
}

int fold_file(const char* input_name, const char* output_name) {
  return linetool::convert_file(input_name, output_name, fold_stream);
}

}  // namespace orbfold
