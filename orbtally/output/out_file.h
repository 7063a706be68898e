// A buffered text output with fast integer formatting and checked writes: any failure to write
// or to close is reported with the file's name, so a full disk never passes as success. A file
// left unfinished (its OutFile destroyed before close(), when a run fails) is removed; one that
// could not be opened swallows what is written to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace orbtally {

// Writes the decimal digits of v (with a minus sign when negative) so that they end just before
// `end`, and returns where they begin; 20 characters are room for any value. This runs for every
// column of every output line.
inline char* decimal_before(char* end, std::int64_t v) {
  // The magnitude as unsigned, so the most negative value formats too.
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char* p = end;
  do {
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (v < 0) *--p = '-';
  return p;
}

// The decimal digits of v, appended to `text`.
inline void append_decimal(std::string& text, std::int64_t v) {
  char tmp[24];
  char* const end = tmp + sizeof tmp;
  const char* p = decimal_before(end, v);
  text.append(p, static_cast<std::size_t>(end - p));
}

// " <v>" for each of the `num` values at `v`, appended to `text`.
inline void append_values(std::string& text, const std::int64_t* v, int num) {
  char tmp[24];
  char* const end = tmp + sizeof tmp;
  for (int k = 0; k < num; ++k) {
    char* p = decimal_before(end, v[k]);
    *--p = ' ';
    text.append(p, static_cast<std::size_t>(end - p));
  }
}

class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile();

  // Creates (truncates) `path` and registers it as a file of this run (run_files.h); returns
  // false with errno set on failure.
  bool open(const std::string& path);
  // Writes to an already open stream that this object does not close (the standard output).
  void attach(std::FILE* stream, std::string name);
  bool is_open() const { return stream_ != nullptr; }
  std::FILE* stream() const { return stream_; }
  const std::string& name() const { return name_; }

  void put(char c) {
    if (buf_.size() - used_ < 1) flush_buffer();
    buf_[used_++] = c;
  }
  void put(std::string_view s);
  void put_int(std::int64_t v);

  // Writes out everything buffered and checks the stream; throws RunError ("<name>: <error>")
  // on failure. Closes the file unless it was attached, and marks it complete.
  void close();
  // Writes out the buffer; throws RunError on failure.
  void flush();

 private:
  void flush_buffer();
  // Removes the file of this object's name.
  void discard();

  std::FILE* stream_ = nullptr;
  bool owned_ = false;
  std::string name_;
  std::vector<char> buf_ = std::vector<char>(1 << 16);
  std::size_t used_ = 0;
  int slot_ = -1;  // in the table of the run's files
};

}  // namespace orbtally
