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

using Count = std::int64_t;
static_assert(sizeof(long long) == sizeof(Count));

// Cuts the next word out of the line at *cursor, in place. Only the blank separates words and a
// run of blanks counts as one; tabs and the line end belong to the words, so the last word keeps
// the line end, which is harmless because a count is read only up to its last digit. A NUL byte
// ends the line. Returns nullptr after the last word.
char* next_word(char** cursor) {
  char* p = *cursor;
  while (*p == ' ') ++p;
  if (*p == '\0') return nullptr;
  char* word = p;
  while (*p != ' ' && *p != '\0') ++p;
  if (*p == ' ') *p++ = '\0';
  *cursor = p;
  return word;
}

// A count word reads as by strtoll: optional leading white space, an optional sign and decimal
// digits, up to the first other character; a word that does not start with a number is 0. A count
// beyond the signed 64-bit range saturates at the nearest end of it instead of wrapping.
Count parse_count(const char* word) { return std::strtoll(word, nullptr, 10); }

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

// Whole lines of any length, line end included, in one buffer that grows as needed.
class LineReader {
 public:
  explicit LineReader(std::FILE* in) : in_(in) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { std::free(buf_); }

  // The next line, valid until the next call; nullptr at the end of the input or on an error.
  char* next() { return getline(&buf_, &cap_, in_) == -1 ? nullptr : buf_; }
  // After next() returned nullptr: whether reading stopped for an error (errno tells which).
  bool failed() const { return std::ferror(in_) || !std::feof(in_); }

 private:
  std::FILE* in_;
  char* buf_ = nullptr;
  size_t cap_ = 0;
};

// The output stream. Every failure to write, flush or close is reported with the output name, so a
// full disk never passes for success.
class Output {
 public:
  // Takes over `file`, named `name` in messages; it is closed at the end unless it is the
  // standard output.
  Output(std::FILE* file, const char* name) : name_(name), file_(file) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (file_ && file_ != stdout) std::fclose(file_);
  }

  bool write(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size() || fail();
  }
  // Flushes and, unless it is the standard output, closes the file.
  bool close() {
    std::FILE* file = file_;
    file_ = nullptr;
    if (file == stdout) return std::fflush(file) == 0 || fail();
    return std::fclose(file) == 0 || fail();
  }

 private:
  bool fail() {
    std::perror(name_);
    return false;
  }

  const char* name_ = "";
  std::FILE* file_ = nullptr;
};

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int score_stream(std::FILE* in, const char* input_name, std::FILE* out, const char* output_name) {
  Output output(out, output_name);
  const Weights weights = make_weights();
  LineReader reader(in);
  std::string text;
  while (char* line = reader.next()) {
    if (!score_line(line, weights, &text)) {
      output.close();  // the lines scored so far stay
      std::fputs("Error: invalid input file\n", stderr);
      return 1;
    }
    if (!output.write(text)) return 1;
  }
  if (reader.failed()) {
    std::perror(input_name);
    output.close();
    return 1;
  }
  return output.close() ? 0 : 1;
}

int score_file(const char* input_name, const char* output_name) {
  std::unique_ptr<std::FILE, CloseFile> in(std::fopen(input_name, "r"));
  if (!in) {
    std::perror(input_name);
    return 1;
  }
  std::FILE* out = std::string_view(output_name) == "-" ? stdout : std::fopen(output_name, "w");
  if (!out) {
    std::perror(output_name);
    return 1;
  }
  // Writes go through one large stdio buffer.
  std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
  return score_stream(in.get(), input_name, out, output_name);
}

}  // namespace pairscore
