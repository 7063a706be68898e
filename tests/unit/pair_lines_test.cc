// The pair lines' counts are written as "%lld" would write them, whatever their size or sign.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "graph/graph_store.h"
#include "output/writers.h"

namespace orbtally {
namespace {

// The expected text, made by snprintf. The longest count, the minimum, takes 20 characters, so
// with the blank and the NUL 22 of the 32 bytes are used.
std::string printed(const std::vector<Count>& v) {
  std::string s;
  char text[32];
  for (Count x : v) {
    std::snprintf(text, sizeof text, " %" PRId64, x);
    s += text;
  }
  return s;
}

TEST(PairLines, CountsAsPrintf) {
  const GraphStore g = GraphStore::build({"node-a", "b"}, 1, {{0, 1}}, nullptr);
  constexpr Count kMin = std::numeric_limits<Count>::min();
  constexpr Count kMax = std::numeric_limits<Count>::max();
  // Every digit count and both signs, at the edges of each length, then values at random.
  std::vector<Count> values = {0,  1,  9,   10,   11,   99,   100,      999,     1000,
                               -1, -9, -10, -100, kMin, kMax, kMin + 1, kMax - 1};
  // The bound keeps p *= 10 from overflowing: the last p used is 10^17, and the step to 10^18
  // still fits.
  for (Count p = 10; p <= kMax / 10; p *= 10)
    for (Count x : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) values.push_back(x);
  std::mt19937_64 rng(11);
  for (int i = 0; i < 300; ++i) {
    const auto r = static_cast<Count>(rng());
    // Unshifted, nearly all draws would have 17 to 19 digits; a shift of 0 to 63 bits spreads the
    // lengths, and negative values stay negative.
    values.push_back(r >> (rng() % 64));
  }
  PairLines lines(g);
  // Each round takes the next kNumEdgeOrbits values, so every value is written in an edge column
  // at least once; the modulo fills up the last round from the start.
  for (std::size_t from = 0; from < values.size(); from += kNumEdgeOrbits) {
    std::vector<Count> edge(kNumEdgeOrbits), non_edge(kNumNonEdgeOrbits);
    for (std::size_t k = 0; k < edge.size(); ++k) edge[k] = values[(from + k) % values.size()];
    for (std::size_t k = 0; k < non_edge.size(); ++k)
      non_edge[k] = values[(from + 3 * k + 1) % values.size()];
    const std::vector<Count> no_edge(kNumEdgeOrbits, 0), no_non_edge(kNumNonEdgeOrbits, 0);

    // The strings start non-empty to show that joined() appends and keeps what is there.
    std::string ecounts = "x", orbtallys = "y";
    lines.joined(0, 1, edge.data(), ecounts, &orbtallys);
    EXPECT_EQ(ecounts, "xnode-a b 1" + printed(edge) + "\n");
    EXPECT_EQ(orbtallys, "ynode-a b 1" + printed(edge) + printed(no_non_edge) + "\n");
    std::string alone;
    // With the nodes swapped the labels must swap too, and a null last argument asks for the edge
    // line alone.
    lines.joined(1, 0, edge.data(), alone, nullptr);
    EXPECT_EQ(alone, "b node-a 1" + printed(edge) + "\n");

    std::string necounts;
    // Needed because the calls append: the line from joined() would otherwise still stand in
    // front.
    orbtallys.clear();
    lines.not_joined(0, 1, non_edge.data(), necounts, orbtallys);
    EXPECT_EQ(necounts, "node-a b" + printed(non_edge) + "\n");
    EXPECT_EQ(orbtallys, "node-a b 1" + printed(no_edge) + printed(non_edge) + "\n");
  }
}

}  // namespace
}  // namespace orbtally
