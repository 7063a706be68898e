#include "output/out_file.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "base/errors.h"
#include "output/run_files.h"

namespace orbtally {

OutFile::~OutFile() {
  // Reached with the file still open only when a run ends early. A file of this run is then
  // unfinished and is removed, so that no cut-off file passes for a result; the standard
  // output gets what was written so far. Errors no longer matter, the run's exit status is
  // already decided.
  if (!stream_) return;
  if (owned_) {
    std::fclose(stream_);
    discard();
  } else {
    if (used_) std::fwrite(buf_.data(), 1, used_, stream_);
    std::fflush(stream_);
  }
}

void OutFile::discard() {
  ::unlink(name_.c_str());
  run_files::removed(slot_);
  slot_ = -1;
}

bool OutFile::open(const std::string& path) {
  stream_ = std::fopen(path.c_str(), "w");
  owned_ = true;
  name_ = path;
  used_ = 0;
  slot_ = stream_ ? run_files::opened(path) : -1;
  return stream_ != nullptr;
}

void OutFile::attach(std::FILE* stream, std::string name) {
  stream_ = stream;
  owned_ = false;
  name_ = std::move(name);
  used_ = 0;
}

void OutFile::put(std::string_view s) {
  // A block of text larger than the buffer goes out as it is, after what is buffered.
  if (s.size() >= buf_.size()) {
    flush_buffer();
    if (stream_ && std::fwrite(s.data(), 1, s.size(), stream_) != s.size())
      fail_system(name_, errno ? errno : EIO);
    return;
  }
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
  char* const end = tmp + sizeof tmp;
  const char* p = decimal_before(end, v);
  put(std::string_view(p, static_cast<std::size_t>(end - p)));
}

void OutFile::flush_buffer() {
  // A file that could not be created takes what is written to it and drops it, so a run
  // goes on writing its other files.
  if (!stream_) {
    used_ = 0;
    return;
  }
  if (used_ && std::fwrite(buf_.data(), 1, used_, stream_) != used_) {
    const int err = errno ? errno : EIO;
    used_ = 0;
    fail_system(name_, err);
  }
  used_ = 0;
}

void OutFile::flush() {
  flush_buffer();
  if (stream_ && std::fflush(stream_) != 0) fail_system(name_, errno ? errno : EIO);
}

void OutFile::close() {
  if (!stream_) return;
  errno = 0;
  flush();
  std::FILE* s = stream_;
  stream_ = nullptr;
  if (!owned_) return;
  if (std::fclose(s) != 0) {
    const int err = errno ? errno : EIO;
    discard();
    fail_system(name_, err);
  }
  run_files::completed(slot_);
  slot_ = -1;
}

}  // namespace orbtally
