// Running the built programs from the tests, and the scratch files they read and write.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scratch.h"

namespace tools_test {

// A run of a tool: exit status (128 + the signal for a killed one), standard output (empty when
// it was sent to a file) and standard error.
using RunResult = scratch::Result;

// Runs `program` with `args` as they are (see scratch::run_words).
inline RunResult run(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdout_path = "") {
  return scratch::run_words(program, args, stdout_path);
}

using scratch::read_file;
using scratch::TempDir;
using scratch::write_file;

// Count words of one pair line: `n` times "0", except the given columns (numbered from 0).
std::vector<std::string> count_words(int n, const std::vector<std::pair<int, std::string>>& set);

// "<label1> <label2>", then " <word>" per word, then `end`.
std::string pair_line(const std::string& label1, const std::string& label2,
                      const std::vector<std::string>& words, const std::string& end = "\n");

}  // namespace tools_test
