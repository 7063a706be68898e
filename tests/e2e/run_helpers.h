// Running the built program in a fresh temporary directory and reading back what it wrote.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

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
  std::string s = "LEDA.GRAPH\nstring\nint\n-2\n" + std::to_string(labels.size()) + "\n";
  for (const char* l : labels) s += std::string("|{") + l + "}|\n";
  s += std::to_string(edges.size()) + "\n";
  for (const auto& [u, v] : edges) s += std::to_string(u) + " " + std::to_string(v) + " 0 |{}|\n";
  return s;
}

}  // namespace e2e
