/*
 * Turns the command line into an Options value in two stages. One pass over argv splits each
 * option at its equals sign, checks the value and stores it, and gathers the other words as
 * positionals. Checks that involve several options wait until the pass is over, so the options may
 * come in any order among themselves. Every refusal goes through one helper that throws; a
 * returned Options has therefore passed the checks, except that a help or listing request returns
 * before the arguments are counted. The usage line and help text are built as strings and not
 * printed here.
 */
#include "cli/options.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace orbtally {
namespace {

// Never returns, and the parser relies on that: the code after a failed check goes on as if the
// value were good.
[[noreturn]] void usage(const char* program, const std::string& problem) {
  throw RunError("Error: " + problem + "\n" + usage_line(program), 1);
}

// The match is exact and case-sensitive. Without a match `out` keeps what it held, and the caller
// must refuse the value; a bare --format arrives as an empty value and matches no choice.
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

std::string usage_line(const char* program) {
  return std::string("Usage: ") + program + " [options] <input graph> <output name> (see --help)\n";
}

Options parse_options(int argc, char** argv) {
  // With argc 0, argv[0] is null and could not be joined to the message strings.
  const char* program = argc > 0 ? argv[0] : "orbtally";
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Options stand before the two positional arguments; "-" is a positional (the standard
    // input or output).
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      // Words shorter than three characters land here too, so a bare -- counts as an argument, as
      // does a single-dash word such as -x.
      positional.emplace_back(arg);
      continue;
    }
    if (!positional.empty())
      usage(program, "option " + std::string(arg) + " after the arguments; options go first");
    // Only the first equals sign splits: --pair-list=a=b gives the value a=b. Without one, eq is
    // npos and substr(0, eq) keeps the whole word.
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    // Tells --timing from --timing=, which both have an empty value; options that take no value
    // refuse the second.
    const bool has_value = eq != std::string_view::npos;
    const std::string_view value = has_value ? arg.substr(eq + 1) : "";
    if (name == "--help" || name == "--list-orbits") {
      if (has_value) usage(program, std::string(name) + " takes no value");
      (name == "--help" ? o.help : o.list_orbits) = true;
    } else if (name == "--format") {
      if (!pick(value, {{"leda", InputFormat::kLeda}, {"edges", InputFormat::kEdges}}, o.format))
        usage(program, "--format is leda or edges (--format=leda, --format=edges)");
    } else if (name == "--engine") {
      if (!pick(value, {{"walk", Engine::kWalk}, {"fast", Engine::kFast}}, o.engine))
        usage(program, "--engine is fast or walk (--engine=fast, --engine=walk)");
    } else if (name == "--pairs") {
      if (!pick(value,
                {{"all", PairOutput::kAll},
                 {"edges", PairOutput::kEdges},
                 {"none", PairOutput::kNone}},
                o.pairs))
        usage(program, "--pairs is all, edges or none (--pairs=all, --pairs=edges, --pairs=none)");
    } else if (name == "--max-distance") {
      if (value != "2" && value != "3" && value != "4")
        usage(program, "--max-distance is 2, 3 or 4 (--max-distance=2)");
      // The check above leaves exactly one digit, so "3" gives 3. Zero cannot be entered and keeps
      // its meaning of not given.
      o.max_distance = value[0] - '0';
    } else if (name == "--pair-list") {
      if (value.empty()) usage(program, "--pair-list needs a file (--pair-list=FILE)");
      o.pair_list = value;
    } else if (name == "--timing") {
      if (has_value) usage(program, "--timing takes no value");
      o.timing = true;
    } else if (name == "--threads") {
      char* end = nullptr;
      const std::string v(value);
      const long t = std::strtol(v.c_str(), &end, 10);
      // strtol alone would accept leading blanks and a sign, so "+4" is stopped by this digit
      // test. A number too long for a long comes back as LONG_MAX and fails the upper limit below.
      const bool digits = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
      if (!digits || *end != '\0' || t < 1 || t > 4096)
        usage(program, "--threads needs a positive number, at most 4096 (--threads=4)");
      o.threads = static_cast<int>(t);
    } else {
      usage(program, "unknown option " + std::string(arg));
    }
  }
  // Input and output stay empty on this return, so callers must look at these two flags first. The
  // loop has already refused any malformed option, even one that follows --help.
  if (o.help || o.list_orbits) return o;
  if (positional.size() != 2)
    usage(program, "expected two arguments, the input graph and the output name; got " +
                       std::to_string(positional.size()));
  o.input = positional[0];
  o.output = positional[1];
  // Both choose among the pair lines of a run that writes them all.
  for (const auto& [given, option] : {std::pair{o.max_distance != 0, "--max-distance"},
                                      std::pair{!o.pair_list.empty(), "--pair-list"}}) {
    if (!given) continue;
    // The defaults pass these checks, so --max-distance=2 alone is accepted, while adding
    // --pairs=edges is refused whichever of the two came first.
    if (o.pairs != PairOutput::kAll)
      usage(program, std::string(option) + " chooses pair results; it cannot go with --pairs=" +
                         (o.pairs == PairOutput::kEdges ? "edges" : "none"));
    if (o.engine == Engine::kWalk)
      usage(program, std::string(option) + " needs the fast engine, not --engine=walk");
    if (o.output == "-")
      usage(program, std::string(option) + " writes pair files; the output name - writes none");
  }
  if (o.max_distance != 0 && !o.pair_list.empty())
    usage(program, "--max-distance and --pair-list cannot go together (the list names the pairs)");
  return o;
}

// The raw string opens with a line break, which leaves a blank line after the usage line. The
// defaults it names are plain text and must be kept in step with the initialisers in Options.
std::string help_text(const char* program) {
  return std::string("Usage: ") + program + " [options] <input graph> <output name>\n" +
         R"(
Counts the graphlets of 3, 4 and 5 nodes of an undirected network and the orbits that every
node, every edge and every non-adjacent pair takes in them.

Options (before the two arguments):
  --format=leda|edges     input format: LEDA native graph (default) or an edge list
  --engine=walk|fast      counting engine: fast (default) or the reference walk
  --pairs=all|edges|none  pair output: everything (default), edges only, or none
  --max-distance=D        non-adjacent pairs at distance at most D (2, 3 or 4) only
  --pair-list=FILE        the pair results of the pairs in FILE only (two labels a line)
  --threads=N             number of threads (default: one per core)
  --timing                seconds of each phase (read, prepare, count, derive, write) on stderr
  --list-orbits           print the graphlets and orbits with their numbers and exit
  --help                  print this text and exit

Edge list (--format=edges): one edge per line, two node names separated by blanks or tabs;
further columns, empty lines and lines starting with # or % are ignored; gzip-compressed input
is recognised by its content. Node names are kept as labels; nodes are numbered in order of
first appearance. Self-loops and repeated edges are dropped and counted on standard error.

Input graph "-" reads the standard input. The input is read whole before any output is
created; an output that is the input file itself is refused.
Output name "-" writes the totals, the node-orbit distributions and the degree distribution to
the standard output, one after another, and creates no file.
Files written (stem = output name): <stem> and <stem>.gr_freq (graphlet totals),
<stem>.cl_01_freq .. <stem>.cl_72_freq (node-orbit distributions), <stem>.cl_00_freq (degree
distribution), <stem>.ndump2 (per-node orbit table), <stem>.ecounts, <stem>.necounts and
<stem>.orbtallys (per-pair orbit tables), <stem>.e_00_freq (edge count) and <stem>.e_01_freq ..
<stem>.e_117_freq (pair-orbit distributions).

Exit status: 0 on success, 1 on any error (bad arguments, unreadable or malformed input, a
file that cannot be created or written, an internal count check that failed), 130 or 143 when
interrupted by SIGINT or SIGTERM (the unfinished files are removed, the complete ones named).
)";
}

}  // namespace orbtally
