#include "output/writers.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

#include "base/errors.h"
#include "counts/count_range.h"
#include "counts/value_tally.h"
#include "engine/fast_engine.h"
#include "parallel/first_touch.h"
#include "parallel/ordered_blocks.h"

namespace orbtally {
namespace {

using Distribution = ValueTally;

void open_or_fail(OutFile& f, const std::string& path) {
  if (!f.open(path)) fail_system(path, errno);
}

// The first node of each block of the edge lines, and n at the end: blocks of about the same
// number of edges (the lines of a hub fill a block alone), eight per worker, so that the workers
// finish together.
std::vector<NodeId> edge_blocks(const GraphStore& g, int threads) {
  const NodeId n = g.num_nodes();
  const std::int64_t weight = 2 * g.num_edges() + n;
  const std::int64_t per_block =
      std::max<std::int64_t>(1, std::max<std::int64_t>(weight / (8 * std::int64_t{threads}), 4096));
  std::vector<NodeId> starts{0};
  std::int64_t filled = 0;
  for (NodeId v = 0; v < n; ++v) {
    filled += g.degree(v) + 1;
    if (filled >= per_block && v + 1 < n) {
      starts.push_back(v + 1);
      filled = 0;
    }
  }
  starts.push_back(n);
  return starts;
}

}  // namespace

NodeId nodes_per_block(NodeId n, int threads) {
  return static_cast<NodeId>(
      std::clamp<std::int64_t>(n / (8 * std::int64_t{std::max(1, threads)}), 256, 8192));
}

Count WalkCounts::graphlets(int g) const {
  ORBTALLY_CHECK(c_.gcount[g] % overcount[g] == 0);
  return c_.gcount[g] / overcount[g];
}

Count WalkCounts::node_value(int j, NodeId v) const {
  const Count x = c_.ncount[j][v];
  const Count overc = overcount[ntype2gtype[j]];
  ORBTALLY_CHECK(x % overc == 0);
  return x / overc;
}

template <typename F>
void WalkCounts::pairs(bool non_edges, F f) const {
  std::array<Count, kNumEdgeOrbits> values{};
  auto divide = [&values](const EOrbList& raw, int num, const int* orbit2gtype) {
    for (int k = 0; k < num; ++k) {
      const Count y = raw[k];
      const Count overc = overcount[orbit2gtype[k]];
      ORBTALLY_CHECK(y <= 0 || y % overc == 0);
      values[k] = y / overc;
    }
  };
  for (NodeId u = 0; u < static_cast<NodeId>(c_.ecount.size()); ++u) {
    for (auto it = c_.ecount[u].upper_bound(u); it != c_.ecount[u].end(); ++it) {
      divide(it->second, kNumEdgeOrbits, etype2gtype.data());
      f(u, it->first, true, values.data());
    }
    if (!non_edges) continue;
    for (auto it = c_.necount[u].upper_bound(u); it != c_.necount[u].end(); ++it) {
      divide(it->second, kNumNonEdgeOrbits, netype2gtype.data());
      f(u, it->first, false, values.data());
    }
  }
}

template <typename F>
void WalkCounts::joined_pairs_of(NodeId u, F f) const {
  std::array<Count, kNumEdgeOrbits> values{};
  for (auto it = c_.ecount[u].upper_bound(u); it != c_.ecount[u].end(); ++it) {
    for (int k = 0; k < kNumEdgeOrbits; ++k) {
      const Count y = it->second[k];
      const Count overc = overcount[etype2gtype[k]];
      ORBTALLY_CHECK(y <= 0 || y % overc == 0);
      values[k] = y / overc;
    }
    f(it->first, values.data());
  }
}

namespace {

// "<stem>.e_00_freq", then "<stem>.e_NN_freq" for orbits 1..count, whose lines format(worker,
// k - 1, text) appends; formatted on the workers and the files written in order.
template <typename Format>
void write_distribution_files(const GraphStore& g, const std::string& stem, std::int64_t count,
                              int threads, Format format) {
  {
    OutFile e00;
    open_or_fail(e00, stem + ".e_00_freq");
    e00.put("1 ");
    e00.put_int(g.declared_edges());
    e00.close();
  }
  int written = 0;
  ordered_blocks(
      count, threads,
      [&](int id, std::int64_t k, std::string& text) {
        format(id, static_cast<std::size_t>(k), text);
      },
      [&](const std::string& text) {
        OutFile file;
        open_or_fail(file, numbered_name(stem, "e", ++written));
        file.put(text);
        file.close();
      });
}

// The tally in `from`, which is left empty.
Distribution taken(Distribution& from) {
  Distribution dist = std::move(from);
  from.clear();
  return dist;
}

// One line of a distribution file.
void append_entry(std::string& text, Count value, Count number) {
  append_decimal(text, value);
  text += '\t';
  append_decimal(text, number);
  text += '\n';
}

// The lines of the distribution of `values` (all above zero, sorted), each occurrence counted
// `weight` times: those of distribution_text for the same tally.
void sorted_values_text(const std::vector<Count>& values, Count weight, std::string& text) {
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i + 1;
    while (j < values.size() && values[j] == values[i]) ++j;
    append_entry(text, values[i], static_cast<Count>(j - i) * weight);
    i = j;
  }
  if (values.empty()) text += "0\t0\n";
}

// One orbit's values on their way to its distribution's lines: tallied while they are few
// distinct ones (a graph whose nodes are much alike, such as a star), otherwise listed and
// sorted, so that a worker holds a value per node or edge only when the values differ.
class OrbitValues {
 public:
  void clear() {
    tally_.clear();
    list_.clear();
    listed_ = false;
  }
  void add(Count x) {
    if (listed_) {
      list_.push_back(x);
      return;
    }
    tally_.add(x, 1);
    if (tally_.size() <= kFew) return;
    for (const auto& [value, number] : tally_.sorted())
      list_.insert(list_.end(), static_cast<std::size_t>(number), value);
    tally_.clear();
    listed_ = true;
  }
  // The memory of the values listed, for give_back_pages once they are no longer needed.
  void memory(std::vector<std::pair<void*, std::size_t>>& regions) {
    for (std::vector<Count>* values : {&list_, &spare_})
      if (values->capacity() != 0)
        regions.emplace_back(values->data(), values->capacity() * sizeof(Count));
  }
  // The lines of the distribution, each occurrence counted `weight` times.
  void text(Count weight, std::string& out) {
    if (listed_) {
      sort_by_value(list_, spare_, [](Count x) { return x; });
      sorted_values_text(list_, weight, out);
      return;
    }
    for (const auto& [value, number] : tally_.sorted()) append_entry(out, value, number * weight);
    if (tally_.empty()) out += "0\t0\n";
  }

 private:
  static constexpr std::size_t kFew = 256;
  ValueTally tally_;
  std::vector<Count> list_, spare_;
  bool listed_ = false;
};

}  // namespace

void write_pair_distributions(const GraphStore& g, const std::string& stem,
                              std::span<ValueTally> dists, int threads) {
  write_distribution_files(g, stem, static_cast<std::int64_t>(dists.size()), threads,
                           [&](int, std::size_t k, std::string& text) {
                             const Distribution dist = taken(dists[k]);
                             distribution_text(dist, text);
                           });
}

void write_pair_distributions(const GraphStore& g, const std::string& stem, std::size_t count,
                              int threads, const DistributionEntries& entries) {
  threads = std::max(1, threads);
  std::vector<std::vector<std::pair<Count, Count>>> lists(static_cast<std::size_t>(threads));
  write_distribution_files(g, stem, static_cast<std::int64_t>(count), threads,
                           [&](int id, std::size_t k, std::string& text) {
                             auto& list = lists[static_cast<std::size_t>(id)];
                             list.clear();
                             entries(id, k, list);
                             distribution_text(list, text);
                           });
}

std::string numbered_name(const std::string& stem, const char* kind, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", number);
  return stem + "." + kind + "_" + digits + "_freq";
}

void append_joined_line(std::string& text, const GraphStore& g, NodeId u, NodeId x,
                        const Count* v) {
  text += g.name(u);
  text += ' ';
  text += g.name(x);
  text += " 1";
  append_values(text, v, kNumEdgeOrbits);
  text += '\n';
}

namespace {

// Room for " <v>" of any value.
constexpr std::size_t kValueRoom = 21;

// " <v>" for each of the `num` values at `v`, written from `p` on; returns the end. Values 0 to
// 9 take one store: a pair line is mostly small values, and it is the bulk of the output.
char* put_values(char* p, const Count* v, int num) {
  for (int k = 0; k < num; ++k) {
    *p++ = ' ';
    const Count x = v[k];
    if (static_cast<std::uint64_t>(x) < 10) {
      *p++ = static_cast<char>('0' + x);
      continue;
    }
    char digits[24];
    char* const last = digits + sizeof digits;
    const char* first = decimal_before(last, x);
    while (first != last) *p++ = *first++;
  }
  return p;
}

}  // namespace

PairLines::PairLines(const GraphStore& g) : g_(g) {
  one_zeros_edge_ = " 1";
  for (int k = 0; k < kNumEdgeOrbits; ++k) one_zeros_edge_ += " 0";
  for (int k = 0; k < kNumNonEdgeOrbits; ++k) zeros_non_edge_ += " 0";
  zeros_non_edge_ += '\n';
}

void PairLines::head(std::string& out, NodeId u, NodeId x) const {
  out += g_.name(u);
  out += ' ';
  out += g_.name(x);
}

void PairLines::joined(NodeId u, NodeId x, const Count* v, std::string& ecounts,
                       std::string* orbtallys) {
  char values[kNumEdgeOrbits * kValueRoom + 1];
  char* const end = put_values(values, v, kNumEdgeOrbits);
  const auto len = static_cast<std::size_t>(end - values);
  head(ecounts, u, x);
  ecounts += " 1";
  ecounts.append(values, len);
  ecounts += '\n';
  if (!orbtallys) return;
  head(*orbtallys, u, x);
  *orbtallys += " 1";
  orbtallys->append(values, len);
  *orbtallys += zeros_non_edge_;
}

void PairLines::not_joined(NodeId u, NodeId x, const Count* v, std::string& necounts,
                           std::string& orbtallys) {
  char values[kNumNonEdgeOrbits * kValueRoom + 1];
  char* end = put_values(values, v, kNumNonEdgeOrbits);
  *end++ = '\n';
  const auto len = static_cast<std::size_t>(end - values);
  head(necounts, u, x);
  necounts.append(values, len);
  head(orbtallys, u, x);
  orbtallys += one_zeros_edge_;
  orbtallys.append(values, len);
}

Wide distribution_text(std::span<const std::pair<Count, Count>> entries, std::string& text) {
  Wide found = 0;
  for (const auto& [value, number] : entries) {
    append_entry(text, value, number);
    found += Wide{value} * number;
  }
  if (entries.empty()) text += "0\t0\n";
  return found;
}

Wide distribution_text(const ValueTally& dist, std::string& text) {
  return distribution_text(dist.sorted(), text);
}

template <typename Counts>
void write_totals(const Counts& counts, OutFile& main, OutFile& gr_freq) {
  for (int g = 0; g < kNumGraphlets; ++g) {
    const Count total = counts.graphlets(g);
    for (OutFile* out : {&main, &gr_freq}) {
      if (!out->is_open()) continue;
      out->put_int(g + 1);
      out->put('\t');
      out->put_int(total);
      out->put('\n');
    }
  }
}

template <typename Counts>
int write_node_results(const GraphStore& g, const Counts& counts, const std::string& stem,
                       OutFile& stdout_mode, OutFile& ndump2, int threads) {
  const NodeId n = g.num_nodes();
  int failures = 0;
  // Each orbit's distribution on a worker, from the orbit's values at every node gathered and
  // sorted; the files written in order, each checked against the orbit's graphlet total.
  // A small graph's distributions are done on fewer threads than there are to start.
  threads = std::max(1, threads);
  const int dist_threads = std::clamp<int>(n / 1024, 1, threads);
  std::vector<OrbitValues> gathered(static_cast<std::size_t>(dist_threads));
  std::array<Wide, kNumNodeOrbits> found{};
  ordered_blocks(
      kNumNodeOrbits, dist_threads,
      [&](int id, std::int64_t block, std::string& text) {
        const auto j = static_cast<int>(block);
        OrbitValues& own = gathered[static_cast<std::size_t>(id)];
        own.clear();
        Wide sum = 0;
        for (NodeId v = 0; v < n; ++v) {
          const Count x = counts.node_value(j, v);
          if (x <= 0) continue;
          own.add(x);
          sum += x;
        }
        own.text(1, text);
        found[static_cast<std::size_t>(j)] = sum;
      },
      [&, j = 0](const std::string& text) mutable {
        OutFile file;
        OutFile& out = stdout_mode.is_open() ? stdout_mode : file;
        if (!stdout_mode.is_open()) open_or_fail(file, numbered_name(stem, "cl", j + 1));
        out.put(text);
        const Wide expected = Wide{counts.graphlets(ntype2gtype[j])} * klcount[j];
        if (expected != found[static_cast<std::size_t>(j)]) {
          std::fprintf(stderr, "Sanity failure at %d (%s): %s expected, found %s\n", j + 1,
                       cnames[j], wide_decimal(expected).c_str(),
                       wide_decimal(found[static_cast<std::size_t>(j)]).c_str());
          ++failures;
        }
        if (file.is_open()) file.close();
        ++j;
      });

  OutFile file;
  OutFile& out = stdout_mode.is_open() ? stdout_mode : file;
  if (!stdout_mode.is_open()) open_or_fail(file, stem + ".cl_00_freq");
  std::map<int, Count> degrees;
  for (NodeId v = 0; v < n; ++v) ++degrees[g.degree(v)];
  for (const auto& [degree, number] : degrees) {
    out.put_int(degree);
    out.put('\t');
    out.put_int(number);
    out.put('\n');
  }
  if (file.is_open()) file.close();

  if (ndump2.is_open()) {
    const NodeId per_block = nodes_per_block(n, threads);
    ordered_blocks((std::int64_t{n} + per_block - 1) / per_block, threads,
                   [&](int, std::int64_t block, std::string& text) {
                     const NodeId begin = static_cast<NodeId>(block * per_block);
                     const NodeId end = std::min<NodeId>(n, begin + per_block);
                     append_node_lines(text, g, begin, end,
                                       [&](int j, NodeId v) { return counts.node_value(j, v); });
                   },
                   [&](const std::string& text) { ndump2.put(text); });
  }
  return failures;
}

template <typename Counts>
void write_pair_results(const GraphStore& g, const Counts& counts, const std::string& stem,
                        PairFiles which, OutFile& ecounts, OutFile& necounts, OutFile& orbtallys,
                        int threads) {
  const bool all = which == PairFiles::kAll;
  threads = std::max(1, threads);
  // The distributions count ordered pairs, so every unordered pair enters twice.
  std::array<Distribution, kNumEdgeOrbits + kNumNonEdgeOrbits> dists;
  if (!all) {
    // Edge lines alone: formatted over blocks of nodes by the workers.
    const std::vector<NodeId> starts = edge_blocks(g, threads);
    ordered_blocks(
        static_cast<std::int64_t>(starts.size()) - 1, threads,
        [&](int, std::int64_t block, std::string& text) {
          const auto b = static_cast<std::size_t>(block);
          for (NodeId u = starts[b]; u < starts[b + 1]; ++u)
            counts.joined_pairs_of(
                u, [&](NodeId x, const Count* v) { append_joined_line(text, g, u, x, v); });
        },
        [&](const std::string& text) { ecounts.put(text); });
    ecounts.close();
    // Each orbit's distribution on a worker: the orbit's values of every edge gathered and
    // sorted (each edge is two ordered pairs). A worker holds one orbit's values at a time, not
    // a tally of every orbit.
    std::vector<OrbitValues> gathered(static_cast<std::size_t>(threads));
    const NodeId n = g.num_nodes();
    write_distribution_files(g, stem, kNumEdgeOrbits, threads,
                             [&](int id, std::size_t k, std::string& text) {
                               OrbitValues& own = gathered[static_cast<std::size_t>(id)];
                               own.clear();
                               for (NodeId u = 0; u < n; ++u)
                                 counts.joined_pairs_of(u, [&](NodeId, const Count* v) {
                                   if (v[k] > 0) own.add(v[k]);
                                 });
                               own.text(2, text);
                             });
    return;
  }
  PairLines lines(g);
  std::string ecounts_line, necounts_line, orbtallys_line;
  counts.pairs(true, [&](NodeId u, NodeId x, bool joined, const Count* v) {
    ecounts_line.clear();
    necounts_line.clear();
    orbtallys_line.clear();
    if (joined) {
      lines.joined(u, x, v, ecounts_line, &orbtallys_line);
      ecounts.put(ecounts_line);
      for (int k = 0; k < kNumEdgeOrbits; ++k)
        if (v[k] > 0) dists[k].add(v[k], 2);
    } else {
      lines.not_joined(u, x, v, necounts_line, orbtallys_line);
      necounts.put(necounts_line);
      for (int k = 0; k < kNumNonEdgeOrbits; ++k)
        if (v[k] > 0) dists[kNumEdgeOrbits + k].add(v[k], 2);
    }
    orbtallys.put(orbtallys_line);
  });
  ecounts.close();
  necounts.close();
  orbtallys.close();
  write_pair_distributions(g, stem, dists, threads);
}

namespace {

// Edges per run of counters rearranged by orbit: a run's rows (a few hundred KB) are still in the
// cache from their formatting when they are rearranged.
constexpr std::int64_t kRunEdges = 1024;

// The number of edges whose smaller end comes before u: the number of u's first edge to a larger
// node (edges are numbered by smaller end, then larger end), or of the next node's that has one.
std::int64_t edges_before(const FastGraph& fg, NodeId u) {
  for (; u < fg.n; ++u) {
    const NodeId* above = std::upper_bound(fg.begin(u), fg.end(u), u);
    if (above != fg.end(u)) return fg.edge_of[static_cast<std::size_t>(above - fg.begin(0))];
  }
  return fg.m;
}

}  // namespace

void write_edge_results(const GraphStore& g, const FastGraph& fg, FastStore& store,
                        const std::string& stem, OutFile& ecounts, int threads) {
  threads = std::max(1, threads);
  const FastCounts counts(fg, store);
  const std::vector<NodeId> starts = edge_blocks(g, threads);
  const std::size_t blocks = starts.size() - 1;
  // The edges of block b are those numbered [first_edge[b], first_edge[b + 1]).
  std::vector<std::int64_t> first_edge(starts.size());
  for (std::size_t b = 0; b < starts.size(); ++b) first_edge[b] = edges_before(fg, starts[b]);
  // Calls f(first, last) for the runs of at most kRunEdges edges that make up block b.
  auto runs_of = [&](std::size_t b, auto f) {
    for (std::int64_t e = first_edge[b]; e < first_edge[b + 1]; e += kRunEdges)
      f(e, std::min(first_edge[b + 1], e + kRunEdges));
  };
  std::vector<std::vector<Count>> scratch(static_cast<std::size_t>(threads));
  ordered_blocks(
      static_cast<std::int64_t>(blocks), threads,
      [&](int id, std::int64_t block, std::string& text) {
        const auto b = static_cast<std::size_t>(block);
        for (NodeId u = starts[b]; u < starts[b + 1]; ++u)
          counts.joined_pairs_of(
              u, [&](NodeId x, const Count* v) { append_joined_line(text, g, u, x, v); });
        runs_of(b, [&](std::int64_t first, std::int64_t last) {
          store.edges_by_orbit(first, last, scratch[static_cast<std::size_t>(id)]);
        });
      },
      [&](const std::string& text) { ecounts.put(text); });
  ecounts.close();
  scratch.clear();
  // Each orbit's distribution on a worker, from its values on every edge, run by run (each edge
  // is two ordered pairs). An edge that lies in no graphlet has only zeros, which no
  // distribution holds.
  std::vector<OrbitValues> gathered(static_cast<std::size_t>(threads));
  write_distribution_files(
      g, stem, kNumEdgeOrbits, threads, [&](int id, std::size_t k, std::string& text) {
        OrbitValues& own = gathered[static_cast<std::size_t>(id)];
        own.clear();
        for (std::size_t b = 0; b < blocks; ++b)
          runs_of(b, [&](std::int64_t first, std::int64_t last) {
            const Count* run = store.edge_orbit_run(first, last, static_cast<int>(k));
            for (std::int64_t i = 0; i < last - first; ++i)
              if (run[i] > 0) own.add(run[i]);
          });
        own.text(2, text);
      });
  // Each worker's list and its sorting scratch (up to a value per edge each) go back to the
  // system on every thread now: freed, they would stay with the allocator, and the system would
  // take their pages back one by one at exit (about 40 MB on ca-AstroPh with 15 workers).
  std::vector<std::pair<void*, std::size_t>> lists;
  for (OrbitValues& own : gathered) own.memory(lists);
  give_back_pages(lists, threads);
}

#define ORBTALLY_WRITERS_FOR(Counts)                                                             \
  template void write_totals<Counts>(const Counts&, OutFile&, OutFile&);                         \
  template int write_node_results<Counts>(const GraphStore&, const Counts&, const std::string&,  \
                                          OutFile&, OutFile&, int);                              \
  template void write_pair_results<Counts>(const GraphStore&, const Counts&, const std::string&, \
                                           PairFiles, OutFile&, OutFile&, OutFile&, int);
ORBTALLY_WRITERS_FOR(WalkCounts)
ORBTALLY_WRITERS_FOR(FastCounts)
#undef ORBTALLY_WRITERS_FOR

}  // namespace orbtally
