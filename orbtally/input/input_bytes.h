// The whole of an input stream in memory, for readers that make one pass (or several passes on
// several threads) over contiguous text: a regular file is mapped, anything else (a pipe, a
// device, an in-memory stream) is read to its end into one block.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace orbtally {

class InputBytes {
 public:
  InputBytes() = default;
  // Everything from the stream's current position to its end. Throws RunError ("Error: cannot
  // read the input: <system text>\n", status 1) when reading fails.
  explicit InputBytes(std::FILE* in);
  ~InputBytes() { release(); }
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;
  InputBytes(InputBytes&& other) noexcept { *this = static_cast<InputBytes&&>(other); }
  InputBytes& operator=(InputBytes&& other) noexcept;

  std::string_view text() const { return {data_, size_}; }
  // Appends `size` bytes (the block grows geometrically); only for bytes read, not mapped.
  void append(const char* bytes, std::size_t size);
  // Room for at least `size` more bytes at the end, to be filled and then committed.
  char* reserve_tail(std::size_t size);
  void commit_tail(std::size_t size) { size_ += size; }
  // Gives the memory back; text() is empty afterwards.
  void release();

 private:
  void load(std::FILE* in);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

// "Error: cannot read the input: <system text for errnum>\n", status 1.
[[noreturn]] void fail_read(int errnum);

}  // namespace orbtally
