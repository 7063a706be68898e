// The tally behind the distribution files agrees with an ordered map of value to occurrences.
#include "counts/value_tally.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

namespace orbtally {
namespace {

TEST(ValueTally, CountsLikeAnOrderedMap) {
  // Few distinct values (most repeat) and many (the table grows several times, and they are
  // sorted by bytes); huge values, values that collide in the low bits, and (a negative
  // spread) values of both signs.
  std::mt19937_64 rng(3);
  for (const Count spread : {Count{5}, Count{100000}, Count{1} << 60, -(Count{1} << 60)}) {
    ValueTally tally;
    std::map<Count, Count> want;
    EXPECT_TRUE(tally.empty());
    for (int k = 0; k < 20000; ++k) {
      const Count drawn = spread > 0 ? static_cast<Count>(rng() % spread) + 1
                                     : static_cast<Count>(rng() % -spread) + spread / 2;
      const Count value = k % 7 == 0 ? Count{k} << 20 : drawn;
      const Count number = k % 2 + 1;
      tally.add(value, number);
      want[value] += number;
    }
    EXPECT_FALSE(tally.empty());
    const std::vector<std::pair<Count, Count>> got = tally.sorted(),
                                               expected(want.begin(), want.end());
    EXPECT_EQ(got, expected);
    tally.clear();
    EXPECT_TRUE(tally.empty());
    EXPECT_TRUE(tally.sorted().empty());
  }
}

}  // namespace
}  // namespace orbtally
