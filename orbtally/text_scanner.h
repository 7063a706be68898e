// A buffered reader of a text stream with the token rules of formatted C input: integers with
// optional sign after optional white space, literal text matched up to the first mismatch,
// blank-free words, and bracket-delimited labels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orbtally {

class TextScanner {
 public:
  // Throws RunError ("Error: cannot read the input: <system text>") when reading `in` fails.
  explicit TextScanner(std::FILE* in) : in_(in), buf_(1 << 16) {}

  // Next character without consuming it, or EOF.
  int peek() {
    if (pos_ == len_ && !refill()) return EOF;
    return static_cast<unsigned char>(buf_[pos_]);
  }
  int get() {
    const int c = peek();
    if (c != EOF) ++pos_;
    return c;
  }
  void skip_space();
  // Matches `text` character by character; stops before the first character that differs.
  // Returns whether the whole text matched.
  bool match(const char* text);
  // A decimal integer after optional white space: optional sign, at least one digit. On success
  // the value is stored, saturated to the range of int64. On failure nothing but white space is
  // consumed.
  bool read_int(std::int64_t& value);
  // Skips white space, then a word of non-space characters. False at end of input.
  bool skip_word();
  // Up to `max` characters that are not `stop` (white space included), at least one.
  bool read_until(char stop, std::size_t max, std::string& out);

 private:
  bool refill();

  std::FILE* in_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

}  // namespace orbtally
