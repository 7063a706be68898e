// The scorer's own "%f" against printf: the rounding ties of six decimals, the smallest and the
// largest floats, and a spread of floats over the whole range. (bench/score_format_check goes
// through every float.)
#include "score_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace {

std::string ours(float score) {
  char text[pairscore::kScoreTextMax + 1];
  *pairscore::format_score(score, text) = '\0';
  return text;
}

std::string printf_f(float score) {
  char text[pairscore::kScoreTextMax + 1];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(score));
  return text;
}

TEST(ScoreFormat, EdgeValuesAsPrintf) {
  const float values[] = {
      0.0f,
      std::numeric_limits<float>::denorm_min(),
      std::numeric_limits<float>::min(),
      0.0000005f,         // just below or above the first rounding step
      0.0078125f,         // 1/128: exactly half way, rounds to the even 0.007812
      0.0234375f,         // 3/128: half way, rounds up to the even 0.023438
      1.0f + 1.0f / 128,  // a tie above 1
      0.693147182f,       // ln 2 as a float
      0.999999523f,       // rounds up into the next whole number
      1552.0f,            // about the largest score a line can give
      16777215.0f,        // 2^24 - 1
      1099511627776.0f,   // 2^40: printed by snprintf
      std::numeric_limits<float>::max(),
      std::numeric_limits<float>::infinity(),
      -0.0f,
      -1.5f,
  };
  for (float v : values) {
    SCOPED_TRACE(printf_f(v));
    EXPECT_EQ(ours(v), printf_f(v));
  }
}

TEST(ScoreFormat, SpreadOfFloatsAsPrintf) {
  int mismatches = 0;
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 31); bits += 4099) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (ours(v) != printf_f(v) && ++mismatches <= 5) ADD_FAILURE() << printf_f(v) << " " << ours(v);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
