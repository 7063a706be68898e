// The processor's own bit-count instruction, where it has one. Built for a generic processor, a
// bit count is a library call that costs more than the loops around it; the hot counting loops are
// built twice, once for the instruction ([[gnu::target("popcnt")]], called only when `has_popcnt`
// is true) and once plain.
#pragma once

#include <bit>
#include <cstdint>

#include "base/types.h"

#if defined(__x86_64__) || defined(__i386__)
#define ORBTALLY_POPCNT_TARGET 1
#endif

namespace orbtally {

// The bits of a word with whatever the build gives (inside a popcnt-target function, the
// instruction).
struct PlainPopcount {
  Count operator()(std::uint64_t u) const { return Count{std::popcount(u)}; }
};
struct InstructionPopcount {
  Count operator()(std::uint64_t u) const { return Count{__builtin_popcountll(u)}; }
};

// Whether the processor has the instruction; safe to read during static initialisation (the
// processor's features are set up first).
inline bool has_popcnt() {
#ifdef ORBTALLY_POPCNT_TARGET
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace orbtally
