// Reading the results of a counting run back in: the graphlet totals of STEM.gr_freq and the
// per-node orbit vectors of STEM.ndump2.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare.h"

namespace orbcompare {

// A file that is missing or does not read as a result file; what() is the whole message line.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Network {
  std::string name;  // the stem as given
  std::array<Count, kGraphlets> graphlets{};
  std::vector<std::string> labels;  // per node, in file order
  std::vector<Count> nodes;         // labels.size() rows of kOrbits values
  std::size_t size() const { return labels.size(); }
  const Count* node(std::size_t v) const { return nodes.data() + v * kOrbits; }
};

// The 29 lines "graphlet<TAB>count", graphlets 1 to 29 in order.
std::array<Count, kGraphlets> read_totals(const std::string& path);

// Lines "label degree c1 .. c72": the last 73 blank-separated words are the counts and all
// before them (blanks included) is the label.
void read_node_dump(const std::string& path, Network& net);

// Both files of a stem: "stem.gr_freq" and "stem.ndump2". `name` is shown in the output.
Network read_stem(const std::string& stem, const std::string& name);

}  // namespace orbcompare
