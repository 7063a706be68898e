/*
 * Takes tokens out of a text in memory by moving one shared cursor, pos_, forward over what is
 * accepted. Only at_line_start leaves the cursor alone. A match that fails midway does not rewind,
 * so a caller wanting to try another token there must save position() and seek back to it.
 */
#include "input/text_scanner.h"

#include <cstring>
#include <limits>
#include <string>

namespace orbtally {

bool TextScanner::match(const char* text) {
  for (; *text; ++text) {
    if (peek() != static_cast<unsigned char>(*text)) return false;
    ++pos_;
  }
  return true;
}

bool TextScanner::read_int(std::int64_t& value) {
  skip_space();
  std::size_t i = pos_;
  const std::size_t size = text_.size();
  bool negative = false;
  if (i < size && (text_[i] == '+' || text_[i] == '-')) {
    negative = text_[i] == '-';
    ++i;
  }
  // A sign must be followed by a digit.
  if (i == size || !is_digit(text_[i])) return false;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  for (; i < size && is_digit(text_[i]); ++i) {
    const int d = text_[i] - '0';
    // Tests before multiplying, so v cannot overflow: at v = 922337203685477580 the digit 7 still
    // gives kMax exactly, while 8 clamps to it. Once clamped, v stays at kMax.
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  pos_ = i;
  value = negative ? -v : v;
  return true;
}

bool TextScanner::skip_word() {
  skip_space();
  if (pos_ == text_.size()) return false;
  while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
  return true;
}

bool TextScanner::read_until(char stop, std::size_t max, std::string& out) {
  // Needs pos_ at most the text's size, or the subtraction wraps. The stop character itself is
  // left unread.
  const std::size_t room = std::min(max, text_.size() - pos_);
  const void* hit = std::memchr(text_.data() + pos_, stop, room);
  const std::size_t len =
      hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - (text_.data() + pos_)) : room;
  out.assign(text_.data() + pos_, len);
  pos_ += len;
  return len > 0;
}

bool TextScanner::at_line_start() const {
  for (std::size_t i = pos_; i > 0; --i) {
    const char c = text_[i - 1];
    if (c == '\n') return true;
    if (!is_space(c)) return false;
  }
  return true;
}

void TextScanner::skip_line() {
  const void* nl = std::memchr(text_.data() + pos_, '\n', text_.size() - pos_);
  pos_ =
      nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) + 1 : text_.size();
}

}  // namespace orbtally
