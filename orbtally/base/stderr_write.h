// A message written to standard error with nothing but write(2): safe inside a signal handler,
// where stdio and allocation are not.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace orbtally {

inline void write_to_stderr(const char* s) {
  std::size_t left = std::strlen(s);
  while (left > 0) {
    const ssize_t w = ::write(STDERR_FILENO, s, left);
    if (w <= 0) return;
    s += w;
    left -= static_cast<std::size_t>(w);
  }
}

}  // namespace orbtally
