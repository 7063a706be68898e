#include "derive/derived_orbits.h"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>

#include "base/errors.h"
#include "catalogue/catalogue.h"
#include "counts/count_range.h"
#include "derive/shape_sums.h"
#include "parallel/parallel.h"

namespace orbtally {
namespace {

// The target's count from its sum: the other orbits' shares are known counts, subtracted
// modulo the range of U so that large intermediate sums cannot overflow. With UWide the count
// is checked against the range of a written count (`where` names it).
template <typename U>
Count solved(U sum, const Derivation& d, const Count* have, const CountOverflow& where) {
  for (const auto& [j, c] : d.others) sum -= static_cast<U>(c) * static_cast<U>(have[j]);
  const auto value = static_cast<std::conditional_t<sizeof(U) == sizeof(Count), Count, Wide>>(sum);
  const int own = d.coef[d.target];
  ORBTALLY_CHECK(value >= 0 && value % own == 0);
  if constexpr (sizeof(U) == sizeof(Count)) {
    return value / own;
  } else {
    return checked_count(value / own, where);
  }
}

// Below this degree every sum of `derive_orbits` counts fewer than 2^63 sets (each is at most
// 2^10 d^4 for a largest degree d), so 64 bits hold them all; above it they are formed in 128.
constexpr int kNarrowDegrees = 1 << 13;
// Degrees up to which 128 bits hold every sum.
constexpr int kWideDegrees = 1 << 29;

// Degrees below which the edge sums fit in 64 bits (fewer than 2 D^3 copies on an edge).
constexpr int kNarrowEdgeDegrees = 1 << 20;

template <typename U, typename UE = U>
void derive_in(const FastGraph& g, const std::vector<Derivation>& steps, FastStore& store,
               int threads, const SettleRange* part) {
  const bool edges = !store.ecount.empty();
  // The nodes solved here, and the edges whose smaller end they are.
  const NodeId first = part ? part->first : 0, last = part ? part->last : g.n;
  const CopySums<U, UE> copy_sums =
      shape_sums<U, UE>(g, edges, threads, kFarDegree, first, last, part ? &part->walks : nullptr);

  auto solve_edge = [&](const Derivation& d, NodeId u, NodeId v, std::uint32_t e) {
    Count* row = store.edge_row(e);
    U sum = 0;
    switch (d.source) {
      case Source::kEnds:
        sum = static_cast<U>(store.node(u, d.from)) + static_cast<U>(store.node(v, d.from));
        break;
      case Source::kEdgeNeighbours:
        sum = static_cast<U>(row[d.from]) * static_cast<U>(g.degree(u) + g.degree(v) - d.internal);
        break;
      case Source::kCopies:
        sum = copy_sums.edge_sum(d.from, e);
        break;
      default:
        ORBTALLY_CHECK(false);
    }
    row[d.target] = solved(sum, d, row, {CountOverflow::Kind::kEdge, d.target, u, v});
  };
  auto solve_node = [&](const Derivation& d, NodeId v) {
    Count* row = store.node_row(v);
    U sum = 0;
    switch (d.source) {
      case Source::kNeighbours:
        for (const NodeId* a = g.begin(v); a != g.end(v); ++a)
          sum += static_cast<U>(store.node(*a, d.from));
        break;
      case Source::kOwnNeighbours:
        sum = static_cast<U>(row[d.from]) * static_cast<U>(g.degree(v) - d.internal);
        break;
      case Source::kCopies:
        sum = copy_sums.node_sum(d.from, v);
        break;
      default:
        ORBTALLY_CHECK(false);
    }
    row[d.target] = solved(sum, d, row, {CountOverflow::Kind::kNode, d.target, v});
  };

  // Each node's steps run in order on its own row. A step that reads its neighbours' counts
  // (kNeighbours) needs them solved for every node, so it opens a new round when the orbit it
  // reads was solved in the current one; the rounds run one after another, each over all nodes
  // on every thread. The edge steps read their own rows and the ends' node counts, all final by
  // then: one round, each edge on the worker of its smaller end.
  std::vector<std::vector<const Derivation*>> node_rounds(1);
  std::vector<const Derivation*> edge_steps;
  std::vector<bool> in_round(kNumNodeOrbits, false);
  for (const Derivation& d : steps) {
    if (d.edge) {
      if (edges) edge_steps.push_back(&d);
      continue;
    }
    if (d.source == Source::kNeighbours && in_round[d.from]) {
      node_rounds.emplace_back();
      std::fill(in_round.begin(), in_round.end(), false);
    }
    node_rounds.back().push_back(&d);
    in_round[d.target] = true;
  }
  for (const auto& round : node_rounds) {
    for_each_root_chunk(
        last - first, threads, 256,
        [&](int, NodeId begin, NodeId end) {
          for (NodeId v = first + begin; v < first + end; ++v)
            for (const Derivation* d : round) solve_node(*d, v);
        },
        [](NodeId) {});
    // The next round (and the edges) read the neighbours' counts of this one.
    if (part) part->share();
  }
  if (!edge_steps.empty()) {
    for_each_root_chunk(
        last - first, threads, 256,
        [&](int, NodeId begin, NodeId end) {
          for (NodeId u = first + begin; u < first + end; ++u) {
            for (std::int64_t i = g.offsets[u]; i < g.offsets[u + 1]; ++i) {
              const NodeId v = g.neighbors[i];
              if (v < u) continue;
              for (const Derivation* d : edge_steps) solve_edge(*d, u, v, g.edge_of[i]);
            }
          }
        },
        [](NodeId) {});
  }
  // The totals of the graphlets all of whose orbits are derived: over the nodes of one orbit.
  std::vector<bool> derived(kNumNodeOrbits, false);
  for (const Derivation& d : steps)
    if (!d.edge) derived[d.target] = true;
  std::array<bool, kNumGraphlets> summed{};
  std::array<Wide, kNumGraphlets> sums{};  // each below 2^94: every count is below 2^63
  for (int gt = 0; gt < kNumGraphlets; ++gt) {
    bool all = true;
    for (int j = 0; j < kNumNodeOrbits; ++j) all = all && (ntype2gtype[j] != gt || derived[j]);
    summed[gt] = all;
    if (!all) continue;
    const int j = first_ntype(gt);
    for (NodeId v = first; v < last; ++v) sums[gt] += store.node(v, j);
  }
  if (part) part->add_up(sums);
  for (int gt = 0; gt < kNumGraphlets; ++gt) {
    if (!summed[gt]) continue;
    const int j = first_ntype(gt);
    const Wide sum = sums[gt];
    ORBTALLY_CHECK(sum % klcount[j] == 0);
    store.gcount[gt] = checked_count(sum / klcount[j], {CountOverflow::Kind::kGraphlet, gt});
  }
}

}  // namespace

void derive_orbits(const FastGraph& g, const PatternTables& tables, FastStore& store, int threads,
                   const SettleRange* part) {
  static const std::vector<Derivation> steps = build_derivations(tables);
  int largest = 0;
  for (NodeId v = 0; v < g.n; ++v) largest = std::max(largest, g.degree(v));
  if (largest < kNarrowDegrees) {
    derive_in<std::uint64_t>(g, steps, store, threads, part);
    return;
  }
  if (largest >= kWideDegrees)
    throw RunError("Error: a node of degree " + std::to_string(largest) +
                       " is beyond the degrees whose counts can be formed exactly (below " +
                       std::to_string(kWideDegrees) + ")\n",
                   1);
  if (largest < kNarrowEdgeDegrees) {
    derive_in<UWide, std::uint64_t>(g, steps, store, threads, part);
    return;
  }
  derive_in<UWide>(g, steps, store, threads, part);
}

}  // namespace orbtally
