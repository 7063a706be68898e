// The range of a written count and the checks that keep every count inside it. Counts are
// formed in wider integers where their formulas need it (binomials of degrees, products of
// sums, credits that are multiples of the true counts); a count whose true value passes
// 2^63 - 1 stops the run with `CountOverflow` before anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "base/errors.h"
#include "base/types.h"

namespace orbtally {

__extension__ using Wide = __int128;
__extension__ using UWide = unsigned __int128;

inline constexpr Count kMaxCount = std::numeric_limits<Count>::max();

// A count that cannot be written exactly: of node orbit `orbit` at node `u`, of edge orbit
// `orbit` at the edge u-x, or the total of graphlet `orbit`. `certain` is false when the count
// was not formed because its counter may have passed its range.
struct CountOverflow {
  enum class Kind { kNode, kEdge, kGraphlet };
  Kind kind;
  int orbit;
  NodeId u = 0, x = 0;
  bool certain = true;
};

// `value` as a count, or CountOverflow `where` when it passes kMaxCount.
inline Count checked_count(Wide value, const CountOverflow& where) {
  if (value > kMaxCount) [[unlikely]]
    throw where;
  return static_cast<Count>(value);
}

// The true count of a counter that holds `credit`, `per` times it, added up modulo 2^64.
// `bound` caps the credit: below 2^63 the counter holds it as it is; below 2^64 it holds it
// modulo 2^64 and the count may pass the range of a written count (CountOverflow `where`);
// beyond, the counter may have wrapped and the count cannot be known (`where`, not certain).
inline Count settled(Count credit, int per, Wide bound, const CountOverflow& where) {
  if (bound <= kMaxCount) [[likely]] {
    ORBTALLY_CHECK(credit % per == 0);
    return credit / per;
  }
  if (bound > Wide{std::numeric_limits<std::uint64_t>::max()}) {
    CountOverflow unsure = where;
    unsure.certain = false;
    throw unsure;
  }
  const auto held = static_cast<std::uint64_t>(credit);
  ORBTALLY_CHECK(held % static_cast<std::uint64_t>(per) == 0);
  return checked_count(held / static_cast<std::uint64_t>(per), where);
}

// The message of a count that passes kMaxCount, "Error: ...\n", naming nodes by `label`.
std::string overflow_message(const CountOverflow& where,
                             const std::function<std::string(NodeId)>& label);

// The decimal digits of v, with a minus sign when negative.
std::string wide_decimal(Wide v);

}  // namespace orbtally
