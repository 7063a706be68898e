// orbcompare: compares networks by their graphlet counts (relative graphlet frequency distance,
// graphlet degree distribution agreement, graphlet correlation distance) and nodes by their
// orbit signatures, from the result files of earlier runs or by counting the networks first.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <numeric>
#include <string>
#include <system_error>
#include <vector>

#include "base/errors.h"
#include "cli/options.h"
#include "cli/run.h"
#include "compare.h"
#include "plot.h"
#include "results.h"

namespace {

using orbcompare::Count;
using orbcompare::kOrbits;
using orbcompare::Network;

// Filled by parse(), which also checks that the options fit together; later steps only read it.
struct Settings {
  bool help = false;
  bool json = false;
  bool gcd73 = false;
  bool count = false;
  // Recorded so that parse() can refuse these options without --count once the whole command line
  // is read, since --count may come last.
  bool count_options = false;  // --format=leda|edges, --engine, --threads given
  orbtally::Options counting;  // how --count counts
  std::string plot;
  // Needed because orbits is prefilled with all 73 numbers, so its content does not show whether
  // --orbits was given.
  bool orbits_given = false;
  std::vector<int> orbits;  // the plot's panels
  bool nodes = false;
  std::string nodes_stem;
  // Zero is free to mean absent because parse_positive() refuses anything below 1.
  long top = 0;  // 0: no --top
  std::vector<std::string> args;
};

// Kept apart from InputError so that main() adds the usage line only to mistakes on the command
// line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends in its own newline, so main() prints it without adding one.
std::string usage_line(const char* program) {
  return std::string("Usage: ") + program +
         " [options] A B ... (or --nodes STEM U V, --nodes STEM --top=K U; see --help)\n";
}

std::string help_text(const char* program) {
  std::string p = program;
  return "Usage: " + p +
         " [options] A B ...\n"
         "       " +
         p +
         " [options] --nodes STEM U V\n"
         "       " +
         p +
         " [options] --nodes STEM --top=K U\n"
         "\n"
         "Compares every pair of the networks A, B, ... (the stems of earlier orbtally runs:\n"
         "A.gr_freq and A.ndump2 are read) and prints one tab-separated row per pair: the\n"
         "relative graphlet frequency distance, the graphlet degree distribution agreement\n"
         "(arithmetic and geometric mean over the 73 orbits) and the graphlet correlation\n"
         "distance over the 11 non-redundant orbits. With --nodes, compares nodes of one\n"
         "network by their orbit signatures instead.\n"
         "\n"
         "Options:\n"
         "  --gcd73            also the graphlet correlation distance over all 73 orbits\n"
         "  --format=tsv       a tab-separated table with a header line (default)\n"
         "  --format=json      one JSON document, numbers at full precision\n"
         "  --plot=FILE.svg    also draw the graphlet degree distributions (one log-log\n"
         "                     panel per orbit) and the graphlet correlation matrices\n"
         "  --orbits=LIST      the orbits of the plot's panels, e.g. 0-14,72 (default 0-72)\n"
         "  --count            A, B, ... are networks: count each first (into a temporary\n"
         "                     folder, node orbits only), with the input options of orbtally:\n"
         "  --format=leda|edges, --engine=fast|walk, --threads=N\n"
         "  --nodes STEM       compare nodes U and V of STEM (signature similarity)\n"
         "  --top=K            with --nodes: the K nodes most similar to U\n"
         "  --help             this text\n"
         "\n"
         "Options may come before or between the arguments; -- ends them.\n";
}

long parse_positive(const std::string& option, const std::string& value) {
  // The tests run from left to right, so std::stol sees only one to nine digits and cannot throw.
  // Nine digits also fit an int, which the cast for --threads relies on. "-3" fails on its sign
  // and "0" on the last test.
  if (value.empty() || value.size() > 9 ||
      value.find_first_not_of("0123456789") != std::string::npos || std::stol(value) < 1)
    throw UsageError("Error: " + option + " needs a positive number, not \"" + value + "\"");
  return std::stol(value);
}

// "0-14,72": orbit numbers and ranges, each 0..72.
std::vector<int> parse_orbits(const std::string& value) {
  std::vector<int> out;
  auto bad = [&]() {
    return UsageError(
        "Error: --orbits needs orbit numbers 0 to 72 and ranges like 0-14,72, not \"" + value +
        "\"");
  };
  // The limit of two characters keeps std::stoi in range and also refuses padded forms such as
  // "007".
  auto number = [&](const std::string& s) {
    if (s.empty() || s.size() > 2 || s.find_first_not_of("0123456789") != std::string::npos)
      throw bad();
    const int v = std::stoi(s);
    if (v > 72) throw bad();
    return v;
  };
  std::size_t start = 0;
  // Each pass takes the text up to the next comma. An empty value or a trailing comma yields an
  // empty item, which number() refuses.
  while (true) {
    const std::size_t comma = value.find(',', start);
    const std::string item =
        value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t dash = item.find('-');
    // Without a dash, substr() takes the whole item. "5-" and "-5" leave one side empty, and
    // "1-2-3" leaves "2-3" as the upper end, so all three are refused.
    const int lo = number(item.substr(0, dash));
    const int hi = dash == std::string::npos ? lo : number(item.substr(dash + 1));
    if (hi < lo) throw bad();
    // Repeated orbits are dropped and the order of first mention is kept: "3,0-4" gives 3, 0, 1,
    // 2, 4.
    for (int j = lo; j <= hi; ++j)
      if (std::find(out.begin(), out.end(), j) == out.end()) out.push_back(j);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Works in two stages: the loop checks each option by itself, and the tests after it check
// combinations, so the order of options does not matter. An option given twice keeps its last
// value.
Settings parse(int argc, char** argv) {
  Settings s;
  // The comparisons use only graphlet totals and node orbits, so pair output is switched off.
  s.counting.pairs = orbtally::PairOutput::kNone;
  s.orbits.resize(kOrbits);
  std::iota(s.orbits.begin(), s.orbits.end(), 0);
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Only words starting with two dashes are options. A lone "-" therefore passes as an argument,
    // which count_network() takes as standard input, and so does a word like "-x".
    if (options_end || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      s.args.push_back(a);
      continue;
    }
    const std::size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    // Tells "--help=" from "--help", which both leave value empty.
    const bool has_value = eq != std::string::npos;
    const std::string value = has_value ? a.substr(eq + 1) : std::string();
    auto flag = [&]() {
      if (has_value) throw UsageError("Error: " + name + " takes no value");
    };
    // Compares the whole word, not name, so that "--=x" ends up as an unknown option instead of
    // ending the options.
    if (a == "--") {
      options_end = true;
    } else if (name == "--help") {
      flag();
      s.help = true;
    } else if (name == "--gcd73") {
      flag();
      s.gcd73 = true;
    } else if (name == "--count") {
      flag();
      s.count = true;
    } else if (name == "--format" && (value == "tsv" || value == "json")) {
      // One option name sets two separate things, the output form here and the input format below,
      // so --format=json and --format=edges can be given together.
      s.json = value == "json";
    } else if (name == "--format" && (value == "leda" || value == "edges")) {
      s.counting.format =
          value == "leda" ? orbtally::InputFormat::kLeda : orbtally::InputFormat::kEdges;
      s.count_options = true;
    } else if (name == "--format") {
      throw UsageError(
          "Error: --format needs tsv or json (output) or leda or edges (input of "
          "--count), not \"" +
          value + "\"");
    } else if (name == "--engine" && (value == "fast" || value == "walk")) {
      s.counting.engine = value == "fast" ? orbtally::Engine::kFast : orbtally::Engine::kWalk;
      s.count_options = true;
    } else if (name == "--engine") {
      throw UsageError("Error: --engine needs fast or walk, not \"" + value + "\"");
    } else if (name == "--threads") {
      s.counting.threads = static_cast<int>(parse_positive("--threads", value));
      s.count_options = true;
    } else if (name == "--plot") {
      if (value.empty()) throw UsageError("Error: --plot needs a file name: --plot=FILE.svg");
      // The extension is compared in lower case, so "A.SVG" is accepted, while the name itself is
      // stored as typed.
      const std::string ext = value.size() >= 4 ? value.substr(value.size() - 4) : std::string();
      std::string lower = ext;
      // std::tolower is undefined for negative values other than EOF, which a plain char above 127
      // may be, hence the cast.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == ".png")
        throw UsageError(
            "Error: --plot writes SVG only; name the file .svg (a PNG can be made "
            "from it, e.g. with rsvg-convert)");
      if (lower != ".svg") throw UsageError("Error: --plot needs a file name ending in .svg");
      s.plot = value;
    } else if (name == "--orbits") {
      s.orbits = parse_orbits(value);
      s.orbits_given = true;
    } else if (name == "--nodes") {
      s.nodes = true;
      if (has_value) {
        s.nodes_stem = value;
      } else {
        // The next word is taken as the stem whatever it looks like, even if it starts with two
        // dashes.
        if (i + 1 >= argc) throw UsageError("Error: --nodes needs a stem: --nodes STEM");
        s.nodes_stem = argv[++i];
      }
      if (s.nodes_stem.empty()) throw UsageError("Error: --nodes needs a stem: --nodes STEM");
    } else if (name == "--top") {
      s.top = parse_positive("--top", value);
    } else {
      throw UsageError("Error: unknown option " + a);
    }
  }
  // Leaves before the combination checks so that --help works without any networks. A malformed
  // option still throws from the loop.
  if (s.help) return s;
  if (s.count_options && !s.count)
    throw UsageError("Error: --format=leda|edges, --engine and --threads apply only with --count");
  if (s.orbits_given && s.plot.empty())
    throw UsageError("Error: --orbits applies only with --plot");
  if (s.top && !s.nodes) throw UsageError("Error: --top applies only with --nodes");
  if (s.nodes) {
    if (!s.plot.empty()) throw UsageError("Error: --plot does not apply with --nodes");
    if (s.gcd73) throw UsageError("Error: --gcd73 does not apply with --nodes");
    // With --nodes the plain arguments are node labels: U alone for a ranking, U and V for a
    // single pair.
    const std::size_t want = s.top ? 1 : 2;
    if (s.args.size() != want)
      throw UsageError(s.top ? "Error: --nodes STEM --top=K takes one node, U"
                             : "Error: --nodes STEM takes two nodes, U and V (or --top=K U)");
  } else if (s.args.size() < 2) {
    throw UsageError("Error: at least two networks are needed to compare (" +
                     std::to_string(s.args.size()) + " given)");
  }
  return s;
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  // mkdtemp() writes the final name over the X characters, so it needs a modifiable buffer, and
  // path_ is set only after that. If it fails, the constructor throws and no destructor runs, so
  // nothing is removed.
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orbcompare-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw orbcompare::InputError(std::string("Error: cannot create a temporary folder: ") +
                                   std::strerror(errno));
    path_ = pattern;
  }
  // A copy would own the same folder, and the first one destroyed would delete it under the other.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    // With an error code remove_all() reports failures instead of throwing them, which a
    // destructor must not let out.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Counts `input` with the counter's own run into the scratch folder and reads the result back.
Network count_network(const Settings& s, const std::string& input, const ScratchDir& dir,
                      int index) {
  // A copy, so that one network's input and output names do not reach the settings shared by all.
  orbtally::Options options = s.counting;
  options.input = input;
  // The index keeps results apart even when the same input is named twice.
  options.output = dir.file("net" + std::to_string(index));
  const bool from_stdin = input == "-";
  std::FILE* in = from_stdin ? stdin : std::fopen(input.c_str(), "r");
  if (!in) throw orbcompare::InputError(input + ": " + std::strerror(errno));
  std::fprintf(stderr, "Counting %s\n", input.c_str());
  int status = 0;
  std::string message;
  // The error is caught rather than passed on so that the input file is closed in either case
  // before anything is thrown.
  try {
    status = orbtally::count(in, options);
  } catch (const orbtally::RunError& e) {
    message = e.what();
    // An exception with status 0 still counts as a failure, so it is turned into 1.
    status = e.status() ? e.status() : 1;
  }
  if (!from_stdin) std::fclose(in);
  // main() adds a newline of its own, so one at the end of the message would leave a blank line.
  if (!message.empty() && message.back() == '\n') message.pop_back();
  if (status != 0)
    throw orbcompare::InputError(message.empty() ? "Error: counting " + input + " failed"
                                                 : message);
  return orbcompare::read_stem(options.output, input);
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string number(double x, bool json) {
  char buf[40];
  // Seventeen significant digits are enough to read back the same double; the table settles for
  // six decimals.
  std::snprintf(buf, sizeof buf, json ? "%.17g" : "%.6f", x);
  return buf;
}

int compare_nodes(const Settings& s, const Network& net) {
  // Returns the row index of the first node with this label and throws before any output is
  // written if there is none.
  auto find = [&](const std::string& label) {
    const auto it = std::find(net.labels.begin(), net.labels.end(), label);
    if (it == net.labels.end())
      throw orbcompare::InputError("Error: no node \"" + label + "\" in " + net.name);
    return static_cast<std::size_t>(it - net.labels.begin());
  };
  const std::size_t u = find(s.args[0]);
  std::vector<std::pair<std::size_t, double>> rows;
  if (!s.top) {
    const std::size_t v = find(s.args[1]);
    rows.emplace_back(v, orbcompare::signature_similarity(net.node(u), net.node(v)));
  } else {
    // U is left out, since its similarity of 1 with itself would take up a place in the ranking.
    for (std::size_t v = 0; v < net.size(); ++v)
      if (v != u) rows.emplace_back(v, orbcompare::signature_similarity(net.node(u), net.node(v)));
    // The stable sort keeps nodes of equal similarity in network order, so the cut at K gives the
    // same rows on every run.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    // With fewer than K other nodes all of them are listed.
    if (rows.size() > static_cast<std::size_t>(s.top)) rows.resize(static_cast<std::size_t>(s.top));
  }
  std::string out;
  if (s.json) {
    out = "{\"network\": " + json_string(net.name) + ", \"pairs\": [";
    for (std::size_t i = 0; i < rows.size(); ++i)
      out += std::string(i ? ", " : "") + "{\"u\": " + json_string(net.labels[u]) +
             ", \"v\": " + json_string(net.labels[rows[i].first]) +
             ", \"similarity\": " + number(rows[i].second, true) + "}";
    out += "]}\n";
  } else {
    out = "node_u\tnode_v\tsimilarity\n";
    for (const auto& [v, sim] : rows)
      out += net.labels[u] + "\t" + net.labels[v] + "\t" + number(sim, false) + "\n";
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

// Does the costly work per network first, then only compares stored results per pair: four
// networks need four sets of distributions and matrices for six pairs.
int compare_networks(const Settings& s, const std::vector<Network>& nets) {
  const std::size_t k = nets.size();
  std::vector<std::array<orbcompare::Distribution, kOrbits>> gdd(k);
  std::vector<std::vector<double>> gcm11(k), gcm73(k);
  std::vector<int> all(kOrbits);
  std::iota(all.begin(), all.end(), 0);
  for (std::size_t i = 0; i < k; ++i) {
    gdd[i] = orbcompare::degree_distributions(nets[i].nodes.data(), nets[i].size());
    gcm11[i] = orbcompare::correlation_matrix(nets[i].nodes.data(), nets[i].size(),
                                              orbcompare::kOrbits11.data(), 11);
    // Without --gcd73 these matrices stay empty, and the pair loop must not read them.
    if (s.gcd73)
      gcm73[i] =
          orbcompare::correlation_matrix(nets[i].nodes.data(), nets[i].size(), all.data(), kOrbits);
  }
  // The plot is written before the table, so a failed plot returns 1 with nothing on standard
  // output.
  if (!s.plot.empty()) {
    std::vector<orbcompare::PlotNetwork> plotted(k);
    for (std::size_t i = 0; i < k; ++i) {
      plotted[i].name = nets[i].name;
      plotted[i].nodes = nets[i].size();
      plotted[i].gdd = gdd[i];
      plotted[i].gcm = gcm11[i];
    }
    const std::vector<int> rows(orbcompare::kOrbits11.begin(), orbcompare::kOrbits11.end());
    const std::string svg = orbcompare::comparison_svg(plotted, s.orbits, rows);
    std::FILE* f = std::fopen(s.plot.c_str(), "w");
    // The null test comes first, so nothing is written through a file that did not open, and a
    // short write counts as a failure.
    bool ok = f && std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    const int err = errno;
    // Buffered bytes may be written out only on closing, so a failure here also means an
    // incomplete file.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
      std::fprintf(stderr, "Error: cannot write %s: %s\n", s.plot.c_str(), std::strerror(err));
      return 1;
    }
  }
  std::string out;
  if (s.json) {
    out = "{\"networks\": [";
    for (std::size_t i = 0; i < k; ++i) out += (i ? ", " : "") + json_string(nets[i].name);
    out += "], \"pairs\": [";
  } else {
    out =
        "network_a\tnetwork_b\trgf_distance\tgdd_agreement_arithmetic\tgdd_agreement_geometric"
        "\tgcd11";
    out += s.gcd73 ? "\tgcd73\n" : "\n";
  }
  bool first = true;
  // Starting b after a gives each pair once and no network against itself: A, B, C yields AB, AC,
  // BC.
  for (std::size_t a = 0; a < k; ++a)
    for (std::size_t b = a + 1; b < k; ++b) {
      const double rgf =
          orbcompare::rgf_distance(nets[a].graphlets.data(), nets[b].graphlets.data());
      const orbcompare::Agreement agreement = orbcompare::gdd_agreement(gdd[a], gdd[b]);
      const double gcd11 = orbcompare::correlation_distance(gcm11[a].data(), gcm11[b].data(), 11);
      // The 0 only fills the variable; both output forms leave the column out unless --gcd73 is
      // set.
      const double gcd73 =
          s.gcd73 ? orbcompare::correlation_distance(gcm73[a].data(), gcm73[b].data(), kOrbits) : 0;
      if (s.json) {
        out += std::string(first ? "" : ", ") + "{\"a\": " + json_string(nets[a].name) +
               ", \"b\": " + json_string(nets[b].name) +
               ", \"rgf_distance\": " + number(rgf, true) +
               ", \"gdd_agreement_arithmetic\": " + number(agreement.arithmetic, true) +
               ", \"gdd_agreement_geometric\": " + number(agreement.geometric, true) +
               ", \"gcd11\": " + number(gcd11, true);
        if (s.gcd73) out += ", \"gcd73\": " + number(gcd73, true);
        out += "}";
      } else {
        out += nets[a].name + "\t" + nets[b].name + "\t" + number(rgf, false) + "\t" +
               number(agreement.arithmetic, false) + "\t" + number(agreement.geometric, false) +
               "\t" + number(gcd11, false);
        if (s.gcd73) out += "\t" + number(gcd73, false);
        out += "\n";
      }
      // Tracks the first pair across both loops, as neither index alone tells when a JSON comma is
      // due.
      first = false;
    }
  if (s.json) out += "]}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

int run(const Settings& s) {
  // With --nodes the one network to load is the stem, and the arguments are labels looked up in it
  // later.
  std::vector<std::string> inputs = s.nodes ? std::vector<std::string>{s.nodes_stem} : s.args;
  std::vector<Network> nets;
  if (s.count) {
    // The folder lasts only for this block. Each result is read back into nets before the block
    // ends, so the comparison runs after the folder is gone, and an exception while counting
    // removes it too.
    const ScratchDir dir;
    for (std::size_t i = 0; i < inputs.size(); ++i)
      nets.push_back(count_network(s, inputs[i], dir, static_cast<int>(i)));
  } else {
    for (const std::string& stem : inputs) nets.push_back(orbcompare::read_stem(stem, stem));
  }
  // The first element exists in both modes: parse() guarantees a non-empty stem with --nodes and
  // at least two arguments otherwise.
  return s.nodes ? compare_nodes(s, nets[0]) : compare_networks(s, nets);
}

}  // namespace

int main(int argc, char** argv) {
  // A program can be started with no arguments at all, not even its name, and argv[0] is then
  // null.
  const char* program = argc > 0 ? argv[0] : "orbcompare";
  Settings settings;
  try {
    settings = parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s\n%s", e.what(), usage_line(program).c_str());
    return 1;
  }
  // Requested help goes to standard output with status 0, unlike the usage line after an error,
  // which goes to standard error with status 1.
  if (settings.help) {
    std::fputs(help_text(program).c_str(), stdout);
    return 0;
  }
  // Both handlers only print and then fall through to the final return of 1. The status of a run
  // that completes its work, such as 1 for a failed plot, is passed on as it is.
  try {
    return run(settings);
  } catch (const orbcompare::InputError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fputs("Error: not enough memory\n", stderr);
  }
  return 1;
}
