#include "score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// The score of one input line, with its labels. False when the line does not hold two labels and
// exactly 49 counts.
bool line_score(const char* line, const Scorer& scorer, linetool::Labels& labels, float& score) {
  if (!linetool::read_labels(line, &labels)) return false;
  score = 0;
  // Zero counts are not handed over: they add ln 1 = 0, which leaves the score as it is.
  const int columns = linetool::read_counts(labels.counts, kColumns, [&](int column, Count v) {
    // ln(v + 1), with v + 1 in 64 bits; a count saturated at the top stays there.
    const double log1 = v < kLogTableSize
                            ? scorer.log1[static_cast<std::size_t>(v)]
                            : std::log(static_cast<double>(v == linetool::kCountMax ? v : v + 1));
    // Each step rounds the running score to single precision; the logarithm, the product and
    // the sum themselves are double.
    score = static_cast<float>(log1 * static_cast<double>(scorer.weights[column]) +
                               static_cast<double>(score));
  });
  return columns == kColumns;
}

// "<label> <label> <score>" and a line end, into the output.
void write_line(std::string_view first, std::string_view second, float score,
                linetool::Output& output) {
  char* out = output.reserve(first.size() + second.size() + kMaxScoreText);
  std::memcpy(out, first.data(), first.size());
  out += first.size();
  *out++ = ' ';
  std::memcpy(out, second.data(), second.size());
  out += second.size();
  *out++ = ' ';
  out = format_score(score, out);
  *out++ = '\n';
  output.commit(out);
}

// Scores one input line into the output. False for a malformed line.
bool score_line(const char* line, const Scorer& scorer, linetool::Output& output) {
  linetool::Labels labels;
  float score = 0;
  if (!line_score(line, scorer, labels, score)) return false;
  write_line(labels.first, labels.second, score, output);
  return true;
}

// The `top` highest-scoring lines, held while the input is read: a line is kept while fewer
// than `top` lines score above it or tie with it earlier in the input.
class TopLines {
 public:
  explicit TopLines(std::int64_t top) : top_(static_cast<std::size_t>(top)) {}

  void add(const linetool::Labels& labels, float score) {
    Entry entry{score, seen_++, {}};
    // The kept lines form a heap with the worst of them in front.
    if (held_.size() == top_) {
      if (!better(entry, held_.front())) return;
      std::pop_heap(held_.begin(), held_.end(), better);
      held_.pop_back();
    }
    entry.labels.assign(labels.first);
    entry.labels.push_back(' ');
    entry.labels.append(labels.second);
    held_.push_back(std::move(entry));
    std::push_heap(held_.begin(), held_.end(), better);
  }

  // Highest first, ties in input order.
  void write(linetool::Output& output) {
    std::sort(held_.begin(), held_.end(), better);
    for (const Entry& e : held_) {
      const std::string_view text = e.labels;
      const std::size_t blank = text.find(' ');
      write_line(text.substr(0, blank), text.substr(blank + 1), e.score, output);
    }
  }

 private:
  struct Entry {
    float score;
    std::int64_t order;  // position in the input
    std::string labels;  // "<label> <label>"
  };
  static bool better(const Entry& a, const Entry& b) {
    return a.score > b.score || (a.score == b.score && a.order < b.order);
  }

  std::size_t top_;
  std::int64_t seen_ = 0;
  std::vector<Entry> held_;
};

int score_lines(std::FILE* in, const char* input_name, linetool::Output& output) {
  const Scorer scorer;
  return linetool::convert_stream(
      in, input_name, output,
      [&scorer](const char* line, linetool::Output& out) { return score_line(line, scorer, out); });
}

// With --top=K: the whole input is read and checked first; the output, created at the end,
// holds the K best lines.
int score_top(std::FILE* in, const char* input_name, linetool::Output& output, std::int64_t top) {
  const Scorer scorer;
  TopLines best(top);
  linetool::LineReader reader(in);
  const char* line = nullptr;
  while (reader.next(&line)) {
    linetool::Labels labels;
    float score = 0;
    if (!line_score(line, scorer, labels, score)) {
      std::fputs("Error: invalid input file\n", stderr);
      return 1;
    }
    best.add(labels, score);
  }
  if (reader.failed()) {
    std::perror(input_name);
    return 1;
  }
  if (!output.open()) return 1;
  best.write(output);
  return output.close() ? 0 : 1;
}

}  // namespace

int score_stream(std::FILE* in, const char* input_name, std::FILE* out, const char* output_name) {
  linetool::Output output(out, output_name);
  return score_lines(in, input_name, output);
}

int score_file(const char* input_name, const char* output_name, std::int64_t top) {
  if (top < 0) return linetool::convert_file(input_name, output_name, score_lines);
  return linetool::convert_file(input_name, output_name,
                                [top](std::FILE* in, const char* name, linetool::Output& output) {
                                  return score_top(in, name, output, top);
                                });
}

}  // namespace pairscore
