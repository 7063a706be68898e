#include "input/input_bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/errors.h"

namespace orbtally {

void fail_read(int errnum) {
  throw RunError(
      std::string("Error: cannot read the input: ") + std::strerror(errnum ? errnum : EIO) + "\n",
      1);
}

InputBytes& InputBytes::operator=(InputBytes&& other) noexcept {
  if (this == &other) return *this;
  release();
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  mapped_ = other.mapped_;
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
  other.mapped_ = false;
  return *this;
}

void InputBytes::release() {
  if (mapped_) {
    munmap(data_, size_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

char* InputBytes::reserve_tail(std::size_t size) {
  if (capacity_ - size_ < size) {
    std::size_t want = capacity_ < (std::size_t{1} << 16) ? std::size_t{1} << 16 : capacity_;
    while (want - size_ < size) want *= 2;
    // realloc moves large blocks by remapping pages, not by copying them.
    char* grown = static_cast<char*>(std::realloc(data_, want));
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    capacity_ = want;
  }
  return data_ + size_;
}

void InputBytes::append(const char* bytes, std::size_t size) {
  std::memcpy(reserve_tail(size), bytes, size);
  commit_tail(size);
}

InputBytes::InputBytes(std::FILE* in) {
  // A constructor that throws runs no destructor: the block read so far is given back here.
  try {
    load(in);
  } catch (...) {
    release();
    throw;
  }
}

void InputBytes::load(std::FILE* in) {
  const int fd = fileno(in);
  struct stat st {};
  // A regular file read from its start, with nothing taken from it yet, is mapped whole.
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::ftell(in) == 0 &&
      lseek(fd, 0, SEEK_CUR) == 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return;
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      madvise(p, size, MADV_SEQUENTIAL);
      data_ = static_cast<char*>(p);
      size_ = size;
      mapped_ = true;
      return;
    }
  }
  if (fd >= 0 && std::ftell(in) <= 0) {
    // A pipe or device: plain reads, no stream buffer in between.
    for (;;) {
      constexpr std::size_t kBlock = std::size_t{1} << 20;
      char* tail = reserve_tail(kBlock);
      const ssize_t got = ::read(fd, tail, kBlock);
      if (got < 0) {
        if (errno == EINTR) continue;
        fail_read(errno);
      }
      if (got == 0) return;
      commit_tail(static_cast<std::size_t>(got));
    }
  }
  // A stream without a descriptor of its own (in memory), or one already partly read.
  for (;;) {
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    char* tail = reserve_tail(kBlock);
    const std::size_t got = std::fread(tail, 1, kBlock, in);
    commit_tail(got);
    if (got < kBlock) {
      if (std::ferror(in)) fail_read(errno);
      return;
    }
  }
}

}  // namespace orbtally
