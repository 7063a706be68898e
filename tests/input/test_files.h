// Files for the input tests: the shared scratch files, and gzip files written through zlib.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "scratch.h"

namespace orbtally::testing_files {

using scratch::read_file;
using scratch::TempDir;
using scratch::write_file;

inline void write_gzip(const std::filesystem::path& p, const std::string& text) {
  gzFile f = gzopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!text.empty()) {
    ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
  }
  ASSERT_EQ(gzclose(f), Z_OK);
}

// The gzip form of `text`, as bytes.
inline std::string gzip_bytes(const std::string& text) {
  TempDir dir;
  write_gzip(dir / "x.gz", text);
  return read_file(dir / "x.gz");
}

}  // namespace orbtally::testing_files
