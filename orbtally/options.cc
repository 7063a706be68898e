/*
 * Turns the command line into an Options value and supplies the --help text. The parser goes
 * through argv once, splitting each leading option at its first "=" and gathering the rest as
 * positionals, which are stored only after the loop. Any rejected argument or wrong count leaves
 * through one throwing helper, so a caller never receives half-filled options.
 */
#include "options.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "errors.h"

namespace orbtally {
namespace {

[[noreturn]] void usage(const char* program) {
  throw RunError(std::string("Usage: ") + program + " <input graph> <output name>\n", 1);
}

// Matches the whole value exactly, case included. On a miss `out` keeps what it had and the false
// result makes the caller reject the option.
template <typename T>
bool pick(std::string_view value, std::initializer_list<std::pair<std::string_view, T>> choices,
          T& out) {
  for (const auto& [name, v] : choices) {
    if (value == name) {
      out = v;
      return true;
    }
  }
  return false;
}

}  // namespace

Options parse_options(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "orbtally";
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Options stand before the two positional arguments; "-" is a positional (the output name).
    if (!positional.empty() || arg.size() < 3 || arg.substr(0, 2) != "--") {
      // After the first positional everything lands here, so "in --timing" yields two positionals.
      // A bare "--" or a short form such as "-t" does too, and then counts towards the two
      // allowed.
      positional.emplace_back(arg);
      continue;
    }
    const std::size_t eq = arg.find('=');
    // Without "=", `eq` is npos and the name is the whole argument; "--threads=4" splits into
    // "--threads" and "4".
    const std::string_view name = arg.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : arg.substr(eq + 1);
    // Stays false for an unknown name, a bad value or a flag given with "=", so the single check
    // below catches them all.
    bool ok = false;
    if (name == "--help" && eq == std::string_view::npos) {
      // Parsing goes on, so a bad option after --help still throws.
      o.help = ok = true;
    } else if (name == "--format") {
      ok = pick(value, {{"leda", InputFormat::kLeda}, {"edges", InputFormat::kEdges}}, o.format);
    } else if (name == "--engine") {
      ok = pick(value, {{"walk", Engine::kWalk}, {"fast", Engine::kFast}}, o.engine);
    } else if (name == "--pairs") {
      ok = pick(
          value,
          {{"all", PairOutput::kAll}, {"edges", PairOutput::kEdges}, {"none", PairOutput::kNone}},
          o.pairs);
    } else if (name == "--timing" && eq == std::string_view::npos) {
      o.timing = ok = true;
    } else if (name == "--threads") {
      char* end = nullptr;
      // strtol needs a terminated string, and `end` points into this copy.
      const std::string v(value);
      const long t = std::strtol(v.c_str(), &end, 10);
      // "8x" stops at the x and fails; an overflowing number saturates and fails the upper bound.
      // Zero is refused, so 0 in the result means the option was absent.
      ok = !v.empty() && *end == '\0' && t >= 1 && t <= 4096;
      if (ok) o.threads = static_cast<int>(t);
    }
    if (!ok) usage(program);
  }
  if (o.help) return o;
  if (positional.size() != 2) usage(program);
  o.input = positional[0];
  o.output = positional[1];
  return o;
}

std::string help_text(const char* program) {
  // The raw string starts with a line break, which leaves a blank line after the usage line.
  return std::string("Usage: ") + program + " [options] <input graph> <output name>\n" +
         R"(
Counts the graphlets of 3, 4 and 5 nodes of an undirected network and the orbits that every
node, every edge and every non-adjacent pair takes in them.

Options (before the two arguments):
  --format=leda|edges     input format: LEDA native graph (default) or an edge list
  --engine=walk|fast      counting engine: fast (default) or the reference walk
  --pairs=all|edges|none  pair output: everything (default), edges only, or none
  --threads=N             number of threads (default: one per core)
  --timing                seconds of each phase (read, prepare, count, derive, write) on stderr
  --help                  print this text and exit

Edge list (--format=edges): one edge per line, two node names separated by blanks or tabs;
further columns, empty lines and lines starting with # or % are ignored; gzip-compressed input
is recognised by its content. Node names are kept as labels; nodes are numbered in order of
first appearance. Self-loops and repeated edges are dropped and counted on standard error.

Output name "-" writes the totals and the node-orbit distributions to the standard output.
Files written (stem = output name): <stem> and <stem>.gr_freq (graphlet totals),
<stem>.cl_01_freq .. <stem>.cl_72_freq (node-orbit distributions), <stem>.cl_00_freq (degree
distribution), <stem>.ndump2 (per-node orbit table), <stem>.ecounts, <stem>.necounts and
<stem>.orbtallys (per-pair orbit tables), <stem>.e_00_freq (edge count) and <stem>.e_01_freq ..
<stem>.e_117_freq (pair-orbit distributions).

Exit status: 0 on success, 1 on any error (bad arguments, unreadable or malformed input, a
file that cannot be written, an internal count check that failed).
)";
}

}  // namespace orbtally
