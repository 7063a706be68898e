#include "leda_reader.h"

#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "errors.h"
#include "text_scanner.h"

namespace orbtally {
namespace {

constexpr char kNodeNumberTooSmall[] = "Error: node numbers must be greater than zero.\n";
constexpr char kNodeNumberTooLarge[] =
    "Error: node numbers must not be greater than the number of nodes.\n";

std::vector<std::string> read_node_section(TextScanner& in) {
  // Header and the two type words: matched or skipped, never checked.
  if (in.match("LEDA.GRAPH")) in.skip_space();
  in.skip_word();
  in.skip_space();
  in.skip_word();
  in.skip_space();

  std::int64_t n = -1;
  while (n < 0) {
    if (!in.read_int(n)) die("Invalid input file");
    in.skip_space();
  }
  if (n > std::numeric_limits<NodeId>::max()) die("Invalid input file");

  // The declared count is not trusted for allocation: labels are stored as they are read.
  std::vector<std::string> names;
  std::string label;
  for (std::int64_t i = 0; i < n; ++i) {
    if (!in.match("|{")) die("Invalid input file");
    in.skip_space();
    if (!in.read_until('}', kMaxLabelLength, label)) die("Invalid input file");
    names.push_back(label);
    // A label cut at the length limit leaves the rest of the line for the next read to trip on.
    in.skip_space();
    if (in.match("}|")) in.skip_space();
  }
  return names;
}

}  // namespace

GraphStore read_leda(std::FILE* file) {
  TextScanner in(file);
  std::vector<std::string> names = read_node_section(in);
  const std::int64_t n = static_cast<std::int64_t>(names.size());

  std::int64_t declared = 0;
  if (!in.read_int(declared)) die("Invalid edge count");
  if (declared < 0 || declared > std::numeric_limits<int>::max()) die("Invalid edge count");

  std::vector<std::pair<NodeId, NodeId>> lines;
  for (std::int64_t k = 0; k < declared; ++k) {
    std::int64_t source = -1;
    std::int64_t target = -1;
    std::int64_t ignored = 0;
    if (in.read_int(source) && in.read_int(target) && in.read_int(ignored)) in.skip_word();
    if (source < 1 || target < 1) throw RunError(kNodeNumberTooSmall, 1);
    if (source > n || target > n) throw RunError(kNodeNumberTooLarge, 1);
    lines.emplace_back(static_cast<NodeId>(source - 1), static_cast<NodeId>(target - 1));
  }
  return GraphStore::build(std::move(names), declared, lines);
}

}  // namespace orbtally
