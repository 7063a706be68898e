// Id and counter types shared by the whole counter, and the sizes of its numberings.
#pragma once

#include <cstdint>

namespace orbtally {

using NodeId = std::int32_t;  // 0-based position of a node in the input's node section
using Count = std::int64_t;   // every counter and every value written

inline constexpr int kNumGraphlets = 29;      // gtype 0..28
inline constexpr int kNumNodeOrbits = 72;     // ntype 0..71
inline constexpr int kNumEdgeOrbits = 68;     // etype 0..67
inline constexpr int kNumNonEdgeOrbits = 49;  // netype 0..48

// Mixes the bits of a key for the open-addressing tables (edge keys, pair keys, counter values):
// nearby keys land far apart.
inline std::uint64_t mix_key(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  return k;
}

}  // namespace orbtally
