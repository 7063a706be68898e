// Running the built program in a fresh temporary directory and reading back what it wrote.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "leda_text.h"
#include "scratch.h"

namespace e2e {

using scratch::read_file;
using scratch::Result;
using scratch::run;
using scratch::TempDir;
using scratch::write_file;

// A LEDA file with the given labels and 1-based edge lines.
inline std::string leda(std::initializer_list<const char*> labels,
                        std::initializer_list<std::pair<int, int>> edges) {
  std::vector<std::pair<int, int>> from_zero;
  for (const auto& [u, v] : edges) from_zero.emplace_back(u - 1, v - 1);
  return scratch::leda_text(std::vector<std::string>(labels.begin(), labels.end()), from_zero);
}

}  // namespace e2e
