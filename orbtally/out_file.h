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
