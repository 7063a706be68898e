// Reading and preparing a graph on several threads gives what one thread gives: the LEDA edge
// section read in pieces (with token-by-token reading from the first line of another form on),
// an edge list read in pieces whose names are numbered across pieces, the graph store's spans
// and the fast graph's sorted lists, edge numbers and triangle counts. Inputs are a few MB, so
// that the readers do split them.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "engine/fast_engine.h"
#include "graph/graph_store.h"
#include "input/edge_list_reader.h"
#include "input/leda_reader.h"

namespace orbtally {
namespace {

using Lines = std::vector<std::pair<NodeId, NodeId>>;

void expect_same_text(const GraphText& got, const GraphText& want, const std::string& what) {
  EXPECT_EQ(got.names, want.names) << what;
  EXPECT_EQ(got.declared_edges, want.declared_edges) << what;
  ASSERT_EQ(got.lines.size(), want.lines.size()) << what;
  for (std::size_t k = 0; k < want.lines.size(); ++k)
    ASSERT_EQ(got.lines[k], want.lines[k]) << what << " line " << k;
}

// Random edge lines over n nodes, ends skewed to small numbers, self-loops and repeats included.
Lines random_lines(NodeId n, std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Lines lines;
  for (std::size_t k = 0; k < count; ++k) {
    const auto s = static_cast<NodeId>(n * u(rng) * u(rng));
    const auto t = k % 97 == 0 ? s : static_cast<NodeId>(n * u(rng));
    lines.emplace_back(s, t);
  }
  return lines;
}

// A LEDA text of the lines, with comment lines before the counts; every `odd`-th edge line is
// written in a form that token reading takes as the same line but the plain-line reading leaves
// to it (a line end between tokens, a label glued to the index, a sign and leading zeros).
std::string leda_text(NodeId n, const Lines& lines, std::size_t odd) {
  std::string s = "LEDA.GRAPH\nstring\nint\n-2\n# Vertices\n" + std::to_string(n) + "\n";
  for (NodeId v = 0; v < n; ++v) s += "|{n" + std::to_string(v) + "}|\n";
  s += "# Edges\n" + std::to_string(lines.size()) + "\n";
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string a = std::to_string(lines[k].first + 1);
    const std::string b = std::to_string(lines[k].second + 1);
    if (odd == 0 || k % odd != odd / 2) {
      s += (k % 3 ? a + " " + b + " 0 |{}|\n" : a + "\t" + b + "  7 |{x}| \r\n\n");
      continue;
    }
    switch (k / odd % 4) {
      case 0:
        s += a + "\n" + b + " 0 |{}|\n";
        break;
      case 1:
        s += a + " " + b + " 0|{}|\n";
        break;
      case 2:
        s += "+" + a + " 00" + b + " -3 |{}|\n";
        break;
      default:
        s += a + " " + b + " 0\n|{}|\n";
        break;
    }
  }
  return s;
}

TEST(ReadingInPieces, LedaEdgeSectionReadsAsTheLinesWritten) {
  const NodeId n = 20000;
  const Lines lines = random_lines(n, 200000, 3);
  for (const std::size_t odd : {std::size_t{0}, std::size_t{50000}, std::size_t{7}}) {
    const std::string text = leda_text(n, lines, odd);
    for (const int threads : {1, 3, 8}) {
      const GraphText g = parse_leda(text, threads);
      ASSERT_EQ(g.names.size(), static_cast<std::size_t>(n));
      EXPECT_EQ(g.names[n - 1], "n" + std::to_string(n - 1));
      GraphText want{g.names, static_cast<std::int64_t>(lines.size()), lines};
      expect_same_text(g, want,
                       "odd " + std::to_string(odd) + " threads " + std::to_string(threads));
    }
  }
}

TEST(ReadingInPieces, LedaErrorsAndTheEndOfTheSectionAsOnOneThread) {
  const NodeId n = 20000;
  const Lines lines = random_lines(n, 200000, 4);
  std::string text = leda_text(n, lines, 0);
  const std::string too_large =
      "Error: node numbers must not be greater than the number of nodes.\n";
  const std::string too_small = "Error: node numbers must be greater than zero.\n";
  // A bad node number in line 150000 is reported; behind the declared count it is not read.
  const std::size_t at = text.size() * 3 / 4;
  const std::size_t line = text.find('\n', at) + 1;
  for (const auto& [bad, message] : {std::pair{std::string("1 20001 0 |{}|\n"), too_large},
                                     std::pair{std::string("0 1 0 |{}|\n"), too_small},
                                     std::pair{std::string("1 x 0 |{}|\n"), too_small}}) {
    const std::string broken = text.substr(0, line) + bad + text.substr(line);
    for (const int threads : {1, 8}) {
      try {
        parse_leda(broken, threads);
        ADD_FAILURE() << "accepted " << bad;
      } catch (const RunError& e) {
        EXPECT_EQ(std::string(e.what()), message) << bad << " threads " << threads;
      }
    }
  }
  // Fewer lines than declared, and junk after the last declared line.
  const std::size_t count_at = text.find("# Edges\n") + 8;
  const std::string more =
      text.substr(0, count_at) + "200001" + text.substr(text.find('\n', count_at));
  const std::string fewer =
      text.substr(0, count_at) + "150000" + text.substr(text.find('\n', count_at));
  for (const int threads : {1, 8}) {
    EXPECT_THROW(parse_leda(more, threads), RunError);
    const GraphText g = parse_leda(fewer + "junk 1 2\n", threads);
    expect_same_text(g, GraphText{g.names, 150000, Lines(lines.begin(), lines.begin() + 150000)},
                     "fewer");
  }
}

GraphText parse_edges(const std::string& text, int threads,
                      std::size_t min_text_per_worker = kMinTextPerWorker) {
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_NE(f, nullptr);
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  return parse_edge_list(f, threads, min_text_per_worker);
}

// An edge list with names of every kind: numbers, numbers with leading zeros (other names),
// words, numbers beyond the direct table; comments, blank lines, Windows line ends, a byte-order
// mark and further columns.
std::string edge_list_text(const Lines& lines) {
  std::string s = "\xEF\xBB\xBF# edges\n";
  auto name = [](NodeId v) {
    switch (v % 5) {
      case 0:
        return "0" + std::to_string(v);
      case 1:
        return "w" + std::to_string(v);
      case 2:
        return std::to_string(v) + "000000000";
      default:
        return std::to_string(v);
    }
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    s += name(lines[k].first) + (k % 2 ? "\t" : " ") + name(lines[k].second);
    s += k % 11 == 0 ? " 0.5 x\r\n" : "\n";
    if (k % 1000 == 0) s += "% comment\n\n";
  }
  return s;
}

TEST(ReadingInPieces, EdgeListNamesAndLinesAsOnOneThread) {
  const Lines lines = random_lines(60000, 250000, 5);
  const std::string text = edge_list_text(lines);
  const GraphText want = parse_edges(text, 1);
  EXPECT_EQ(want.lines.size(), lines.size());
  for (const int threads : {2, 3, 8}) expect_same_text(parse_edges(text, threads), want, "edges");
  // A line with one name deep in the text: the same message, with its line number.
  const std::size_t at = text.find('\n', text.size() * 2 / 3) + 1;
  const std::string broken = text.substr(0, at) + "lonely\n" + text.substr(at);
  std::string message;
  for (const int threads : {1, 8}) {
    try {
      parse_edges(broken, threads);
      ADD_FAILURE() << "accepted";
    } catch (const RunError& e) {
      if (threads == 1) message = e.what();
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  EXPECT_TRUE(message.starts_with("Error: line ")) << message;
}

// The names and lines that numbering in order of first appearance gives, worked out here.
GraphText numbered_in_order(const std::vector<std::pair<std::string, std::string>>& ends) {
  GraphText g;
  std::unordered_map<std::string, NodeId> seen;
  seen.reserve(ends.size());
  auto node = [&](const std::string& name) {
    const auto [it, added] = seen.emplace(name, static_cast<NodeId>(g.names.size()));
    if (added) g.names.push_back(name);
    return it->second;
  };
  for (const auto& [a, b] : ends) {
    const NodeId s = node(a);
    g.lines.emplace_back(s, node(b));
  }
  g.declared_edges = static_cast<std::int64_t>(g.lines.size());
  return g;
}

// Decimal names only, in pieces of 64 KB and more (the reader's minimum set low), so that the
// text is split among up to eight workers; nodes are met first in every piece, and one name in the
// last third that is not a number sends the whole text the general way: both give the numbering
// worked out line by line.
TEST(ReadingInPieces, DecimalEdgeListNumberedInOrderOfFirstAppearance) {
  const Lines lines = random_lines(400000, 120000, 11);
  for (const bool other_name : {false, true}) {
    std::vector<std::pair<std::string, std::string>> ends;
    std::string text;
    text.reserve(lines.size() * 16);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (other_name && k == lines.size() * 3 / 4) {
        ends.emplace_back("x7", "0");
        text += "x7 0\n";
      }
      // Values spread so that the names are not 0..n-1 in order, and below half the text's
      // size, which the reader's tables cover.
      ends.emplace_back(std::to_string(lines[k].first * 7 % 400009),
                        std::to_string(lines[k].second * 3 % 400037));
      text += ends.back().first + (k % 3 ? " " : "\t") + ends.back().second;
      text += k % 13 == 0 ? " 1.5\r\n" : "\n";
      if (k % 5000 == 0) text += "# a comment\n\n";
    }
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    const GraphText want = numbered_in_order(ends);
    for (const int threads : {1, 2, 3, 8}) {
      expect_same_text(parse_edges(text, threads, std::size_t{1} << 16), want,
                       (other_name ? "with x7, threads " : "threads ") + std::to_string(threads));
    }
  }
}

void expect_same_store(const GraphStore& got, const GraphStore& want) {
  ASSERT_EQ(got.num_nodes(), want.num_nodes());
  ASSERT_EQ(got.num_edges(), want.num_edges());
  for (NodeId v = 0; v < want.num_nodes(); ++v) {
    ASSERT_EQ(got.offset(v), want.offset(v));
    const auto a = got.neighbors(v);
    const auto b = want.neighbors(v);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "node " << v;
  }
}

TEST(PreparingInParallel, StoreAndFastGraphAsOnOneThread) {
  for (const NodeId n : {300, 50000}) {
    const Lines lines = random_lines(n, 150000, static_cast<unsigned>(n));
    const std::vector<std::string> names(static_cast<std::size_t>(n), "v");
    BuildStats one_stats;
    const GraphStore one = GraphStore::build(names, 7, lines, &one_stats);
    const FastGraph fast_one(one, true, 1);
    for (const int threads : {2, 8}) {
      BuildStats stats;
      const GraphStore many = GraphStore::build(names, 7, lines, &stats, {threads, false});
      EXPECT_EQ(stats.self_loops, one_stats.self_loops);
      EXPECT_EQ(stats.repeated_edges, one_stats.repeated_edges);
      EXPECT_EQ(many.declared_edges(), 7);
      EXPECT_FALSE(many.dense_adjacency());
      expect_same_store(many, one);
      const FastGraph fast(many, true, threads);
      EXPECT_EQ(fast.offsets, fast_one.offsets);
      EXPECT_EQ(fast.neighbors, fast_one.neighbors);
      EXPECT_EQ(fast.edge_of, fast_one.edge_of);
      EXPECT_EQ(fast.triangles, fast_one.triangles);
    }
  }
}

}  // namespace
}  // namespace orbtally
