// Fuzzes pairscore's line handling: whatever the input, the scorer either scores every line or
// stops with status 1, and what it wrote is whole output lines of two labels and a score, one
// per input line scored, in input order; a line scored holds plain counts only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "score.h"

namespace {

// A score as "%f" writes it: digits, a point and six decimals. Counts are never negative, so
// neither is a score, and it is always finite.
bool is_score(std::string_view word) {
  const std::size_t point = word.find('.');
  if (point == 0 || point == std::string_view::npos || word.size() - point != 7) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (i != point && (word[i] < '0' || word[i] > '9')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // an in-memory stream needs at least one byte
  fuzz::check_line_tool(
      data, size,
      [](std::FILE* in, std::FILE* out) { return pairscore::score_stream(in, "in", out, "out"); },
      [](std::string_view in_line, std::string_view out_line) {
        FUZZ_CHECK(fuzz::counts_are_plain(in_line));
        const auto words = fuzz::words_of(out_line);
        FUZZ_CHECK(words.size() == 3);
        FUZZ_CHECK(!words[0].empty() && !words[1].empty());
        FUZZ_CHECK(is_score(words[2]));
      });
  return 0;
}
