// The score as "%f" writes it, without the cost of printf: the exact decimal value of the float,
// rounded to six decimals, ties to the even last digit, as glibc's printf does in the default
// rounding mode.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pairscore {

// Longest text format_score() writes: "%f" of any float, with a sign, 39 integer digits, the
// point and six decimals.
inline constexpr int kScoreTextMax = 48;

// Writes `score` as "%f" would at `out` and returns the end. Scores are never negative; the
// rare value outside the range worked out here (negative, not finite, 2^40 or more) goes through
// snprintf.
inline char* format_score(float score, char* out) {
  const auto bits = std::bit_cast<std::uint32_t>(score);
  const unsigned biased = bits >> 23;  // the sign bit is 0 for the values worked out here
  if (biased >= 127 + 40) {
    const int length = std::snprintf(out, kScoreTextMax, "%f", static_cast<double>(score));
    return out + length;
  }
  // score = m * 2^e exactly.
  const std::uint64_t mantissa = bits & 0x7fffff;
  const std::uint64_t m = biased == 0 ? mantissa : mantissa | 0x800000;
  const int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  // q = score * 10^6 rounded to the nearest integer, a tie to the even one.
  std::uint64_t q = 0;
  if (e >= 0) {
    q = (m << e) * 1000000;
  } else if (e > -64) {
    const std::uint64_t n = m * 1000000;  // below 2^44
    const int s = -e;
    q = n >> s;
    const std::uint64_t rest = n & ((std::uint64_t{1} << s) - 1);
    const std::uint64_t half = std::uint64_t{1} << (s - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }  // else score * 10^6 is below 2^44 / 2^64: rounds to 0
  std::uint64_t whole = q / 1000000;
  auto fraction = static_cast<std::uint32_t>(q % 1000000);
  char digits[20];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  while (length > 0) *out++ = digits[--length];
  *out++ = '.';
  for (int i = 5; i >= 0; --i) {
    out[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return out + 6;
}

}  // namespace pairscore
