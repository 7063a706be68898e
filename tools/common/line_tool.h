// What the two pair-line tools share: the command-line file handling, whole-line reading, the
// blank-only word splitting of pair lines, count parsing and a checked output stream. Header
// only, so each tool stays one small executable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace linetool {

using Count = std::int64_t;
static_assert(sizeof(long long) == sizeof(Count));

// Cuts the next word out of the line at *cursor, in place. Only the blank separates words and a
// run of blanks counts as one; tabs and the line end belong to the words, so the last word keeps
// the line end, which is harmless because a count is read only up to its last digit. A NUL byte
// ends the line. Returns nullptr after the last word.
inline char* next_word(char** cursor) {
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
inline Count parse_count(const char* word) { return std::strtoll(word, nullptr, 10); }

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

// Turns every line of `in` into one line of `out` with convert(line, &text), which returns false
// for a malformed line. Returns the exit status: 0 after the whole input, 1 after a message
// ("Error: invalid input file" for a malformed line; the system's text for a read or write
// error). Lines written before a failure stay. Takes over `out` (see Output); `in` stays open.
template <typename Convert>
int convert_stream(std::FILE* in, const char* input_name, std::FILE* out, const char* output_name,
                   Convert convert) {
  Output output(out, output_name);
  LineReader reader(in);
  std::string text;
  while (char* line = reader.next()) {
    if (!convert(line, &text)) {
      output.close();  // the lines converted so far stay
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

// Opens `input_name` and `output_name` ("-" for the standard output) and runs
// stream(in, input_name, out, output_name); a file that cannot be opened is reported with its
// name, status 1.
template <typename Stream>
int convert_file(const char* input_name, const char* output_name, Stream stream) {
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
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
  return stream(in.get(), input_name, out, output_name);
}

}  // namespace linetool
