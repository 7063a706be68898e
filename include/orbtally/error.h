// The one exception type of the orbtally library: every failure that ends a count carries the
// message and the exit status that the orbtally program prints and returns for it.
#pragma once

#include <stdexcept>
#include <string>

namespace orbtally {

class RunError : public std::runtime_error {
 public:
  // `text` is the message exactly as the program writes it (it carries its own "\n").
  RunError(std::string text, int status) : std::runtime_error(std::move(text)), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace orbtally
