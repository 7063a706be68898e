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
  std::string output;
  const int status = fuzz::run_on_streams(data, size, &output, [](std::FILE* in, std::FILE* out) {
    return pairscore::score_stream(in, "in", out, "out");
  });
  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(output.empty() || output.back() == '\n');

  const auto out_lines = fuzz::lines_of(output);
  const auto in_lines = fuzz::lines_of(std::string_view(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(in_lines.size() == fuzz::input_lines(data, size));
  if (status == 0) FUZZ_CHECK(out_lines.size() == in_lines.size());
  if (status == 1) FUZZ_CHECK(out_lines.size() < in_lines.size());
  for (std::size_t i = 0; i < out_lines.size(); ++i) {
    FUZZ_CHECK(fuzz::counts_are_plain(in_lines[i]));
    const auto words = fuzz::words_of(out_lines[i]);
    FUZZ_CHECK(words.size() == 3);
    FUZZ_CHECK(!words[0].empty() && !words[1].empty());
    FUZZ_CHECK(is_score(words[2]));
  }
  return 0;
}
