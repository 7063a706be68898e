// Fuzzes pairscore's line handling: whatever the input, the scorer either scores every line or
// stops with status 1, and what it wrote is whole output lines of two labels and a score, one
// per input line scored, in input order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "score.h"

namespace {

// A score as "%f" writes it: digits, a point and six decimals, or an infinity or NaN.
bool is_score(std::string_view word) {
  if (!word.empty() && word[0] == '-') word.remove_prefix(1);
  if (word == "inf" || word == "nan") return true;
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
  const std::size_t in_lines = fuzz::input_lines(data, size);
  if (status == 0) FUZZ_CHECK(out_lines.size() == in_lines);
  if (status == 1) FUZZ_CHECK(out_lines.size() < in_lines);
  for (std::string_view line : out_lines) {
    const auto words = fuzz::words_of(line);
    FUZZ_CHECK(words.size() == 3);
    FUZZ_CHECK(!words[0].empty() && !words[1].empty());
    FUZZ_CHECK(is_score(words[2]));
  }
  return 0;
}
