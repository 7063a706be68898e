/*
 * Turns wide integers and count overflows into text. The message builder only formats the overflow
 * it is given; the range checks that throw it are in the header.
 */
#include "counts/count_range.h"

#include "catalogue/catalogue.h"

namespace orbtally {

std::string wide_decimal(Wide v) {
  const bool negative = v < 0;
  // Negating in the unsigned type also gives the right magnitude for the most negative value,
  // whose negation does not fit in Wide.
  UWide mag = negative ? UWide{0} - static_cast<UWide>(v) : static_cast<UWide>(v);
  std::string digits;
  // The body runs once even for 0, which gives "0" and not an empty string.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
    mag /= 10;
  } while (mag != 0);
  return negative ? "-" + digits : digits;
}

std::string overflow_message(const CountOverflow& where,
                             const std::function<std::string(NodeId)>& label) {
  std::string what;
  switch (where.kind) {
    case CountOverflow::Kind::kNode:
      // Orbits index the tables from 0 but are printed from 1.
      what = "the count of node orbit " + std::to_string(where.orbit + 1) + " (" +
             cnames[where.orbit] + ") at node " + label(where.u);
      break;
    case CountOverflow::Kind::kEdge: {
      const auto [a, b] = etype_ntypes[where.orbit];
      what = "the count of edge orbit " + std::to_string(where.orbit + 1) + " (" + cnames[a] +
             " - " + cnames[b] + ") at edge " + label(where.u) + " " + label(where.x);
      break;
    }
    case CountOverflow::Kind::kGraphlet:
      what = "the total of graphlet " + std::to_string(where.orbit + 1) + " (" +
             kShapes[where.orbit].name + ")";
      break;
  }
  return "Error: " + what + (where.certain ? " passes " : " may pass ") +
         std::to_string(kMaxCount) + ", the largest count that can be written\n";
}

}  // namespace orbtally
