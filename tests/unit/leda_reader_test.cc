// The LEDA reader on small inputs: accepted quirks, the spans it builds, and every malformed
// input with its message and status.
#include "input/leda_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"

namespace orbtally {
namespace {

GraphStore read_text(const std::string& text) {
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_NE(f, nullptr);
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  return read_leda(f);
}

std::string leda(const std::string& nodes, const std::string& edges) {
  return "LEDA.GRAPH\nstring\nint\n-2\n" + nodes + edges;
}

std::vector<NodeId> span(const GraphStore& g, NodeId v) {
  return {g.neighbors(v).begin(), g.neighbors(v).end()};
}

TEST(LedaReader, SpansAreNewestFirst) {
  // 1-2, 1-3, 2-3 give 0: [2, 1], 1: [2, 0], 2: [1, 0].
  const GraphStore g =
      read_text(leda("3\n|{a}|\n|{b}|\n|{c}|\n", "3\n1 2 0 |{}|\n1 3 0 |{}|\n2 3 0 |{}|\n"));
  ASSERT_EQ(g.num_nodes(), 3);
  EXPECT_EQ(span(g, 0), (std::vector<NodeId>{2, 1}));
  EXPECT_EQ(span(g, 1), (std::vector<NodeId>{2, 0}));
  EXPECT_EQ(span(g, 2), (std::vector<NodeId>{1, 0}));
  EXPECT_TRUE(g.adjacent(0, 0));
  EXPECT_TRUE(g.adjacent(2, 1));
}

TEST(LedaReader, DropsSelfLoopsAndRepeatsButCountsThem) {
  const GraphStore g = read_text(leda("4\n|{a}|\n|{b}|\n|{c}|\n|{d}|\n",
                                      "4\n1 2 0 |{}|\n2 1 0 |{}|\n3 3 0 |{}|\n2 3 0 |{}|\n"));
  EXPECT_EQ(g.declared_edges(), 4);
  EXPECT_EQ(g.num_edges(), 2);
  EXPECT_EQ(span(g, 1), (std::vector<NodeId>{2, 0}));
  EXPECT_EQ(g.degree(2), 1);
  // An isolated node: empty span, only its own bit.
  EXPECT_EQ(g.degree(3), 0);
  EXPECT_TRUE(g.adjacent(3, 3));
  for (NodeId x = 0; x < 3; ++x) EXPECT_FALSE(g.adjacent(3, x));
}

TEST(LedaReader, HeaderTypeLinesAndDirectionNumbersAreNotChecked) {
  for (const char* head : {"LEDA.GRAPH\nfoo\nbar\n", "foo\nbar\n"}) {
    const GraphStore g = read_text(std::string(head) + "-1\n-7\n2\n|{x}|\n|{y}|\n1\n1 2 0 |{}|\n");
    EXPECT_EQ(g.num_nodes(), 2);
    EXPECT_EQ(g.num_edges(), 1);
    EXPECT_EQ(g.name(1), "y");
  }
}

TEST(LedaReader, LabelRule) {
  const std::string long_label(100, 'z');
  const GraphStore g =
      read_text(leda("4\n|{alpha}|\n|{ alpha }|\n|{a b}|\n|{" + long_label + "}|\n", "0\n"));
  EXPECT_EQ(g.name(0), "alpha");
  EXPECT_EQ(g.name(1), "alpha ");  // the blank before the closing brace stays
  EXPECT_EQ(g.name(2), "a b");
  EXPECT_EQ(g.name(3), long_label);
}

TEST(LedaReader, AnythingAfterTheLastEdgeLineIsIgnored) {
  const GraphStore g = read_text(leda("2\n|{x}|\n|{y}|\n", "1\n1 2 0 |{}|\ngarbage 1 2\n"));
  EXPECT_EQ(g.num_edges(), 1);
}

// python-igraph's write_leda, with labels from a vertex attribute, writes a comment line before
// each of the two counts; the file reads as the same file without them.
TEST(LedaReader, CommentLinesBeforeTheCountsAsIgraphWritesThem) {
  const std::string igraph =
      "LEDA.GRAPH\nstring\nvoid\n-2\n# Vertices\n3\n|{x}|\n|{y}|\n|{z}|\n# Edges\n2\n"
      "1 2 0 |{}|\n2 3 0 |{}|\n";
  const GraphStore g = read_text(igraph);
  const GraphStore plain =
      read_text(leda("3\n|{x}|\n|{y}|\n|{z}|\n", "2\n1 2 0 |{}|\n2 3 0 |{}|\n"));
  ASSERT_EQ(g.num_nodes(), 3);
  EXPECT_EQ(g.declared_edges(), 2);
  for (NodeId v = 0; v < 3; ++v) {
    EXPECT_EQ(g.name(v), plain.name(v));
    EXPECT_EQ(span(g, v), span(plain, v));
  }
  // Every place a comment line may stand: among the numbers before the node count, before the
  // first node line, before the edge count and before the first edge line; indented or not,
  // several in a row, with Windows line ends.
  const GraphStore many = read_text(
      "LEDA.GRAPH\nstring\nint\n# a\n-2\n  # b\r\n#\n2\n# c\n|{x}|\n|{y}|\n#d\n\n# e\n1\n"
      "# f\n\t# g\n1 2 0 |{}|\n");
  ASSERT_EQ(many.num_nodes(), 2);
  EXPECT_EQ(many.name(1), "y");
  EXPECT_EQ(span(many, 0), (std::vector<NodeId>{1}));
}

// Files that read without the comment rule read as before: a '#' word in a type line is a type
// word, and '#' inside a node or edge section or after a count on its line is no comment.
TEST(LedaReader, HashWordsThatAreNoCommentLines) {
  const GraphStore g = read_text("LEDA.GRAPH\n#string\n# \n2\n|{#}|\n|{# y}|\n1\n1 2 0 #\n");
  ASSERT_EQ(g.num_nodes(), 2);
  EXPECT_EQ(g.name(0), "#");
  EXPECT_EQ(g.name(1), "# y");
  EXPECT_EQ(g.num_edges(), 1);
  const std::string kEdgeCountError = "ERROR: Invalid edge count\n";
  const std::string kSmall = "Error: node numbers must be greater than zero.\n";
  for (const auto& [text, message] :
       {std::pair{leda("2\n|{x}|\n# c\n|{y}|\n", "0\n"),
                  std::string("ERROR: Invalid input file\n")},
        std::pair{leda("1\n|{x}| # c\n", "0\n"), kEdgeCountError},
        std::pair{leda("2\n|{x}|\n|{y}|\n", "1 # c\n1 2 0 |{}|\n"), kSmall},
        std::pair{leda("2\n|{x}|\n|{y}|\n", "2\n1 2 0 |{}|\n# c\n2 1 0 |{}|\n"), kSmall}}) {
    try {
      read_text(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), message) << text;
    }
  }
}

struct Malformed {
  const char* name;
  std::string text;
  std::string message;
};

const std::string kInvalid = "ERROR: Invalid input file\n";
const std::string kTooSmall = "Error: node numbers must be greater than zero.\n";
const std::string kTooLarge = "Error: node numbers must not be greater than the number of nodes.\n";
const std::string kEdgeCount = "ERROR: Invalid edge count\n";

void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class LedaMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(LedaMalformed, StopsWithMessage) {
  const Malformed& c = GetParam();
  try {
    read_text(c.text);
    FAIL() << "accepted";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
    EXPECT_EQ(e.status(), 1);
  }
}

const std::string k101(101, 'q');

INSTANTIATE_TEST_SUITE_P(
    Inputs, LedaMalformed,
    testing::Values(
        Malformed{"EmptyFile", "", kInvalid},
        Malformed{"NoNodeCount", "LEDA.GRAPH\nstring\nint\n", kInvalid},
        Malformed{"OnlyNegativeNumbers", "LEDA.GRAPH\nstring\nint\n-2\n-3\n", kInvalid},
        Malformed{"WordInsteadOfNodeCount", "LEDA.GRAPH\nstring\nint\nthree\n|{a}|\n", kInvalid},
        Malformed{"EmptyLabel", leda("1\n|{}|\n", "0\n"), kInvalid},
        Malformed{"MissingBraces", leda("1\nalpha\n", "0\n"), kInvalid},
        Malformed{"FewerNodeLines", leda("3\n|{a}|\n|{b}|\n", "0\n"), kInvalid},
        Malformed{"LongLabelBreaksNextNode", leda("2\n|{" + k101 + "}|\n|{b}|\n", "0\n"), kInvalid},
        Malformed{"LongLabelBreaksEdgeCount", leda("1\n|{" + k101 + "}|\n", "0\n"), kEdgeCount},
        Malformed{"NoEdgeCount", leda("1\n|{a}|\n", ""), kEdgeCount},
        Malformed{"NegativeEdgeCount", leda("1\n|{a}|\n", "-1\n"), kEdgeCount},
        Malformed{"NodeZero", leda("2\n|{a}|\n|{b}|\n", "1\n0 2 0 |{}|\n"), kTooSmall},
        Malformed{"FewerEdgeLines", leda("2\n|{a}|\n|{b}|\n", "2\n1 2 0 |{}|\n"), kTooSmall},
        Malformed{"EdgeLineMissingTarget", leda("2\n|{a}|\n|{b}|\n", "1\n1 x\n"), kTooSmall},
        Malformed{"NodeAboveCount", leda("2\n|{a}|\n|{b}|\n", "1\n1 3 0 |{}|\n"), kTooLarge},
        Malformed{"HugeNodeNumber", leda("2\n|{a}|\n|{b}|\n", "1\n1 99999999999999999999 0 |{}|\n"),
                  kTooLarge},
        Malformed{"HugeNegativeNodeNumber",
                  leda("2\n|{a}|\n|{b}|\n", "1\n-99999999999999999999 1 0 |{}|\n"), kTooSmall}),
    [](const testing::TestParamInfo<Malformed>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace orbtally
