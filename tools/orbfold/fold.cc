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

int fold_stream(std::FILE* in, const char* input_name, std::FILE* out, const char* output_name) {
  Output output(out, output_name);
  LineReader reader(in);
  std::string text;
  while (char* line = reader.next()) {
    if (!fold_line(line, &text)) {
      output.close();  // the lines folded so far stay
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

int fold_file(const char* input_name, const char* output_name) {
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
  return fold_stream(in.get(), input_name, out, output_name);
}

}  // namespace orbfold
