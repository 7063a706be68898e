// The hostile inputs shared by the hardening tests, and the running and scratch files they use.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "scratch.h"

namespace hardening {

using scratch::kAddressSanitizer;
using scratch::quoted;
using scratch::read_file;
using scratch::Result;
using scratch::run;
using scratch::TempDir;
using scratch::write_file;

// The same bytes on every platform: std::mt19937 is fully specified, only its low byte is used.
inline std::string binary_garbage(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

inline bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace hardening
