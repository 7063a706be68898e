// A reader of text held in memory with the token rules of formatted C input: integers with
// optional sign after optional white space, literal text matched up to the first mismatch,
// blank-free words, and bracket-delimited labels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace orbtally {

inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

class TextScanner {
 public:
  explicit TextScanner(std::string_view text) : text_(text) {}

  // Next character without consuming it, or EOF.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : EOF; }
  int get() {
    const int c = peek();
    if (c != EOF) ++pos_;
    return c;
  }
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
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
  // Whether the next character is the first of its line apart from blanks before it.
  bool at_line_start() const;
  // Skips the rest of the current line and its line end.
  void skip_line();

  std::size_t position() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace orbtally
