// The three programs in a row on the path x - y - z: orbtally writes the pair file, orbfold folds
// it and pairscore scores the folded lines.
#include <gtest/gtest.h>

#include <string>

#include "tool_run.h"

namespace tools_test {
namespace {

constexpr char kPathGraph[] =
    "LEDA.GRAPH\n"
    "string\n"
    "int\n"
    "-2\n"
    "3\n"
    "|{x}|\n"
    "|{y}|\n"
    "|{z}|\n"
    "2\n"
    "1 2 0 |{}|\n"
    "2 3 0 |{}|\n";

TEST(ToolChain, PathOfThreeNodes) {
  TempDir dir;
  write_file(dir.file("path.leda"), kPathGraph);
  const std::string stem = dir.file("path");

  RunResult r = run(ORBTALLY_BIN, {dir.file("path.leda"), stem});
  ASSERT_EQ(r.status, 0) << r.err;

  r = run(ORBFOLD_BIN, {stem + ".orbtallys", stem + ".folded"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The ends x and z share one path (non-edge orbit 0, bin 1); no bin takes the edge orbit of a
  // path's edge, so both edges fold to zeros.
  EXPECT_EQ(read_file(stem + ".folded"), pair_line("x", "y", count_words(49, {})) +
                                             pair_line("x", "z", count_words(49, {{0, "1"}})) +
                                             pair_line("y", "z", count_words(49, {})));

  r = run(PAIRSCORE_BIN, {stem + ".folded", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "x y 0.000000\nx z 0.693147\ny z 0.000000\n");
}

}  // namespace
}  // namespace tools_test
