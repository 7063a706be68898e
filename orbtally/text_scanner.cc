#include "text_scanner.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "errors.h"

namespace orbtally {
namespace {

// A read error (a directory given as input, a failing disk) is not the end of the input: taken
// as one, it would be reported as a malformed file.
void check_read(std::FILE* in) {
  if (!std::ferror(in)) return;
  const int err = errno ? errno : EIO;
  throw RunError(std::string("Error: cannot read the input: ") + std::strerror(err) + "\n", 1);
}

}  // namespace

bool TextScanner::refill() {
  pos_ = 0;
  len_ = std::fread(buf_.data(), 1, buf_.size(), in_);
  if (len_ < buf_.size()) check_read(in_);
  return len_ > 0;
}

void TextScanner::skip_space() {
  for (int c = peek(); c != EOF && std::isspace(c); c = peek()) ++pos_;
}

bool TextScanner::match(const char* text) {
  for (; *text; ++text) {
    if (peek() != static_cast<unsigned char>(*text)) return false;
    ++pos_;
  }
  return true;
}

bool TextScanner::read_int(std::int64_t& value) {
  skip_space();
  int c = peek();
  bool negative = false;
  if (c == '+' || c == '-') {
    // A sign must be followed by a digit; look past it without consuming it.
    if (pos_ + 1 >= len_) {
      // Keep the sign at the front of a fresh buffer so the next character can be seen.
      buf_[0] = buf_[pos_];
      len_ = 1 + std::fread(buf_.data() + 1, 1, buf_.size() - 1, in_);
      pos_ = 0;
      if (len_ < buf_.size()) check_read(in_);
    }
    if (pos_ + 1 >= len_ || !std::isdigit(static_cast<unsigned char>(buf_[pos_ + 1]))) return false;
    negative = c == '-';
    ++pos_;
    c = peek();
  }
  if (c == EOF || !std::isdigit(c)) return false;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  for (; c != EOF && std::isdigit(c); c = peek()) {
    const int d = c - '0';
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
    ++pos_;
  }
  value = negative ? -v : v;
  return true;
}

bool TextScanner::skip_word() {
  skip_space();
  if (peek() == EOF) return false;
  for (int c = peek(); c != EOF && !std::isspace(c); c = peek()) ++pos_;
  return true;
}

bool TextScanner::read_until(char stop, std::size_t max, std::string& out) {
  out.clear();
  for (int c = peek(); c != EOF && c != static_cast<unsigned char>(stop) && out.size() < max;
       c = peek()) {
    out.push_back(static_cast<char>(c));
    ++pos_;
  }
  return !out.empty();
}

}  // namespace orbtally
