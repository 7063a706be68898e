// The fast engine against the reference walk: every result file byte for byte, on seeded random
// graphs of many densities and on structured graphs, under each pair option; plus the pattern
// tables against the walk's own five-node classification, root-range merging and the pair
// memory cap.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "catalogue/catalogue.h"
#include "catalogue/fast_tables.h"
#include "catalogue/five_node_tables.h"
#include "cli/options.h"
#include "cli/run.h"
#include "engine/fast_engine.h"
#include "graph/graph_store.h"
#include "leda_text.h"
#include "output/out_file.h"
#include "scratch.h"

namespace orbtally {
namespace {

namespace fs = std::filesystem;

struct TestGraph {
  std::string name;
  int n;
  std::vector<std::pair<int, int>> edges;
};

TestGraph gnp(int n, double p, std::uint32_t seed) {
  std::mt19937 rng(seed);
  TestGraph g{
      "gnp n=" + std::to_string(n) + " p=" + std::to_string(p) + " seed=" + std::to_string(seed),
      n,
      {}};
  for (int u = 0; u < n; ++u)
    for (int v = u + 1; v < n; ++v)
      if (rng() < p * 4294967296.0) g.edges.emplace_back(u, v);
  return g;
}

TestGraph complete(int n) {
  TestGraph g{"K" + std::to_string(n), n, {}};
  for (int u = 0; u < n; ++u)
    for (int v = u + 1; v < n; ++v) g.edges.emplace_back(u, v);
  return g;
}

// Structured graphs: shapes without spanning paths, cycles, hubs, small components, isolated
// nodes and edges, and input with repeated edges and self-loops.
std::vector<TestGraph> structured() {
  std::vector<TestGraph> out;
  out.push_back(complete(5));
  out.push_back(complete(7));
  TestGraph star{"star of 8", 9, {}};
  for (int v = 1; v < 9; ++v) star.edges.emplace_back(0, v);
  out.push_back(star);
  TestGraph cycle{"cycle of 9 with chords", 9, {}};
  for (int v = 0; v < 9; ++v) cycle.edges.emplace_back(v, (v + 1) % 9);
  cycle.edges.emplace_back(0, 4);
  cycle.edges.emplace_back(2, 7);
  out.push_back(cycle);
  TestGraph grid{"grid 4x5", 20, {}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) {
      if (c + 1 < 5) grid.edges.emplace_back(r * 5 + c, r * 5 + c + 1);
      if (r + 1 < 4) grid.edges.emplace_back(r * 5 + c, (r + 1) * 5 + c);
    }
  out.push_back(grid);
  TestGraph bip{"K3,4 plus spider", 14, {}};
  for (int u = 0; u < 3; ++u)
    for (int v = 3; v < 7; ++v) bip.edges.emplace_back(u, v);
  for (int v = 8; v < 12; ++v) bip.edges.emplace_back(7, v);
  bip.edges.emplace_back(8, 12);
  bip.edges.emplace_back(12, 13);
  out.push_back(bip);
  // A hub joined to most nodes of a sparse random graph, an isolated edge and isolated nodes,
  // a repeated edge in reverse and a self-loop.
  TestGraph hub = gnp(30, 0.08, 7);
  hub.name = "hub over sparse graph, isolated parts, repeats and a loop";
  for (int v = 1; v < 30; v += 1 + v % 3) hub.edges.emplace_back(0, v);
  hub.n = 35;
  hub.edges.emplace_back(31, 32);
  hub.edges.emplace_back(5, 3);
  hub.edges.emplace_back(3, 5);
  hub.edges.emplace_back(6, 6);
  out.push_back(hub);
  out.push_back({"no edges", 4, {}});
  out.push_back({"no nodes", 0, {}});
  return out;
}

using scratch::read_file;
using scratch::TempDir;

void write_leda(const TestGraph& g, const fs::path& p) {
  scratch::write_file(p, scratch::leda_text(scratch::numbered_labels(g.n, "v"), g.edges));
}

// Runs the whole program logic on `input` into dir/<stem>; returns the exit status.
int run(const fs::path& input, const fs::path& dir, const std::string& stem,
        std::vector<std::string> args) {
  fs::create_directories(dir);
  args.insert(args.begin(), "orbtally");
  args.push_back(input.string());
  args.push_back((dir / stem).string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const Options o = parse_options(static_cast<int>(argv.size()), argv.data());
  std::FILE* in = std::fopen(o.input.c_str(), "r");
  const int status = count(in, o);
  std::fclose(in);
  return status;
}

void expect_same_files(const fs::path& a, const fs::path& b, const std::string& what) {
  const auto fa = scratch::files_in(a), fb = scratch::files_in(b);
  ASSERT_EQ(fa.size(), fb.size()) << what;
  for (const auto& [name, text] : fa) {
    const auto it = fb.find(name);
    ASSERT_NE(it, fb.end()) << what << ": " << name << " missing";
    EXPECT_TRUE(text == it->second) << what << ": " << name << " differs";
  }
}

void cross_check(const TestGraph& g, const std::string& pairs) {
  TempDir tmp;
  const fs::path input = tmp.path() / "in.leda";
  write_leda(g, input);
  const std::vector<std::string> opt = {"--pairs=" + pairs};
  auto with = [&](const char* engine) {
    std::vector<std::string> a = opt;
    a.insert(a.begin(), std::string("--engine=") + engine);
    return a;
  };
  EXPECT_EQ(run(input, tmp.path() / "walk", "out", with("walk")), 0) << g.name;
  EXPECT_EQ(run(input, tmp.path() / "fast", "out", with("fast")), 0) << g.name;
  expect_same_files(tmp.path() / "walk", tmp.path() / "fast", g.name + " --pairs=" + pairs);
}

struct RandomShape {
  int n;
  double p;
  std::uint32_t seed;
};

void PrintTo(const RandomShape& s, std::ostream* os) {
  *os << "gnp n=" << s.n << " p=" << s.p << " seed=" << s.seed;
}

// Four seeded graphs of each size and density, sparse to nearly complete.
std::vector<RandomShape> random_shapes() {
  const std::vector<std::pair<int, double>> shapes = {{40, 0.04}, {30, 0.08}, {25, 0.15}, {18, 0.3},
                                                      {14, 0.5},  {11, 0.75}, {9, 0.95}};
  std::vector<RandomShape> out;
  std::uint32_t seed = 1;
  for (const auto& [n, p] : shapes)
    for (int rep = 0; rep < 4; ++rep) out.push_back({n, p, seed++});
  return out;
}

class FastEngineOnRandomGraph : public testing::TestWithParam<RandomShape> {};

TEST_P(FastEngineOnRandomGraph, SameFilesAsTheWalk) {
  const RandomShape& s = GetParam();
  const TestGraph g = gnp(s.n, s.p, s.seed);
  // all: every five-node set met one by one; edges: counted from four-node sets.
  cross_check(g, "all");
  cross_check(g, "edges");
}

INSTANTIATE_TEST_SUITE_P(Gnp, FastEngineOnRandomGraph, testing::ValuesIn(random_shapes()),
                         [](const testing::TestParamInfo<RandomShape>& p) {
                           const RandomShape& s = p.param;
                           return "n" + std::to_string(s.n) + "_p" +
                                  std::to_string(static_cast<int>(s.p * 100 + 0.5)) + "_s" +
                                  std::to_string(s.seed);
                         });

void PrintTo(const TestGraph& g, std::ostream* os) { *os << g.name; }

class FastEngineOnStructuredGraph : public testing::TestWithParam<TestGraph> {};

TEST_P(FastEngineOnStructuredGraph, SameFilesAsTheWalk) {
  cross_check(GetParam(), "all");
  cross_check(GetParam(), "edges");
}

// The graph's name in letters and digits, words capitalised ("star of 8": StarOf8).
std::string test_name(const std::string& name) {
  std::string out;
  bool up = true;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    up = false;
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Shapes, FastEngineOnStructuredGraph, testing::ValuesIn(structured()),
                         [](const testing::TestParamInfo<TestGraph>& p) {
                           return test_name(p.param.name);
                         });

TEST(FastEngine, SameFilesAsTheWalkUnderEachPairOption) {
  const std::vector<TestGraph> graphs = {gnp(20, 0.2, 101), gnp(12, 0.6, 102), structured()[6]};
  for (const TestGraph& g : graphs) cross_check(g, "none");
}

// What each pair option writes: edges drops the unjoined-pair files and distributions 69 to
// 117, none every pair file; everything it does write equals the full run's file.
TEST(FastEngine, PairOptionsWriteTheirSubsetOfTheFiles) {
  TempDir tmp;
  const fs::path input = tmp.path() / "in.leda";
  write_leda(gnp(16, 0.3, 5), input);
  ASSERT_EQ(run(input, tmp.path() / "all", "out", {}), 0);
  ASSERT_EQ(run(input, tmp.path() / "edges", "out", {"--pairs=edges"}), 0);
  ASSERT_EQ(run(input, tmp.path() / "none", "out", {"--pairs=none"}), 0);
  const auto all = scratch::files_in(tmp.path() / "all");
  auto pair_file = [](const std::string& f) {
    return f == "out.ecounts" || f == "out.necounts" || f == "out.orbtallys" ||
           f.rfind("out.e_", 0) == 0;
  };
  auto non_edge_file = [](const std::string& f) {
    if (f == "out.necounts" || f == "out.orbtallys") return true;
    if (f.rfind("out.e_", 0) != 0) return false;
    return std::stoi(f.substr(6)) >= 69;
  };
  for (const std::string mode : {"edges", "none"}) {
    std::set<std::string> expected, names;
    for (const auto& [name, text] : all)
      if (!(mode == "edges" ? non_edge_file(name) : pair_file(name))) expected.insert(name);
    for (const auto& [name, text] : scratch::files_in(tmp.path() / mode)) {
      names.insert(name);
      ASSERT_TRUE(all.count(name)) << mode << ": " << name;
      EXPECT_TRUE(text == all.at(name)) << mode << ": " << name;
    }
    EXPECT_EQ(names, expected) << mode;
  }
  // main output, gr_freq, 72 + 1 node distributions, ndump2, 3 pair files, e_00, 117 pair
  // distributions
  EXPECT_EQ(all.size(), 1u + 1 + 73 + 1 + 3 + 1 + 117u);
}

// The pattern tables agree with the walk's classification of five-node sets by node keys, on
// every connected pattern that has a spanning path along positions 0-1-2-3-4.
TEST(FastEngine, PatternTablesAgreeWithTheKeyClassification) {
  const PatternTables t = build_pattern_tables();
  const PairTables pt = build_pair_tables();
  int connected[6] = {};
  for (int k = 3; k <= 5; ++k) {
    for (int pattern = 0; pattern < (1 << pattern_shift(k)); ++pattern)
      if (t.of(k, pattern).gtype >= 0) ++connected[k];
  }
  // Connected labelled graphs on 3, 4 and 5 nodes.
  EXPECT_EQ(connected[3], 4);
  EXPECT_EQ(connected[4], 38);
  EXPECT_EQ(connected[5], 728);
  int checked = 0;
  for (int pattern = 0; pattern < 1024; ++pattern) {
    bool adj[5][5] = {};
    for (int p = 1; p < 5; ++p)
      for (int q = 0; q < p; ++q) adj[p][q] = adj[q][p] = (pattern >> pattern_pair(p, q)) & 1;
    if (!(adj[0][1] && adj[1][2] && adj[2][3] && adj[3][4])) continue;
    int deg[5] = {}, key[5];
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) deg[i] += adj[i][j];
    int degree_sum = 0, key_bits = 0;
    for (int i = 0; i < 5; ++i) {
      key[i] = deg[i];
      for (int j = 0; j < 5; ++j)
        if (adj[i][j]) key[i] += deg[j];
      degree_sum += deg[i];
      key_bits += key[i] & 3;
    }
    const PatternClass& c = t.five[pattern];
    const int g = five_node_gtype(key_bits, degree_sum, key[0]);
    ASSERT_EQ(c.gtype, g) << "pattern " << pattern;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.ntype[i], ntable[g][key[i]]) << pattern;
    for (int p = 1; p < 5; ++p)
      for (int q = 0; q < p; ++q) {
        const int want = adj[p][q] ? pt.ntypes2etype[c.ntype[p]][c.ntype[q]]
                                   : pt.ntypes2netype[c.ntype[p]][c.ntype[q]];
        EXPECT_EQ(c.orbit[pattern_pair(p, q)], want) << pattern;
      }
    ++checked;
  }
  EXPECT_EQ(checked, 64);  // the six bits off the path are free
}

// Stores filled from disjoint root ranges add up to the store of all roots.
TEST(FastEngine, RootRangesMergeToTheWholeRun) {
  const TestGraph tg = gnp(30, 0.2, 77);
  std::vector<std::string> names;
  for (int v = 0; v < tg.n; ++v) names.push_back(std::to_string(v));
  std::vector<std::pair<NodeId, NodeId>> edges(tg.edges.begin(), tg.edges.end());
  const GraphStore g = GraphStore::build(names, static_cast<std::int64_t>(edges.size()), edges);
  const FastGraph fg(g);
  const PatternTables t = build_pattern_tables();
  FastStore whole(fg.n, fg.m, PairKeep::kAll);
  count_roots(fg, t, 0, fg.n, whole);
  FastStore merged(fg.n, fg.m, PairKeep::kAll);
  for (const auto& [lo, hi] : std::vector<std::pair<NodeId, NodeId>>{{0, 3}, {3, 17}, {17, 30}}) {
    FastStore part(fg.n, fg.m, PairKeep::kAll);
    count_roots(fg, t, lo, hi, part);
    merged.merge(part);
  }
  EXPECT_EQ(merged.gcount, whole.gcount);
  EXPECT_EQ(merged.ncount, whole.ncount);
  EXPECT_EQ(merged.ecount, whole.ecount);
  const auto a = merged.necount.sorted(), b = whole.necount.sorted();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].first, b[i].first);
    for (int y = 0; y < kNumNonEdgeOrbits; ++y) EXPECT_EQ(a[i].second[y], b[i].second[y]);
  }
}

// When the unjoined-pair counters would pass their memory cap, the run stops with a message
// that names the pair option; --pairs=edges runs the same graph through.
TEST(FastEngine, PairMemoryCapStopsWithAMessage) {
  TempDir tmp;
  const fs::path input = tmp.path() / "in.leda";
  write_leda(gnp(60, 0.1, 9), input);
  ::setenv("ORBTALLY_PAIR_MEMORY_MB", "0", 1);
  try {
    run(input, tmp.path() / "capped", "out", {});
    ADD_FAILURE() << "no stop";
  } catch (const RunError& e) {
    EXPECT_NE(std::string(e.what()).find("--pairs=edges"), std::string::npos) << e.what();
    EXPECT_EQ(e.status(), 1);
  }
  EXPECT_EQ(run(input, tmp.path() / "edges", "out", {"--pairs=edges"}), 0);
  ::unsetenv("ORBTALLY_PAIR_MEMORY_MB");
}

// Pair lines are counted node by node: a cap far below what the counters of every pair of the
// graph would take (about 400 bytes a pair, thousands of pairs here) still writes every file,
// the same as without a cap, on one thread and on several.
TEST(FastEngine, PairMemoryCapHoldsOnlyTheNodesInWork) {
  TempDir tmp;
  const fs::path input = tmp.path() / "in.leda";
  write_leda(gnp(220, 0.03, 12), input);
  ASSERT_EQ(run(input, tmp.path() / "free", "out", {}), 0);
  ::setenv("ORBTALLY_PAIR_MEMORY_MB", "1", 1);
  for (const char* threads : {"--threads=1", "--threads=4"}) {
    const fs::path dir = tmp.path() / (std::string("capped") + threads);
    EXPECT_EQ(run(input, dir, "out", {threads}), 0);
    expect_same_files(tmp.path() / "free", dir, threads);
  }
  ::unsetenv("ORBTALLY_PAIR_MEMORY_MB");
  EXPECT_GT(read_file(tmp.path() / "free" / "out.necounts").size(), std::size_t{1} << 20);
}

TEST(FastEngine, IsTheDefaultEngine) {
  char prog[] = "orbtally", in[] = "in", out[] = "out", walk[] = "--engine=walk";
  char* two[] = {prog, in, out};
  EXPECT_EQ(parse_options(3, two).engine, Engine::kFast);
  char* three[] = {prog, walk, in, out};
  EXPECT_EQ(parse_options(4, three).engine, Engine::kWalk);
}

}  // namespace
}  // namespace orbtally
