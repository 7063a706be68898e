// Counts near the range of a written count: stars whose five-node counts come close to or pass
// 2^63 - 1 in a node-and-edge run. Every count that fits is written exactly; one that does not
// stops the run before any file holds a number.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_helpers.h"

namespace {

using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
namespace fs = std::filesystem;

const std::string kBin = ORBTALLY_BIN;

// `hubs` stars of `leaves` leaves each, hub first; node labels are their positions.
std::string stars(int hubs, int leaves) {
  const int n = hubs * (leaves + 1);
  std::vector<std::pair<int, int>> edges;
  for (int h = 0; h < hubs; ++h) {
    const int hub = h * (leaves + 1);
    for (int i = 1; i <= leaves; ++i) edges.emplace_back(hub, hub + i);
  }
  return scratch::leda_text(scratch::numbered_labels(n, ""), edges);
}

// The words of the line of `file` that starts with `head`.
std::vector<std::string> line_of(const std::string& file, const std::string& head) {
  std::istringstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(head, 0) != 0) continue;
    std::istringstream words(line);
    std::vector<std::string> out;
    for (std::string w; words >> w;) out.push_back(w);
    return out;
  }
  return {};
}

constexpr int kX11Total = 11, kX11Leaf = 21, kX11Centre = 22, kX11Edge = 17;

TEST(CountRange, StarOfAHundredThousandLeavesIsExact) {
  TempDir dir;
  write_file(dir.path() / "g.gw", stars(1, 100000));
  const auto r = run(dir, kBin, "--pairs=edges --threads=1 g.gw out");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Sanity failure"), std::string::npos) << r.err;
  // C(100000, 4) five-node stars, each centred at the hub; C(99999, 3) at each leaf and edge.
  const std::string c4 = "4166416671249975000", c3 = "166656666849999";
  EXPECT_EQ(line_of(read_file(dir.path() / "out"), std::to_string(kX11Total) + "\t"),
            (std::vector<std::string>{"11", c4}));
  const std::string dump = read_file(dir.path() / "out.ndump2");
  const auto hub = line_of(dump, "0 "), leaf = line_of(dump, "7 ");
  ASSERT_EQ(hub.size(), 74u);
  ASSERT_EQ(leaf.size(), 74u);
  EXPECT_EQ(hub[2 + kX11Centre], c4);
  EXPECT_EQ(leaf[2 + kX11Leaf], c3);
  const auto edge = line_of(read_file(dir.path() / "out.ecounts"), "0 7 ");
  ASSERT_EQ(edge.size(), 71u);
  EXPECT_EQ(edge[3 + kX11Edge], c3);
  EXPECT_EQ(read_file(dir.path() / "out.cl_23_freq"), c4 + "\t1\n");
  EXPECT_EQ(read_file(dir.path() / "out.cl_22_freq"), c3 + "\t100000\n");
  EXPECT_EQ(read_file(dir.path() / "out.e_18_freq"), c3 + "\t200000\n");
  // No wrapped count anywhere.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename() == "g.gw") continue;
    EXPECT_EQ(read_file(entry.path()).find('-'), std::string::npos) << entry.path();
  }
}

// The count, the graph and the message: the hub's own count passes, or every node's fits and
// the graphlet total does not. Two workers, so the stop also crosses threads.
TEST(CountRange, CountPastTheRangeStopsTheRunBeforeAnyNumberIsWritten) {
  struct Case {
    int hubs, leaves;
    const char* pairs;
    const char* message;
  };
  const std::string range = " 9223372036854775807, the largest count that can be written\n";
  const Case cases[] = {
      {1, 150000, "edges", "Error: the count of node orbit 23 (X11_B) at node 0 passes"},
      {1, 150000, "none", "Error: the count of node orbit 23 (X11_B) at node 0 passes"},
      {2, 110000, "edges", "Error: the total of graphlet 11 (X11) passes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hubs) + " x " + std::to_string(c.leaves) + " " + c.pairs);
    TempDir dir;
    write_file(dir.path() / "g.gw", stars(c.hubs, c.leaves));
    const auto r = run(dir, kBin, std::string("--pairs=") + c.pairs + " --threads=2 g.gw out");
    EXPECT_EQ(r.status, 1);
    const std::string message = c.message + range;
    ASSERT_GE(r.err.size(), message.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message);
    EXPECT_EQ(r.out, "");
    // Only the totals file exists, created empty before the count began.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().filename() == "g.gw") continue;
      EXPECT_EQ(entry.path().filename(), "out");
      EXPECT_EQ(read_file(entry.path()), "") << entry.path();
    }
  }
}

}  // namespace
