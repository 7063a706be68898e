// --max-distance and --pair-list against the brute-force counter on seeded random graphs: the
// pair files hold exactly the chosen pairs with their true counts (zeros for a listed pair that
// lies in no graphlet), the distributions 1 to 117 cover the pairs written, and every other file
// is the full run's.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "brute_force.h"
#include "run_helpers.h"

namespace {

using orbtally::Count;
using orbtally::NodeId;
using orbtally::oracle::Edge;
using orbtally::oracle::Graph;

// Builds the text that a restricted run should write from brute-force counts and compares it with
// the program's files. A seeded graph goes to the brute-force counter; a test picks the pairs to
// keep, expected_pair_files turns them into file texts, and expect_run lays these over the files
// of a full run before comparing name by name. Pairs are held with the smaller node first
// throughout, since the count maps are keyed that way. The last test covers refused options and
// lists, where no output may appear.
const std::string kBin = ORBTALLY_BIN;

// Has to agree with the labels leda_of writes, because pair lists and expected lines name nodes
// through this function.
std::string label(NodeId v) { return "n" + std::to_string(v); }

std::string leda_of(const Graph& g) {
  // Edges are passed on as they are: leda_text takes node numbers from 0, the numbering the graphs
  // use.
  return scratch::leda_text(scratch::numbered_labels(g.n, "n"), g.edges);
}

// Distances from every node, up to 5 (5: farther or unreachable).
std::vector<std::vector<int>> distances(const Graph& g) {
  std::vector<std::vector<NodeId>> adj(static_cast<std::size_t>(g.n));
  for (const auto& [a, b] : g.edges) {
    adj[a].push_back(b);
    adj[b].push_back(a);
  }
  // The 5 doubles as the mark for a node not reached yet, so a node the search never reaches
  // already has its final value.
  std::vector<std::vector<int>> d(adj.size(), std::vector<int>(adj.size(), 5));
  for (NodeId s = 0; s < g.n; ++s) {
    std::vector<NodeId> frontier{s};
    d[s][s] = 0;
    // Depth stops at 4, the largest value --max-distance accepts; a node five steps away looks the
    // same as one in another component.
    for (int depth = 1; depth < 5 && !frontier.empty(); ++depth) {
      std::vector<NodeId> next;
      for (NodeId y : frontier)
        for (NodeId x : adj[y])
          if (d[s][x] == 5 && x != s) {
            // The distance is set on discovery, so a node enters the next frontier once. On the
            // path 0-1-2 from 0, node 1 gets 1, and at depth 2 node 2 gets 2 while 0 is left
            // alone.
            d[s][x] = depth;
            next.push_back(x);
          }
      frontier = std::move(next);
    }
  }
  return d;
}

template <std::size_t N>
std::string values(const std::array<Count, N>* v) {
  // A null pointer stands for a pair without counts and gives N zeros, so callers need no separate
  // case for it.
  std::string s;
  for (std::size_t k = 0; k < N; ++k) s += " " + std::to_string(v ? (*v)[k] : 0);
  return s;
}

// The pair files and distributions 1..117 expected for these pairs (each (u, x), u < x).
std::map<std::string, std::string> expected_pair_files(
    const orbtally::oracle::BruteForceResult& want, const std::set<Edge>& joined,
    const std::set<Edge>& unjoined) {
  std::map<std::string, std::string> f;
  // Entries 0 to 67 belong to joined pairs and become files 1 to 68; entries 68 to 116 belong to
  // unjoined pairs and become files 69 to 117.
  std::vector<std::map<Count, Count>> dist(117);
  const std::string zeros68 = values<68>(nullptr), zeros49 = values<49>(nullptr);
  auto head = [](const Edge& p) { return label(p.first) + " " + label(p.second); };
  for (NodeId u = 0; u < want.n; ++u) {
    // The set is sorted by first node, then second, so this walks the pairs of u in rising order.
    // Node 0 cannot be a second node, because the first is smaller, so the search starts before
    // all of them.
    for (auto it = joined.lower_bound({u, 0}); it != joined.end() && it->first == u; ++it) {
      const auto c = want.ecount.find(*it);
      // A chosen pair that lies in no graphlet is absent from the map. It still gets a line, all
      // zeros, but adds nothing to the distributions.
      const auto* v = c == want.ecount.end() ? nullptr : &c->second;
      f["out.ecounts"] += head(*it) + " 1" + values<68>(v) + "\n";
      f["out.orbtallys"] += head(*it) + " 1" + values<68>(v) + zeros49 + "\n";
      for (int k = 0; v && k < 68; ++k)
        if ((*v)[k] > 0) dist[k][(*v)[k]] += 2;
    }
    // The unjoined pairs of u come in the same round as its joined ones, so the combined file
    // lists both kinds for one node before going on to the next. Two separate loops over u would
    // give another line order.
    for (auto it = unjoined.lower_bound({u, 0}); it != unjoined.end() && it->first == u; ++it) {
      const auto c = want.necount.find(*it);
      const auto* v = c == want.necount.end() ? nullptr : &c->second;
      f["out.necounts"] += head(*it) + values<49>(v) + "\n";
      f["out.orbtallys"] += head(*it) + " 1" + zeros68 + values<49>(v) + "\n";
      for (int k = 0; v && k < 49; ++k)
        if ((*v)[k] > 0) dist[68 + k][(*v)[k]] += 2;
    }
  }
  for (int k = 0; k < 117; ++k) {
    // Numbers below 10 get a leading zero: k = 8 gives out.e_09_freq, k = 9 gives out.e_10_freq.
    std::string& text =
        f["out.e_" + std::string(k < 9 ? "0" : "") + std::to_string(k + 1) + "_freq"];
    for (const auto& [value, number] : dist[k])
      text += std::to_string(value) + "\t" + std::to_string(number) + "\n";
    if (dist[k].empty()) text = "0\t0\n";
  }
  return f;
}

// Runs with `option` on 1 and 3 threads; checks the pair files against `expected` and every
// other file against the full run.
void expect_run(const Graph& g, const std::string& option,
                const std::map<std::string, std::string>& expected, const std::string& what,
                const std::string& list = "") {
  e2e::TempDir full, dir;
  e2e::write_file(full / "g.gw", leda_of(g));
  // A failed ASSERT leaves this function but not the test that called it, so the caller goes on
  // with its next graph or option.
  ASSERT_EQ(e2e::run(full, kBin, "--threads=1 g.gw out").status, 0);
  auto want = scratch::files_in(full.path());
  // Files named in expected replace those of the full run; the rest, totals and node files among
  // them, must come out unchanged.
  for (const auto& [name, text] : expected) want[name] = text;
  // The list lies in the run's directory and is read back with the outputs, so it has to be among
  // the wanted files too.
  if (!list.empty()) want["list.txt"] = list;
  for (const char* threads : {"--threads=1", "--threads=3"}) {
    e2e::TempDir d;
    e2e::write_file(d / "g.gw", leda_of(g));
    if (!list.empty()) e2e::write_file(d / "list.txt", list);
    const auto r = e2e::run(d, kBin, std::string(threads) + " " + option + " g.gw out");
    ASSERT_EQ(r.status, 0) << what << r.err;
    const auto got = scratch::files_in(d.path());
    // With equal sizes and every wanted name found below, there can be no extra file. A missing
    // name makes at() throw, which fails the test.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (const auto& [name, text] : want)
      ASSERT_EQ(got.at(name), text) << what << " " << threads << " " << name;
  }
}

std::vector<Graph> graphs() {
  using namespace orbtally::oracle;
  return {
      shuffled(gnp(26, 0.1, 11), 12),
      // a hub split over several workers, a dense core, and parts far apart
      with_isolated(disjoint_union(with_dense_core(with_hub(gnp(24, 0.07, 5), 18, 6), 7, 0.7, 7),
                                   gnp(9, 0.3, 8)),
                    2, 2),
      // dense enough to be counted from sums, with a hub split over several workers
      with_isolated(disjoint_union(with_hub(gnp(28, 0.4, 31), 22, 32), gnp(6, 0.6, 33)), 1, 1)};
}

TEST(PairSelection, MaxDistanceKeepsThePairsWithinIt) {
  for (const Graph& g : graphs()) {
    const auto want = orbtally::oracle::brute_force(g);
    const auto d = distances(g);
    std::set<Edge> joined;
    // Joined pairs are kept whatever the limit, as they are at distance 1. An edge that forms a
    // component of its own lies in no graphlet and is not in this map, so no line is expected for
    // it.
    for (const auto& [pair, counts] : want.ecount) joined.insert(pair);
    for (int max = 2; max <= 4; ++max) {
      std::set<Edge> kept;
      // Two nodes of a connected shape with at most five nodes are at most 4 apart, so limit 4
      // keeps every pair here, while 2 and 3 drop some of the farther ones.
      for (const auto& [pair, counts] : want.necount)
        if (d[pair.first][pair.second] <= max) kept.insert(pair);
      expect_run(g, "--max-distance=" + std::to_string(max),
                 expected_pair_files(want, joined, kept), "D = " + std::to_string(max));
    }
  }
}

TEST(PairSelection, PairListWritesExactlyTheListedPairs) {
  // One generator serves all graphs, so each gets its own draws, and the fixed seed repeats them
  // on every run.
  std::mt19937 rng(3);
  for (const Graph& g : graphs()) {
    const auto want = orbtally::oracle::brute_force(g);
    std::set<Edge> edges;
    for (const auto& [a, b] : g.edges) edges.insert({std::min(a, b), std::max(a, b)});
    std::set<Edge> joined, unjoined;
    // Random pairs, near and far, in either order, some repeated; comments, blank lines, CRLF
    // and further columns as in an edge list.
    std::string list = "# pairs\n\n";
    for (int i = 0; i < 120; ++i) {
      const NodeId a = static_cast<NodeId>(rng() % static_cast<unsigned>(g.n));
      const NodeId b = static_cast<NodeId>(rng() % static_cast<unsigned>(g.n));
      // A node paired with itself is an error in a list, which the test below covers.
      if (a == b) continue;
      const Edge p{std::min(a, b), std::max(a, b)};
      (edges.count(p) ? joined : unjoined).insert(p);
      // The first column keeps the drawn order although p is sorted. Every third i separates with
      // a tab, and every fifth adds a column and a CRLF ending; i = 0 does both.
      list += label(a) + (i % 3 ? " " : "\t") + label(b) + (i % 5 ? "\n" : " 0.5\r\n");
      // The pair again, the other way round. The sets hold it once, so the program must write one
      // line for it.
      if (i % 7 == 0) list += label(b) + " " + label(a) + "\n";
    }
    expect_run(g, "--pair-list=list.txt", expected_pair_files(want, joined, unjoined), "pair list",
               list);
  }
}

TEST(PairSelection, BadListsAndConflictsAreNamed) {
  e2e::TempDir dir;
  e2e::write_file(dir / "g.gw", leda_of(orbtally::oracle::gnp(8, 0.4, 1)));
  e2e::write_file(dir / "unknown.txt", "n0 n1\n# n9\n\nn2 abc\n");
  e2e::write_file(dir / "one.txt", "n0 n1\n  n2\r\n");
  e2e::write_file(dir / "self.txt", "n3 n3\n");
  const std::string usage = "Usage: ";
  // Errors inside a list stand alone, while option conflicts are followed by the usage text. Two
  // conflicts use one.txt, itself a bad list, so they also show that options are checked before
  // the list is read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--pair-list=unknown.txt", "Error: unknown.txt line 4: unknown node \"abc\"\n"},
      {"--pair-list=one.txt", "Error: one.txt line 2: expected two node names\n"},
      {"--pair-list=self.txt", "Error: self.txt line 1: node \"n3\" paired with itself\n"},
      {"--pair-list=missing.txt", "Error: cannot read missing.txt: No such file or directory\n"},
      {"--pair-list=one.txt --pairs=edges",
       "Error: --pair-list chooses pair results; it cannot go with --pairs=edges\n" + usage},
      {"--max-distance=2 --pairs=none",
       "Error: --max-distance chooses pair results; it cannot go with --pairs=none\n" + usage},
      {"--max-distance=3 --engine=walk",
       "Error: --max-distance needs the fast engine, not --engine=walk\n" + usage},
      {"--max-distance=5", "Error: --max-distance is 2, 3 or 4 (--max-distance=2)\n" + usage},
      {"--max-distance=2 --pair-list=one.txt",
       "Error: --max-distance and --pair-list cannot go together (the list names the pairs)\n" +
           usage},
  };
  for (const auto& [args, message] : cases) {
    const auto r = e2e::run(dir, kBin, args + " g.gw out");
    EXPECT_EQ(r.status, 1) << args;
    // Compares the beginning alone, because the usage text goes on after its first word.
    EXPECT_EQ(r.err.substr(0, message.size()), message) << args;
    // Nothing is created before the list has been read whole.
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << args;
  }
  // Standard-output mode writes no pair files, so a choice of pairs has nothing to apply to and is
  // refused.
  const auto r = e2e::run(dir, kBin, "--max-distance=2 g.gw -");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the output name - writes none"), std::string::npos) << r.err;
}

}  // namespace
