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
  bool list_orbits = false;
  bool timing = false;    // the time of each phase on the standard error stream at the end
  int max_distance = 0;   // 2, 3 or 4: unjoined pairs farther apart are not written; 0: not given
  std::string pair_list;  // a file of pairs: only their results are written; empty: not given
  std::string input;
  std::string output;
};

// Parses argv. Throws RunError (status 1) naming the problem, then the usage line, for an
// unknown or malformed option, an option after the arguments or a wrong number of arguments.
// With --help or --list-orbits the arguments may be absent.
Options parse_options(int argc, char** argv);

// "Usage: <program> [options] <input graph> <output name> (see --help)\n".
std::string usage_line(const char* program);

// The text printed by --help.
std::string help_text(const char* program);

}  // namespace orbtally
