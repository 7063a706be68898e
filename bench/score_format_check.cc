// Checks the score formatting of pairscore against printf("%f") on every float whose sign bit is
// clear: +0, the subnormals, every finite positive float, the infinity and the NaNs. Scores lie
// far below 2^40, where the formatting leaves the exact integer path for snprintf (49 weighted
// columns of ln(2^63) make about 1552). The floats are split over the threads given as the only
// argument (default: all cores).
// Prints the number of floats checked and the first mismatch, if any; exit status 1 on a
// mismatch.
//   cmake --build <dir> --target score_format_check && <dir>/bench/score_format_check
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "score_format.h"

int main(int argc, char** argv) {
  unsigned threads =
      argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  const std::uint64_t end = std::uint64_t{1} << 31;
  std::atomic<std::uint64_t> first_bad{end};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      char mine[pairscore::kScoreTextMax + 1];
      char theirs[pairscore::kScoreTextMax + 1];
      for (std::uint64_t bits = t; bits < end; bits += threads) {
        const float score = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        char* stop = pairscore::format_score(score, mine);
        *stop = '\0';
        std::snprintf(theirs, sizeof theirs, "%f", static_cast<double>(score));
        if (std::strcmp(mine, theirs) != 0) {
          std::uint64_t seen = first_bad.load();
          while (bits < seen && !first_bad.compare_exchange_weak(seen, bits)) {
          }
          return;
        }
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  if (first_bad.load() != end) {
    const float score = std::bit_cast<float>(static_cast<std::uint32_t>(first_bad.load()));
    char mine[pairscore::kScoreTextMax + 1];
    *pairscore::format_score(score, mine) = '\0';
    std::printf("mismatch at %a: printf %f, ours %s\n", static_cast<double>(score),
                static_cast<double>(score), mine);
    return 1;
  }
  std::printf("%llu floats with the sign bit clear formatted as printf(\"%%f\") does\n",
              static_cast<unsigned long long>(end));
  return 0;
}
