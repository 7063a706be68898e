// Running the built programs from the tests, and the scratch files they read and write.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scratch.h"

namespace tools_test {

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // standard output (empty when it was sent to a file)
  std::string err;  // standard error
};

// Runs `program` with `args` (its argv[0] is `program` itself) and an empty standard input.
// The standard output is captured, or sent to `stdout_path` when that is not empty.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& stdout_path = "");

using scratch::read_file;
using scratch::TempDir;
using scratch::write_file;

// Count words of one pair line: `n` times "0", except the given columns (numbered from 0).
std::vector<std::string> count_words(int n, const std::vector<std::pair<int, std::string>>& set);

// "<label1> <label2>", then " <word>" per word, then `end`.
std::string pair_line(const std::string& label1, const std::string& label2,
                      const std::vector<std::string>& words, const std::string& end = "\n");

}  // namespace tools_test
