// The command line of orbtally: options first, then the input graph and the output name.
// With exactly two arguments and no option it is the plain two-argument form.
#pragma once

#include <string>

namespace orbtally {

enum class InputFormat { kLeda, kEdges };
enum class Engine { kWalk, kFast };
enum class PairOutput { kAll, kEdges, kNone };

struct Options {
  InputFormat format = InputFormat::kLeda;
  Engine engine = Engine::kFast;
  PairOutput pairs = PairOutput::kAll;
  int threads = 0;  // 0: one per core
  bool help = false;
  bool timing = false;  // the time of each phase on the standard error stream at the end
  std::string input;
  std::string output;
};

// Parses argv. Throws RunError with the usage line (status 1) for an unknown or malformed
// option or a wrong number of positional arguments. With --help the positionals may be absent.
Options parse_options(int argc, char** argv);

// The text printed by --help.
std::string help_text(const char* program);

}  // namespace orbtally
