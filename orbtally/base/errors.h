// One exception type for every failure that ends a run with a message and an exit status, so
// library code (the reader above all) never exits the process itself; `main` catches it.
#pragma once

#include <string>

#include "orbtally/error.h"

namespace orbtally {

// "ERROR: <msg>\n", status 1: malformed input.
[[noreturn]] void die(const std::string& msg);

// "<prefix>: <system text for errno>\n", status 1.
[[noreturn]] void fail_system(const std::string& prefix, int errnum);

// An internal consistency check. On failure it writes the usual assertion report naming the
// condition, the source `orbtally_new`, the line and the routine, and aborts.
[[noreturn]] void check_failed(const char* condition, int line, const char* routine);

#define ORBTALLY_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::orbtally::check_failed(#cond, __LINE__, __func__))

}  // namespace orbtally
