// The checked arithmetic of counts near 2^63 - 1 and the message of one that passes it.
#include "counts/count_range.h"

#include <gtest/gtest.h>

#include <string>

namespace orbtally {
namespace {

const CountOverflow kAtHub{CountOverflow::Kind::kNode, 22, 0};

TEST(CountRange, CheckedCountStopsPastTheRange) {
  EXPECT_EQ(checked_count(kMaxCount, kAtHub), kMaxCount);
  EXPECT_EQ(checked_count(0, kAtHub), 0);
  EXPECT_THROW(checked_count(Wide{kMaxCount} + 1, kAtHub), CountOverflow);
}

// Credits held modulo 2^64: exact below the cap, recovered when they passed 2^63 - 1 but their
// count did not, a stop when the count passes, and an uncertain stop when the cap is beyond 2^64.
TEST(CountRange, SettledCredits) {
  const Wide two63 = Wide{1} << 63, two64 = Wide{1} << 64;
  EXPECT_EQ(settled(24, 4, 100, kAtHub), 6);
  // 3 * (2^62 + 5) passes 2^63 - 1 in the counter; its count 2^62 + 5 fits.
  const Count wrapped = static_cast<Count>(static_cast<std::uint64_t>(3 * ((Wide{1} << 62) + 5)));
  EXPECT_EQ(settled(wrapped, 3, two64 - 1, kAtHub), (Count{1} << 62) + 5);
  // 2^63 + 2 held once: the count itself passes.
  const Count past = static_cast<Count>(static_cast<std::uint64_t>(two63 + 2));
  try {
    settled(past, 1, two63 + 2, kAtHub);
    ADD_FAILURE() << "no stop";
  } catch (const CountOverflow& where) {
    EXPECT_TRUE(where.certain);
  }
  try {
    settled(12, 4, two64, kAtHub);
    ADD_FAILURE() << "no stop";
  } catch (const CountOverflow& where) {
    EXPECT_FALSE(where.certain);
  }
}

TEST(CountRange, Messages) {
  auto label = [](NodeId v) { return std::string(1, 'n').append(std::to_string(v)); };
  const std::string range = " 9223372036854775807, the largest count that can be written\n";
  EXPECT_EQ(overflow_message(kAtHub, label),
            "Error: the count of node orbit 23 (X11_B) at node n0 passes" + range);
  EXPECT_EQ(overflow_message({CountOverflow::Kind::kEdge, 17, 3, 9, false}, label),
            "Error: the count of edge orbit 18 (X11_A - X11_B) at edge n3 n9 may pass" + range);
  EXPECT_EQ(overflow_message({CountOverflow::Kind::kGraphlet, 10}, label),
            "Error: the total of graphlet 11 (X11) passes" + range);
  EXPECT_EQ(wide_decimal(-(Wide{1} << 64)), "-18446744073709551616");
  EXPECT_EQ(wide_decimal(0), "0");
}

}  // namespace
}  // namespace orbtally
