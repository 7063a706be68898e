#include "fold.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// The bin of every count column 0..117, with the dropped columns sent to bin 0, which is never
// written.
constexpr std::array<int, kCountColumns> bin_of_column = [] {
  std::array<int, kCountColumns> bins{};
  for (int column = 0; column < kCountColumns; ++column) {
    const int bin = column < kEdgeColumns ? col2bin[column] : column - (kEdgeColumns - 1);
    bins[column] = bin < 0 ? 0 : bin;
  }
  return bins;
}();

// Longest output line apart from its labels: two blanks between the labels and the first bin, 49
// bins of a blank and up to 19 digits, and the line end.
constexpr std::size_t kMaxBinsText = 2 + kBins * 20 + 1;

// Folds one input line into the output ("<label> <label>", the 49 bins, a line end). False when
// the line does not hold two labels and exactly 118 counts. With `nonedges_only` a line is
// written only when its pair is non-adjacent: every line orbtally writes belongs to a pair in
// some graphlet, so an adjacent pair has a non-zero edge-orbit column (1..68) and a non-adjacent
// one has all of them zero and a non-zero non-edge column (69..117).
bool fold_line(const char* line, linetool::Output& output, bool nonedges_only = false) {
  linetool::Labels labels;
  if (!linetool::read_labels(line, &labels)) return false;
  // Indexed by bin number; bin 0 collects the dropped columns and is never written. Each bin
  // 1..49 adds one edge count and one non-edge count, each at most the largest signed 64-bit
  // value, so their unsigned sum cannot wrap; it is capped at that value when written.
  std::array<std::uint64_t, kBins + 1> bins{};
  bool edge_orbit = false, non_edge_orbit = false;
  const int columns =
      linetool::read_counts(labels.counts, kCountColumns, [&](int column, Count value) {
        bins[bin_of_column[column]] += static_cast<std::uint64_t>(value);
        if (value != 0 && column >= 1) (column < kEdgeColumns ? edge_orbit : non_edge_orbit) = true;
      });
  if (columns != kCountColumns) return false;
  if (nonedges_only && (edge_orbit || !non_edge_orbit)) return true;

  char* out = output.reserve(labels.first.size() + labels.second.size() + kMaxBinsText);
  std::memcpy(out, labels.first.data(), labels.first.size());
  out += labels.first.size();
  *out++ = ' ';
  std::memcpy(out, labels.second.data(), labels.second.size());
  out += labels.second.size();
  for (int bin = 1; bin <= kBins; ++bin) {
    *out++ = ' ';
    const std::uint64_t sum = bins[bin];
    out = linetool::write_count(out, sum > static_cast<std::uint64_t>(linetool::kCountMax)
                                         ? linetool::kCountMax
                                         : static_cast<Count>(sum));
  }
  *out++ = '\n';
  output.commit(out);
  return true;
}

}  // namespace

int fold_stream(std::FILE* in, const char* input_name, std::FILE* out, const char* output_name) {
  linetool::Output output(out, output_name);
  return linetool::convert_stream(
      in, input_name, output,
      [](const char* line, linetool::Output& to) { return fold_line(line, to); });
}

int fold_file(const char* input_name, const char* output_name, bool nonedges_only) {
  return linetool::convert_file(
      input_name, output_name,
      [nonedges_only](std::FILE* in, const char* name, linetool::Output& output) {
        return linetool::convert_stream(in, name, output,
                                        [nonedges_only](const char* line, linetool::Output& out) {
                                          return fold_line(line, out, nonedges_only);
                                        });
      });
}

}  // namespace orbfold
