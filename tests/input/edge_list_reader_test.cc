// The edge-list reader on small inputs: the line rules, names in order of first appearance,
// gzip input, and every malformed or damaged input with its message; and the counts of dropped
// lines that the graph store reports.
#include "input/edge_list_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "test_files.h"

namespace orbtally {
namespace {

using testing_files::gzip_bytes;
using Lines = std::vector<std::pair<NodeId, NodeId>>;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The rewind puts the position back at the first byte; without it a reader would start at the end
// and see no input. The checks are EXPECT because ASSERT needs a function that returns void. A
// tmpfile is removed when it is closed, so nothing is left behind.
File file_with(const std::string& bytes) {
  File f(std::tmpfile(), &std::fclose);
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
  std::rewind(f.get());
  return f;
}

// Reads `bytes` as an edge list; the summary line goes to `*summary` when given.
GraphStore read_bytes(const std::string& bytes, std::string* summary = nullptr) {
  File in = file_with(bytes);
  File out = file_with("");
  GraphStore g = read_edge_list(in.get(), summary ? out.get() : nullptr);
  if (summary) {
    // The position is after what the reader wrote, so it must go back to the start before the text
    // can be read.
    std::rewind(out.get());
    summary->clear();
    // `c` is an int so that EOF stays distinct from a byte 0xFF.
    for (int c; (c = std::fgetc(out.get())) != EOF;) summary->push_back(static_cast<char>(c));
  }
  return g;
}

// Copies the neighbours in the store's order, so comparing two spans checks their order as well as
// their members.
std::vector<NodeId> span(const GraphStore& g, NodeId v) {
  return {g.neighbors(v).begin(), g.neighbors(v).end()};
}

void expect_same_store(const GraphStore& got, const GraphStore& want) {
  // The loop below asks `got` for each node of `want`, so a different node count must stop here.
  // ASSERT leaves this helper, not the test that called it.
  ASSERT_EQ(got.num_nodes(), want.num_nodes());
  EXPECT_EQ(got.declared_edges(), want.declared_edges());
  EXPECT_EQ(got.num_edges(), want.num_edges());
  for (NodeId v = 0; v < want.num_nodes(); ++v) {
    EXPECT_EQ(got.name(v), want.name(v)) << "node " << v;
    EXPECT_EQ(span(got, v), span(want, v)) << "node " << v;
  }
}

// `lines` holds self-loops and repeats too, because its size is passed to the store as the
// declared edge count.
struct Accepted {
  const char* name;
  std::string text;
  std::vector<std::string> names;  // in order of first appearance
  Lines lines;                     // every edge line, as node indices
};

// GoogleTest finds this overload by argument-dependent lookup and shows a failing case by its name
// instead of its fields, which may hold hundreds of thousands of characters.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class EdgeListAccepted : public testing::TestWithParam<Accepted> {};

// The reader gives exactly the store that the expected names and edge lines build.
TEST_P(EdgeListAccepted, BuildsTheStoreOfItsEdgeLines) {
  const Accepted& c = GetParam();
  const GraphStore want =
      GraphStore::build(c.names, static_cast<std::int64_t>(c.lines.size()), c.lines);
  expect_same_store(read_bytes(c.text), want);
}

const std::string kLongName(300000, 'n');  // longer than the reader's buffer

// A dropped line still hands out indices: in DroppedLinesStillNameTheirNodes "a a" makes a node 0
// and "c c" makes c node 2. In CommentsAndBlankLines "%b c" is a comment although no space follows
// the sign. The decimal cases lie around 2^32 - 1 = 4294967295, and keep 7 and 007, or 0 and 00,
// apart. The byte order mark is a literal of its own because a hex escape would otherwise take the
// following "a" as another digit. The lambda makes `name` part of the test's name, so names must
// be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Inputs, EdgeListAccepted,
    testing::Values(Accepted{"Plain", "a b\nb c\nc a\n", {"a", "b", "c"}, {{0, 1}, {1, 2}, {2, 0}}},
                    Accepted{
                        "CommentsAndBlankLines",
                        "# 3 nodes\n% matrix style\n\n   \n\t \r\na b\n  # indented\n%b c\nb c\n",
                        {"a", "b", "c"},
                        {{0, 1}, {1, 2}}},
                    Accepted{"TabsAndExtraColumns",
                             "a\tb\t0.5\nb \t c 3 more words\n  c   a  \n",
                             {"a", "b", "c"},
                             {{0, 1}, {1, 2}, {2, 0}}},
                    Accepted{"WindowsLineEnds",
                             "a b\r\nb c 1\r\n\r\nc a\r\n",
                             {"a", "b", "c"},
                             {{0, 1}, {1, 2}, {2, 0}}},
                    Accepted{"NoFinalNewline", "a b\nb c", {"a", "b", "c"}, {{0, 1}, {1, 2}}},
                    Accepted{"NamesAreTextNotNumbers",
                             "10 2\n2 x7\n007 10\nX7 7\n|{a}| c}\n",
                             {"10", "2", "x7", "007", "X7", "7", "|{a}|", "c}"},
                             {{0, 1}, {1, 2}, {3, 0}, {4, 5}, {6, 7}}},
                    Accepted{"DroppedLinesStillNameTheirNodes",
                             "a a\nb a\na b\nc c\nb a\n",
                             {"a", "b", "c"},
                             {{0, 0}, {1, 0}, {0, 1}, {2, 2}, {1, 0}}},
                    Accepted{"LongNameKeptWhole",
                             "a " + kLongName + "\n" + kLongName + " b\n",
                             {"a", kLongName, "b"},
                             {{0, 1}, {1, 2}}},
                    Accepted{"ByteOrderMark",
                             "\xEF\xBB\xBF"
                             "a b\n",
                             {"a", "b"},
                             {{0, 1}}},
                    Accepted{"DecimalNames",
                             "12 4\n4 99\n# c\n99 12 0.5\r\n\t0  4\n",
                             {"12", "4", "99", "0"},
                             {{0, 1}, {1, 2}, {2, 0}, {3, 1}}},
                    Accepted{"DecimalNamesBeyondTheTable",
                             "4294967294 1\n99999999999 1\n1 4294967295\n",
                             {"4294967294", "1", "99999999999", "4294967295"},
                             {{0, 1}, {2, 1}, {1, 3}}},
                    Accepted{"DecimalNamesThenOtherText",
                             "3 1\n1 3x\n0 00\n3\t0\n",
                             {"3", "1", "3x", "0", "00"},
                             {{0, 1}, {1, 2}, {3, 4}, {0, 3}}},
                    Accepted{"Empty", "", {}, {}},
                    Accepted{"OnlyComments", "# nothing\n\n", {}, {}}),
    [](const testing::TestParamInfo<Accepted>& p) { return std::string(p.param.name); });

// A chain of many lines, so that lines straddle the reader's buffer boundaries.
std::string long_chain() {
  std::string text = "# a long chain\n";
  // Line i joins node i to node i + 1, so 60000 lines name 60001 nodes and each node's index
  // equals the number in its name. The last column is extra and must be ignored.
  for (int i = 0; i < 60000; ++i)
    text += "node" + std::to_string(i) + "\tnode" + std::to_string(i + 1) + " 1\n";
  return text;
}

TEST(EdgeListReader, ManyLines) {
  const GraphStore g = read_bytes(long_chain());
  ASSERT_EQ(g.num_nodes(), 60001);
  EXPECT_EQ(g.num_edges(), 60000);
  EXPECT_EQ(g.name(12345), "node12345");
  // Node 12345 is on two lines, one with 12344 and the next with 12346; the neighbour from the
  // later line is expected first.
  EXPECT_EQ(span(g, 12345), (std::vector<NodeId>{12346, 12344}));
}

TEST(EdgeListReader, GzipInputReadsLikeThePlainText) {
  // The two added lines are a self-loop and a reversed repeat, so the declared count (60002)
  // differs from the edge count (60000) on both sides.
  const std::string text = long_chain() + "node0 node0\nnode2 node1\r\n";
  expect_same_store(read_bytes(gzip_bytes(text)), read_bytes(text));
  // Concatenated gzip members are one input, as for gzip itself.
  expect_same_store(read_bytes(gzip_bytes("a b\nb ") + gzip_bytes("c\n") + gzip_bytes("")),
                    read_bytes("a b\nb c\n"));
}

TEST(EdgeListReader, SummaryCountsDroppedLines) {
  std::string summary;
  // Two self-loops (one repeated), two repeats of a-b (one reversed), one repeat of b-c.
  const GraphStore g = read_bytes("a b\nb a\nc c\nb c\na b\nc c\nc b\n", &summary);
  EXPECT_EQ(summary, "Dropped 2 self-loops and 3 repeated edges.\n");
  // 7 lines less 2 self-loops and 3 repeats leave the edges a-b and b-c. The second "c c" counts
  // as a self-loop again, not as a repeated edge.
  EXPECT_EQ(g.declared_edges(), 7);
  EXPECT_EQ(g.num_edges(), 2);
  // The line is written even when nothing was dropped. `read_bytes` clears the string first, so
  // the earlier summary cannot remain in it.
  read_bytes("", &summary);
  EXPECT_EQ(summary, "Dropped 0 self-loops and 0 repeated edges.\n");
}

TEST(GraphStoreBuild, StatsCountDroppedLinesWithoutChangingTheStore) {
  // Of these 9 lines, {0,0}, {2,2} and {2,2} are self-loops, and {1,0}, the second {0,1} and {2,1}
  // are repeats. That leaves the edges 0-1, 1-2 and 1-3.
  const Lines lines = {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {2, 2}, {2, 2}, {1, 2}, {3, 1}, {2, 1}};
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  BuildStats stats;
  const GraphStore with = GraphStore::build(names, 9, lines, &stats);
  EXPECT_EQ(stats.self_loops, 3);
  EXPECT_EQ(stats.repeated_edges, 3);
  expect_same_store(with, GraphStore::build(names, 9, lines));
  EXPECT_EQ(span(with, 1), (std::vector<NodeId>{3, 2, 0}));
}

struct Rejected {
  const char* name;
  std::string bytes;
  std::string message;  // the whole message, or its start when it ends in "..."
};

// As for Accepted, failures show the case's name; here the bytes may be binary gzip data.
void PrintTo(const Rejected& c, std::ostream* os) { *os << c.name; }

class EdgeListRejected : public testing::TestWithParam<Rejected> {};

TEST_P(EdgeListRejected, StopsWithMessage) {
  const Rejected& c = GetParam();
  try {
    read_bytes(c.bytes);
    // FAIL records the failure and returns from the test. An exception of another type passes the
    // handler below and is reported by GoogleTest itself.
    FAIL() << "accepted";
  } catch (const RunError& e) {
    const std::string what = e.what();
    // For a message ending in "..." the text before the dots must match and the end must be ")\n";
    // the detail between them is left open. A `what` shorter than the prefix is no problem, since
    // substr stops at its end, and the comparison then fails.
    if (c.message.ends_with("...")) {
      EXPECT_EQ(what.substr(0, c.message.size() - 3), c.message.substr(0, c.message.size() - 3));
      EXPECT_TRUE(what.ends_with(")\n")) << what;
    } else {
      EXPECT_EQ(what, c.message);
    }
    EXPECT_EQ(e.status(), 1);
  }
}

// The chain is compressed once, on the first call, and the cases share the result, since each
// `gzip_bytes` call goes through a file in a temporary folder.
const std::string& chain_gz() {
  static const std::string bytes = gzip_bytes(long_chain());
  return bytes;
}
const std::string kTruncated = "Error: the gzip input is truncated\n";
const std::string kDamaged = "Error: the gzip input is damaged (...";

// The gzipped chain with the byte at `from_end` places before its end changed.
std::string flipped(std::size_t from_end) {
  std::string bytes = chain_gz();
  // `from_end` counts from 1, the last byte, up to the size; 0 would name the position after the
  // last byte.
  char& c = bytes[bytes.size() - from_end];
  // The mask is not zero, so the byte is sure to change.
  c = static_cast<char>(c ^ 0x55);
  return bytes;
}

std::string cut(std::size_t size) { return chain_gz().substr(0, size); }

INSTANTIATE_TEST_SUITE_P(
    Inputs, EdgeListRejected,
    testing::Values(Rejected{"OneName", "x\n", "Error: line 1: expected two node names\n"},
                    Rejected{"OneNameAfterCommentsAndBlanks", "# head\n\na b\n  c \t\r\nd e\n",
                             "Error: line 4: expected two node names\n"},
                    Rejected{"OneNameWindowsLineEnds", "a b\r\nc\r\n",
                             "Error: line 2: expected two node names\n"},
                    Rejected{"OneNameLastLine", "a b\nc d\ne",
                             "Error: line 3: expected two node names\n"},
                    Rejected{"OneNameInGzip", gzip_bytes("a b\n\nc\n"),
                             "Error: line 3: expected two node names\n"},
                    Rejected{"GzipMagicOnly", "\x1f\x8b", kTruncated},
                    Rejected{"GzipHeaderOnly", cut(10), kTruncated},
                    Rejected{"GzipCutInHalf", cut(chain_gz().size() / 2), kTruncated},
                    Rejected{"GzipWithoutSize", cut(chain_gz().size() - 4), kTruncated},
                    Rejected{"GzipDamagedData", flipped(chain_gz().size() / 2), kDamaged},
                    Rejected{"GzipWrongChecksum", flipped(6), kDamaged},
                    Rejected{"GzipTrailingGarbage", chain_gz() + "garbage", kDamaged}),
    [](const testing::TestParamInfo<Rejected>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace orbtally
