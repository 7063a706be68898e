/*
 * Turns malformed input and failed system calls into a RunError with status 1 that a caller can
 * catch, while a failed internal check prints and aborts.
 */
#include "base/errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orbtally {

void die(const std::string& msg) { throw RunError("ERROR: " + msg + "\n", 1); }

void fail_system(const std::string& prefix, int errnum) {
  throw RunError(prefix + ": " + std::strerror(errnum) + "\n", 1);
}

void check_failed(const char* condition, int line, const char* routine) {
  std::fprintf(stderr, "orbtally: orbtally_new:%d: %s: Assertion `%s' failed.\n", line, routine,
               condition);
  std::abort();
}

}  // namespace orbtally
