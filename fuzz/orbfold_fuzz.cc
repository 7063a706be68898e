// Fuzzes orbfold's line handling: whatever the input, the folder either folds every line or stops
// with status 1, and what it wrote is whole output lines of two labels and 49 counts, one per
// input line folded, in input order; a line folded holds plain counts only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fold.h"
#include "fuzz_check.h"

namespace {

// The first two blank-separated words of an input line, which the folder copies as labels; a
// NUL byte ends the line for the folder.
std::string labels_of(std::string_view line) {
  line = line.substr(0, line.find('\0'));
  std::string labels;
  for (int k = 0; k < 2; ++k) {
    const std::size_t start = line.find_first_not_of(' ');
    line.remove_prefix(start == std::string_view::npos ? line.size() : start);
    const std::size_t end = line.find(' ');
    if (k) labels += ' ';
    labels += line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  }
  return labels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // an in-memory stream needs at least one byte
  fuzz::check_line_tool(
      data, size,
      [](std::FILE* in, std::FILE* out) { return orbfold::fold_stream(in, "in", out, "out"); },
      [](std::string_view in_line, std::string_view out_line) {
        const auto words = fuzz::words_of(out_line);
        FUZZ_CHECK(words.size() == 2 + orbfold::kBins);
        FUZZ_CHECK(!words[0].empty() && !words[1].empty());
        FUZZ_CHECK(std::string(words[0]) + ' ' + std::string(words[1]) == labels_of(in_line));
        FUZZ_CHECK(fuzz::counts_are_plain(in_line));
        for (std::size_t w = 2; w < words.size(); ++w) FUZZ_CHECK(fuzz::is_integer(words[w]));
      });
  return 0;
}
