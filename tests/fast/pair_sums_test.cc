// The pair solver's population counts: every kind the processor has against the plain count, on
// rows of many words, over every range of words (the vector kinds take whole blocks, then the
// words left over).
#include "pairs/pair_sums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace orbtally {
namespace {

TEST(PairSolverBitCount, EveryKindCountsAsThePlainCount) {
  constexpr std::int64_t kWords = 37;
  std::mt19937_64 rng(91);
  auto words = [&](int density) {
    // density 0: every bit set; otherwise each bit set with probability 1 / density.
    std::vector<std::uint64_t> w(kWords);
    for (auto& x : w) {
      x = ~std::uint64_t{0};
      for (int i = 1; i < density; i *= 2) x &= rng();
    }
    return w;
  };
  const std::vector<std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>>> rows = {
      {words(0), words(0)}, {words(2), words(0)}, {words(2), words(4)}, {words(16), words(2)}};
  using Kind = PairSolver::BitCount;
  for (const Kind kind : {Kind::kWords, Kind::kFour, Kind::kEight}) {
    if (!PairSolver::has(kind)) continue;
    for (const auto& [a, b] : rows)
      for (std::int64_t from = 0; from <= kWords; ++from)
        for (std::int64_t to = from; to <= kWords; ++to)
          ASSERT_EQ(PairSolver::count_both(kind, a.data(), b.data(), from, to),
                    PairSolver::count_both(Kind::kPlain, a.data(), b.data(), from, to))
              << "kind " << static_cast<int>(kind) << " words " << from << ".." << to;
  }
}

}  // namespace
}  // namespace orbtally
