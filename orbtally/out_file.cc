#include "out_file.h"

#include <cerrno>
#include <cstring>

#include "errors.h"

namespace orbtally {

OutFile::~OutFile() {
  // Reached with the file still open only when a run ends early: what was written so far
  // still reaches the file, as it would for a stream flushed at exit. Errors no longer matter,
  // the run's exit status is already decided.
  if (!stream_) return;
  if (used_) std::fwrite(buf_.data(), 1, used_, stream_);
  if (owned_) {
    std::fclose(stream_);
  } else {
    std::fflush(stream_);
  }
}

bool OutFile::open(const std::string& path) {
  stream_ = std::fopen(path.c_str(), "w");
  owned_ = true;
  name_ = path;
  used_ = 0;
  return stream_ != nullptr;
}

void OutFile::attach(std::FILE* stream, std::string name) {
  stream_ = stream;
  owned_ = false;
  name_ = std::move(name);
  used_ = 0;
}

void OutFile::put(std::string_view s) {
  while (!s.empty()) {
    if (used_ == buf_.size()) flush_buffer();
    const std::size_t n = std::min(s.size(), buf_.size() - used_);
    std::memcpy(buf_.data() + used_, s.data(), n);
    used_ += n;
    s.remove_prefix(n);
  }
}

void OutFile::put_int(std::int64_t v) {
  char tmp[24];
  char* end = tmp + sizeof tmp;
  char* p = end;
  // Work on the magnitude as unsigned so the most negative value formats too.
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m);
  if (v < 0) *--p = '-';
  put(std::string_view(p, static_cast<std::size_t>(end - p)));
}

void OutFile::flush_buffer() {
  if (used_ && std::fwrite(buf_.data(), 1, used_, stream_) != used_) {
    const int err = errno ? errno : EIO;
    used_ = 0;
    fail_system(name_, err);
  }
  used_ = 0;
}

void OutFile::flush() {
  flush_buffer();
  if (std::fflush(stream_) != 0) fail_system(name_, errno ? errno : EIO);
}

void OutFile::close() {
  if (!stream_) return;
  errno = 0;
  flush();
  std::FILE* s = stream_;
  stream_ = nullptr;
  if (owned_ && std::fclose(s) != 0) fail_system(name_, errno ? errno : EIO);
}

}  // namespace orbtally
