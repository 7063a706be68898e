#include "pairs/pair_sums.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <tuple>

#include "base/popcount.h"
#include "pairs/pair_equations.h"
#include "parallel/parallel_ranges.h"

// The vector paths (AVX2, AVX-512) are built for x86-64 only.
#if defined(ORBTALLY_POPCNT_TARGET) && defined(__x86_64__)
#define ORBTALLY_PAIR_VECTORS 1
#include <immintrin.h>
#endif

namespace orbtally {
namespace {

// Tables of the whole graph that every counter reads: the adjacency matrix, one bit per pair,
// and the number of common neighbours of every two nodes.
struct GraphTables {
  NodeId n = 0;
  std::int64_t words = 0;
  std::vector<std::uint64_t> bits;
  std::unique_ptr<std::uint16_t[]> common;  // below n, so below 2^16
  // edges[p n + q]: the edges b-c with both ends joined to p and to q.
  std::unique_ptr<std::uint32_t[]> edges;
  // The words of a node's row that hold its neighbours: from[v] .. to[v] - 1.
  std::vector<std::int32_t> from, to;
  // walks[offsets[a] + j]: the walks of three edges between a and its j-th neighbour.
  std::vector<std::uint32_t> walks;
  // Per node v: the degrees of its neighbours summed, and the common neighbours of v and each of
  // its neighbours summed (twice its triangles).
  std::vector<Count> degrees_around, commons_around;

  // Made on `threads` threads, each table a row per node, every row written by one thread (the
  // pages of the two square tables taken there too, not zeroed on one thread first).
  GraphTables(const FastGraph& g, int threads) : n(g.n), words((g.n + 63) / 64) {
    const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    bits.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(words), 0);
    common = std::make_unique_for_overwrite<std::uint16_t[]>(nn);
    edges = std::make_unique_for_overwrite<std::uint32_t[]>(nn);
    from.assign(static_cast<std::size_t>(n), 0);
    to.assign(static_cast<std::size_t>(n), 0);
    walks.assign(g.neighbors.size(), 0);
    degrees_around.assign(static_cast<std::size_t>(n), 0);
    commons_around.assign(static_cast<std::size_t>(n), 0);
    for (NodeId v = 0; v < n; ++v)
      if (g.degree(v)) {
        from[v] = g.begin(v)[0] / 64;
        to[v] = g.end(v)[-1] / 64 + 1;
      }
    auto each_node = [&](auto&& work) {
      for_each_block(n, kTableBlock, threads, [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t v = b; v < e; ++v) work(static_cast<NodeId>(v));
      });
    };
    each_node([&](NodeId v) {
      std::uint16_t* row = common.get() + static_cast<std::size_t>(v) * n;
      std::fill(row, row + n, 0);
      std::uint32_t* edge_row = edges.get() + static_cast<std::size_t>(v) * n;
      std::fill(edge_row, edge_row + n, 0);
      for (const NodeId* a = g.begin(v); a != g.end(v); ++a) {
        bits[static_cast<std::size_t>(v) * words + *a / 64] |= std::uint64_t{1} << (*a % 64);
        for (const NodeId* b = g.begin(*a); b != g.end(*a); ++b) ++row[*b];
      }
    });
    // A walk a-b-y-x of three edges is a neighbour b of x and a common neighbour y of a and b.
    each_node([&](NodeId a) {
      const std::uint16_t* ca = common_row(a);
      for (const NodeId* x = g.begin(a); x != g.end(a); ++x) {
        std::uint32_t w = 0;
        for (const NodeId* b = g.begin(*x); b != g.end(*x); ++b) w += ca[*b];
        walks[static_cast<std::size_t>(x - g.neighbors.data())] = w;
        degrees_around[a] += g.degree(*x);
        commons_around[a] += ca[*x];
      }
    });
    if (threads > 1) {
      edges_by_rows(g, threads);
      return;
    }
    // Every edge b-c adds one to each two of its ends' common neighbours (on one thread the
    // quickest: each edge's common neighbours found once).
    std::vector<NodeId> both;
    for (NodeId b = 0; b < n; ++b)
      for (const NodeId* c = g.begin(b); c != g.end(b); ++c) {
        if (*c < b) continue;
        both.clear();
        std::set_intersection(g.begin(b), g.end(b), g.begin(*c), g.end(*c),
                              std::back_inserter(both));
        for (std::size_t i = 0; i < both.size(); ++i)
          for (std::size_t j = i + 1; j < both.size(); ++j) {
            ++edges[static_cast<std::size_t>(both[i]) * n + both[j]];
            ++edges[static_cast<std::size_t>(both[j]) * n + both[i]];
          }
      }
  }
  // The same table on several threads, row by row: each edge's common neighbours are found again
  // for each of its common neighbours, but every row is written by one thread only
  // (facebook_combined: 1.0-1.3 s on one thread, where the loop above takes 0.4-0.7 s; all the
  // tables 0.10-0.18 s on 15).
  void edges_by_rows(const FastGraph& g, int threads) {
    for_each_block(n, kTableBlock, threads, [&](std::int64_t first, std::int64_t last) {
      for (NodeId p = static_cast<NodeId>(first); p < last; ++p) {
        // Every edge b-c of p's neighbours (a triangle p-b-c) adds one to p's pair with each
        // other common neighbour q of b and c, found by and-ing their rows.
        std::uint32_t* edge_row = edges.get() + static_cast<std::size_t>(p) * n;
        const std::uint64_t* rp = row(p);
        for (const NodeId* b = g.begin(p); b != g.end(p); ++b) {
          const std::uint64_t* rb = row(*b);
          // The neighbours c > b of both p and b.
          for (std::int64_t k = std::max<std::int64_t>(from[p], *b / 64); k < to[p]; ++k) {
            std::uint64_t cs = rp[k] & rb[k];
            if (k == *b / 64) cs &= ~std::uint64_t{0} << (*b % 64) << 1;
            for (; cs; cs &= cs - 1) {
              const NodeId c = static_cast<NodeId>(k * 64 + std::countr_zero(cs));
              const std::uint64_t* rc = row(c);
              const std::int64_t lo = std::max(from[*b], from[c]), hi = std::min(to[*b], to[c]);
              for (std::int64_t w = lo; w < hi; ++w)
                for (std::uint64_t qs = rb[w] & rc[w]; qs; qs &= qs - 1)
                  ++edge_row[w * 64 + std::countr_zero(qs)];
            }
          }
        }
        edge_row[p] = 0;  // p itself is a common neighbour of every such b and c
      }
    });
  }
  static constexpr std::int64_t kTableBlock = 16;
  Count edges_of(NodeId a, NodeId b) const { return edges[static_cast<std::size_t>(a) * n + b]; }
  const std::uint64_t* row(NodeId a) const {
    return bits.data() + static_cast<std::size_t>(a) * words;
  }
  const std::uint16_t* common_row(NodeId a) const {
    return common.get() + static_cast<std::size_t>(a) * n;
  }
  bool joined(NodeId a, NodeId b) const {
    return bits[static_cast<std::size_t>(a) * words + b / 64] >> (b % 64) & 1;
  }
  Count both(NodeId a, NodeId b) const { return common[static_cast<std::size_t>(a) * n + b]; }
};

// One set of tables per graph, made by the first counter of the graph (or by `share_tables`)
// and dropped with the last holder.
std::shared_ptr<const GraphTables> tables_for(const FastGraph& g, int threads = 1) {
  static std::mutex lock;
  static std::map<std::tuple<const FastGraph*, const NodeId*, std::int64_t>,
                  std::weak_ptr<const GraphTables>>
      made;
  std::lock_guard<std::mutex> guard(lock);
  for (auto it = made.begin(); it != made.end();) it = it->second.expired() ? made.erase(it) : ++it;
  auto& slot = made[{&g, g.neighbors.data(), g.m}];
  std::shared_ptr<const GraphTables> t = slot.lock();
  if (!t) {
    t = std::make_shared<const GraphTables>(g, threads);
    slot = t;
  }
  return t;
}

// The bits set in both `a` and `b` in words from..to-1, one word at a time.
template <typename Popcount>
inline Count both_by_words(const std::uint64_t* a, const std::uint64_t* b, std::int64_t from,
                           std::int64_t to, Popcount popcount) {
  Count c = 0;
  for (std::int64_t k = from; k < to; ++k) c += popcount(a[k] & b[k]);
  return c;
}
Count both_plain(const std::uint64_t* a, const std::uint64_t* b, std::int64_t from,
                 std::int64_t to) {
  return both_by_words(a, b, from, to, PlainPopcount{});
}
#ifdef ORBTALLY_POPCNT_TARGET
[[gnu::target("popcnt")]] Count both_popcnt(const std::uint64_t* a, const std::uint64_t* b,
                                            std::int64_t from, std::int64_t to) {
  return both_by_words(a, b, from, to, InstructionPopcount{});
}
#endif
#ifdef ORBTALLY_PAIR_VECTORS
// Four words at a time: the bits of each byte from a table of the sixteen nibbles, the bytes of
// each word summed; the words left over one by one.
[[gnu::target("avx2,popcnt")]] Count both_avx2(const std::uint64_t* a, const std::uint64_t* b,
                                               std::int64_t from, std::int64_t to) {
  const __m256i nibbles = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                           2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0f);
  __m256i sum = _mm256_setzero_si256();
  std::int64_t k = from;
  for (; k + 4 <= to; k += 4) {
    const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k)));
    const __m256i bytes = _mm256_add_epi8(
        _mm256_shuffle_epi8(nibbles, _mm256_and_si256(v, low)),
        _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi16(v, 4), low)));
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
  }
  Count c = _mm256_extract_epi64(sum, 0) + _mm256_extract_epi64(sum, 1) +
            _mm256_extract_epi64(sum, 2) + _mm256_extract_epi64(sum, 3);
  return c + both_by_words(a, b, k, to, InstructionPopcount{});
}
// Eight words at a time, the last few under a mask (the words outside it are not read).
[[gnu::target("avx512f,avx512vpopcntdq")]] Count both_avx512(const std::uint64_t* a,
                                                             const std::uint64_t* b,
                                                             std::int64_t from, std::int64_t to) {
  __m512i sum = _mm512_setzero_si512();
  std::int64_t k = from;
  for (; k + 8 <= to; k += 8)
    sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_loadu_si512(a + k),
                                                                     _mm512_loadu_si512(b + k))));
  if (k < to) {
    const __mmask8 rest = static_cast<__mmask8>((1u << (to - k)) - 1);
    sum = _mm512_add_epi64(
        sum, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_maskz_loadu_epi64(rest, a + k),
                                                  _mm512_maskz_loadu_epi64(rest, b + k))));
  }
  std::uint64_t lanes[8];
  _mm512_storeu_si512(lanes, sum);
  Count c = 0;
  for (const std::uint64_t lane : lanes) c += static_cast<Count>(lane);
  return c;
}
#endif

using BothFn = Count (*)(const std::uint64_t*, const std::uint64_t*, std::int64_t, std::int64_t);

BothFn both_fn(PairSolver::BitCount kind) {
  if (!PairSolver::has(kind)) return both_plain;
  switch (kind) {
#ifdef ORBTALLY_PAIR_VECTORS
    case PairSolver::BitCount::kEight:
      return both_avx512;
    case PairSolver::BitCount::kFour:
      return both_avx2;
#endif
#ifdef ORBTALLY_POPCNT_TARGET
    case PairSolver::BitCount::kWords:
      return both_popcnt;
#endif
    default:
      break;
  }
  return both_plain;
}

// The widest kind the counters made from now on may use.
std::atomic<int> widest_allowed{static_cast<int>(PairSolver::BitCount::kEight)};

PairSolver::BitCount widest_kind() {
  using Kind = PairSolver::BitCount;
  for (const Kind kind : {Kind::kEight, Kind::kFour, Kind::kWords})
    if (static_cast<int>(kind) <= widest_allowed.load() && PairSolver::has(kind)) return kind;
  return Kind::kPlain;
}

// Storage aligned to cache lines, for the rows of sums (each padded to whole lines).
template <class T>
struct LineAligned {
  using value_type = T;
  static constexpr std::align_val_t kAlign{64};
  LineAligned() = default;
  template <class U>
  LineAligned(const LineAligned<U>&) {}
  T* allocate(std::size_t k) { return static_cast<T*>(::operator new(k * sizeof(T), kAlign)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlign); }
  template <class U>
  bool operator==(const LineAligned<U>&) const {
    return true;
  }
};

// The solution of a partner's row folded into blocks of eight orbits (the last one partly
// used): orbits 8 b .. 8 b + 7 are the sums over the block's terms of its eight coefficients
// times the term's column of the row, modulo 2^64.
constexpr int kBlocks = (kNumNonEdgeOrbits + 7) / 8;
struct FoldBlocks {
  std::vector<std::int32_t> column;
  std::vector<Count, LineAligned<Count>> coef;  // eight per term
  std::array<int, kBlocks + 1> begin{};         // block b: terms begin[b] .. begin[b + 1] - 1
};
#ifdef ORBTALLY_PAIR_VECTORS
[[gnu::target("avx512f,avx512dq")]] void fold_avx512(const FoldBlocks& f, const Count* row,
                                                     Count* out) {
  for (int b = 0; b < kBlocks; ++b) {
    __m512i sum = _mm512_setzero_si512();
    for (int t = f.begin[b]; t < f.begin[b + 1]; ++t)
      sum = _mm512_add_epi64(sum, _mm512_mullo_epi64(_mm512_load_si512(f.coef.data() + 8 * t),
                                                     _mm512_set1_epi64(row[f.column[t]])));
    const int lanes = std::min(8, kNumNonEdgeOrbits - 8 * b);
    _mm512_mask_storeu_epi64(out + 8 * b, static_cast<__mmask8>((1u << lanes) - 1), sum);
  }
}
#endif

constexpr int kFour = 7;            // netypes 0..6: the three- and four-node orbits
constexpr std::uint8_t kFar = 255;  // a node met but not yet given its distance

}  // namespace

class PairSolver::Impl {
 public:
  Impl(const FastGraph& g, const PatternTables& tables)
      : g_(g),
        t_(tables_for(g)),
        eq_(build_pair_equations(tables, {42, 44, 46, 47, 48})),
        unscale_(eq_.scale),
        kind_(widest_kind()),
        both_(both_fn(kind_)),
        columns_(static_cast<int>(eq_.num_sums + kFour + eq_.direct.size() + 1)),
        width_((static_cast<std::size_t>(columns_) + 7) / 8 * 8),
        near_(static_cast<std::size_t>(g.n), 0),
        dist_(static_cast<std::size_t>(g.n), 0),
        c2_(static_cast<std::size_t>(g.n), 0),
        q_(static_cast<std::size_t>(g.n), 0),
        local_(static_cast<std::size_t>(g.n), -1),
        acc_(static_cast<std::size_t>(g.n)),
        sums_(static_cast<std::size_t>(g.n) * 32, 0) {
    // Sums no step reads go to the last column of a row, never read.
    const int sink = columns_ - 1;
    paths_ = eq_.paths < 0 ? sink : eq_.paths;
    for (int far = 0; far < 2; ++far)
      for (int both = 0; both < 2; ++both)
        for (int edges = 0; edges < 2; ++edges) {
          const int e = eq_.around[far][both][edges];
          around_[far][both][edges] = e < 0 ? sink : e;
        }
    // What each four-node pattern adds: the quantities by position, less what lies inside S.
    for (int pattern = 0; pattern < 64; ++pattern) {
      if (eq_.four_orbit[pattern] < 0) continue;
      bool a[4][4] = {};
      for (int p = 1; p < 4; ++p)
        for (int o = 0; o < p; ++o) a[p][o] = a[o][p] = pattern >> pattern_pair(p, o) & 1;
      auto inside = [&](int p, int o) {
        int c = 0;
        for (int k = 0; k < 4; ++k) c += k != p && k != o && a[k][p] && a[k][o];
        return c;
      };
      auto put = [&](int slot, int what, int minus) {
        if (slot >= 0)
          program_[pattern].push_back({static_cast<std::int16_t>(slot),
                                       static_cast<std::uint8_t>(what), 1,
                                       static_cast<std::int16_t>(-minus)});
      };
      put(eq_.num_sums + eq_.four_orbit[pattern], 0, 0);
      const auto& slot = eq_.slot[pattern];
      for (int p = 0; p < 4; ++p) put(slot[0][p], 1 + p, a[p][0] + a[p][1] + a[p][2] + a[p][3]);
      for (int p = 1; p < 4; ++p) put(slot[1][p], 4 + p, inside(0, p));
      put(slot[2][pattern_pair(2, 1)], 8, inside(2, 1));
      put(slot[2][pattern_pair(3, 1)], 9, inside(3, 1));
      put(slot[2][pattern_pair(3, 2)], 10, inside(3, 2));
    }
    // The tree patterns' sums are formed over every way of placing the tree on u, x and two more
    // nodes (see trees), whose four nodes may be joined more: each set with a cycle takes back
    // what every tree placed on it added. Only the sets with a cycle are met one by one.
    for (int pattern = 0; pattern < 64; ++pattern)
      if (eq_.four_orbit[pattern] >= 0 && std::popcount(static_cast<unsigned>(pattern)) == 3)
        tree_program_[pattern].swap(program_[pattern]);
    for (int pattern = 0; pattern < 64; ++pattern) {
      if (program_[pattern].empty()) continue;
      for (int tree = 0; tree < 64; ++tree) {
        if (tree_program_[tree].empty() || (tree & ~pattern)) continue;
        for (const Entry& e : tree_program_[tree]) {
          auto same =
              std::find_if(program_[pattern].begin() + 1, program_[pattern].end(),
                           [&](const Entry& f) { return f.slot == e.slot && f.what == e.what; });
          if (same == program_[pattern].end())
            program_[pattern].push_back({e.slot, e.what, 0, 0}), same = program_[pattern].end() - 1;
          same->coef = static_cast<std::int8_t>(same->coef - e.coef);
          same->constant = static_cast<std::int16_t>(same->constant - e.constant);
        }
      }
    }
    for (const int tree : kTrees)
      if (tree_program_[tree].empty() || eq_.four_orbit[tree] < 0)
        throw std::logic_error("pair sums: a tree pattern without sums");
    // The five-node sets of the direct sides met from each four-node pattern: the ways the
    // fifth node is joined to the set that make one, each counted as often as it is joined to
    // a walked position (the multiplicities count the sets so).
    for (int pattern = 0; pattern < 64; ++pattern) {
      const int walk = eq_.walk[pattern];
      if (!walk) continue;
      for (int joined = 1; joined < 16; ++joined) {
        const int side = eq_.five_side[pattern | joined << 6];
        const int weight = std::popcount(static_cast<unsigned>(joined & walk));
        if (side < 0 || !eq_.multiplicity[side] || !weight) continue;
        const auto at = std::find(eq_.direct.begin(), eq_.direct.end(), side);
        // The members of S that the rows count: those joined to exactly the positions in
        // `joined` (besides themselves).
        int members = 0;
        for (int o = 0; o < 4; ++o) {
          if (joined >> o & 1) continue;
          bool fits = true;
          for (int p = 0; p < 4 && fits; ++p)
            if (p != o)
              fits = (pattern >> pattern_pair(std::max(o, p), std::min(o, p)) & 1) ==
                     (joined >> p & 1);
          members += fits;
        }
        auto& cores = cores_[pattern];
        const int core = joined & 0b1101;
        if (std::find(cores.begin(), cores.end(), core) == cores.end()) cores.push_back(core);
        dense_[pattern].push_back(
            {static_cast<std::uint8_t>(joined), static_cast<std::int16_t>(at - eq_.direct.begin()),
             weight, members,
             static_cast<int>(std::find(cores.begin(), cores.end(), core) - cores.begin())});
      }
    }
    for (const auto& dense : dense_)
      if (dense.size() > kMaxDense) throw std::logic_error("pair sums: too many direct tallies");
    core_.assign(kMaxDense * static_cast<std::size_t>(t_->words), 0);
    lay_out();
    // The four-node orbits are their columns, times the scale like the others.
    std::vector<std::tuple<int, int, Count>> terms;  // orbit, place in the row, coefficient
    for (int k = 0; k < kFour; ++k) terms.emplace_back(k, place_[eq_.num_sums + k], eq_.scale);
    for (const PairEquations::Term& term : eq_.combination) {
      const int column =
          term.input < eq_.num_sums ? term.input : term.input + kFour;  // the tallies after
      terms.emplace_back(term.netype, place_[column], term.coef);
    }
    for (const auto& [netype, column, coef] : terms) folds_.push_back({column, coef});
    for (std::size_t i = 0; i < terms.size(); ++i)
      if (i + 1 == terms.size() || std::get<0>(terms[i + 1]) != std::get<0>(terms[i]))
        fold_ends_.push_back({std::get<0>(terms[i]), folds_.data() + i + 1});
    // By blocks of eight orbits, each column of a block once, in increasing place.
    std::map<std::pair<int, int>, std::array<Count, 8>> by_block;
    for (const auto& [netype, column, coef] : terms)
      by_block[{netype / 8, column}][netype % 8] += coef;
    for (const auto& [key, coefs] : by_block) {
      blocks_.column.push_back(key.second);
      blocks_.coef.insert(blocks_.coef.end(), coefs.begin(), coefs.end());
      blocks_.begin[static_cast<std::size_t>(key.first) + 1] =
          static_cast<int>(blocks_.column.size());
    }
    for (int b = 1; b <= kBlocks; ++b)
      blocks_.begin[b] = std::max(blocks_.begin[b], blocks_.begin[b - 1]);
  }

  // Places the columns of a row so that the sums one four-node pattern adds to lie next to each
  // other (a set then touches one or two cache lines of its partner's row, not most of them).
  // The patterns that share their pair's four-node orbit are taken together, that column last
  // after the first of them and so next to the columns of both; the rest follow.
  void lay_out() {
    place_.assign(static_cast<std::size_t>(columns_), -1);
    int next = 0;
    auto put = [&](int column) {
      if (place_[column] < 0) place_[column] = next++;
    };
    std::vector<std::pair<std::pair<int, int>, int>> order;
    for (int pattern = 0; pattern < 64; ++pattern) {
      if (program_[pattern].empty()) continue;
      int least = columns_;
      for (const Entry& e : program_[pattern])
        if (e.what) least = std::min<int>(least, e.slot);
      order.push_back({{program_[pattern][0].slot, least}, pattern});
    }
    std::sort(order.begin(), order.end());
    const int tallies = eq_.num_sums + kFour;
    for (const auto& [key, pattern] : order) {
      for (const Entry& e : program_[pattern])
        if (e.what) put(e.slot);
      for (const Dense& d : dense_[pattern]) put(tallies + d.direct);
      put(key.first);
    }
    for (int column = 0; column < columns_; ++column) put(column);
    for (auto& program : program_)
      for (Entry& e : program) e.slot = static_cast<std::int16_t>(place_[e.slot]);
    for (auto& program : tree_program_)
      for (Entry& e : program) e.slot = static_cast<std::int16_t>(place_[e.slot]);
    for (auto& dense : dense_)
      for (Dense& d : dense) d.direct = static_cast<std::int16_t>(place_[tallies + d.direct]);
    paths_ = place_[paths_];
    for (auto& far : around_)
      for (auto& both : far)
        for (int& e : both) e = place_[e];
  }

  void set_max_distance(int d) { max_distance_ = d; }

  void count(NodeId u, std::int64_t lo, std::int64_t hi) {
    reset();
    const std::int64_t d = g_.degree(u);
    const bool part = lo >= 0;
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min(hi, d);
    if (lo >= hi) return;
    u_ = u;
    ball(u);
    // The sums over u's whole ball go with the part that holds u's first neighbour.
    if (lo == 0) {
      paths(u);
      around(u);
      trees(u);
    }
    dense_sets(u, static_cast<int>(lo), static_cast<int>(hi));
    finish(part ? eq_.scale : 1);
  }

  void add(const std::vector<NodeId>& partners, const std::vector<Count>& rows) {
    scaled_sum_ = true;
    for (std::size_t i = 0; i < partners.size(); ++i) {
      const NodeId x = partners[i];
      Count* out = output(x);
      for (int k = 0; k < kNumNonEdgeOrbits; ++k) out[k] += rows[i * kNumNonEdgeOrbits + k];
    }
  }

  const std::vector<NodeId>& partners() {
    if (scaled_sum_) unscale();
    return partners_;
  }
  const Count* counts(NodeId x) {
    if (scaled_sum_) unscale();
    return out_.data() + static_cast<std::size_t>(local_[x]) * kNumNonEdgeOrbits;
  }

 private:
  Count* row(NodeId x) {
    if (local_[x] < 0) {
      local_[x] = static_cast<std::int32_t>(rowed_.size());
      rowed_.push_back(x);
      rows_.resize(rowed_.size() * width_, 0);
      out_.resize(rowed_.size() * kNumNonEdgeOrbits, 0);
    }
    return rows_.data() + static_cast<std::size_t>(local_[x]) * width_;
  }
  Count* output(NodeId x) {
    row(x);
    return out_.data() + static_cast<std::size_t>(local_[x]) * kNumNonEdgeOrbits;
  }

  void touch(NodeId v) {
    if (!dist_[v]) {
      dist_[v] = kFar;
      ball_.push_back(v);
    }
  }

  void reset() {
    // A ball of a good part of the graph is cleared whole, in one pass over each table.
    if (4 * ball_.size() > acc_.size()) {
      std::fill(dist_.begin(), dist_.end(), 0);
      std::fill(c2_.begin(), c2_.end(), 0);
      std::fill(q_.begin(), q_.end(), 0);
      std::fill(near_.begin(), near_.end(), 0);
      std::fill(acc_.begin(), acc_.end(), Acc{});
    } else {
      for (NodeId v : ball_) dist_[v] = 0, c2_[v] = 0, q_[v] = 0, near_[v] = 0, acc_[v] = {};
    }
    ball_.clear();
    for (NodeId x : rowed_) local_[x] = -1;
    rowed_.clear();
    rows_.clear();
    out_.clear();
    partners_.clear();
    scaled_sum_ = false;
  }

  // The distances from u up to 4 (dist_ holds distance + 1), u's neighbours in near_
  // and the common neighbours c2_ of u and every node.
  void ball(NodeId u) {
    touch(u);
    dist_[u] = 1;
    std::vector<NodeId>& layer = layer_[0];
    layer.assign(1, u);
    for (int d = 1; d <= 4; ++d) {
      std::vector<NodeId>& next = layer_[d & 1];
      std::vector<NodeId>& from = layer_[(d - 1) & 1];
      next.clear();
      for (NodeId v : from)
        for (const NodeId* w = g_.begin(v); w != g_.end(v); ++w) {
          touch(*w);
          if (dist_[*w] == kFar) {
            dist_[*w] = static_cast<std::uint8_t>(d + 1);
            next.push_back(*w);
          }
        }
    }
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) {
      near_[*a] = 1;
      for (const NodeId* b = g_.begin(*a); b != g_.end(*a); ++b)
        if (*b != u) ++c2_[*b];
    }
    // A row for every partner in the ball, in increasing node order, so that the sets met one
    // after another (whose members come in increasing order along each list) add to rows in
    // increasing places.
    std::vector<NodeId>& order = layer_[0];
    order.clear();
    for (NodeId v : ball_)
      if (partner(v)) order.push_back(v);
    std::sort(order.begin(), order.end());
    for (NodeId v : order) row(v);
  }

  bool partner(NodeId x) const { return x > u_ && !near_[x] && dist_[x] - 1 <= max_distance_; }

  // The simple paths of four edges from u to every x, into sum 0; and c2 as netype 0.
  void paths(NodeId u) {
    // q_[c]: simple paths u-a-b-c of three edges.
    for (NodeId b : ball_) {
      if (b == u || !c2_[b]) continue;
      for (const NodeId* c = g_.begin(b); c != g_.end(b); ++c)
        if (*c != u) q_[*c] += c2_[b];
    }
    for (const NodeId* c = g_.begin(u); c != g_.end(u); ++c) q_[*c] -= g_.degree(*c) - 1;
    for (NodeId c : ball_) {
      if (c == u || !q_[c]) continue;
      for (const NodeId* x = g_.begin(c); x != g_.end(c); ++x)
        if (partner(*x)) row(*x)[paths_] += q_[c];
    }
    for (NodeId x : ball_) {
      if (!partner(x)) continue;
      if (c2_[x]) {
        Count* r = row(x);
        r[paths_] -= c2_[x] * (g_.degree(x) - 1);
        r[place_[eq_.num_sums]] += c2_[x];
      }
    }
  }

  static Count twos(Count c) { return c * (c - 1) / 2; }

  // The sums over the neighbours a of one end of the pair: the pairs and the edges among the
  // common neighbours of a and the other end.
  void around(NodeId u) {
    std::vector<NodeId>& partners = layer_[0];
    partners.clear();
    for (NodeId x : ball_)
      if (partner(x) && dist_[x] <= 4) partners.push_back(x);
    const auto& s = around_;
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) {
      for (NodeId x : partners) {
        const Count c = t_->both(*a, x), e = t_->edges_of(*a, x);
        if (!c) continue;
        acc_[x].cross += c * c;
        Count* r = row(x);
        r[s[0][0][0]] += twos(c);
        r[s[0][0][1]] += e;
      }
      for (const NodeId* x = g_.begin(*a); x != g_.end(*a); ++x) {
        if (!partner(*x)) continue;
        Count* r = row(*x);
        r[s[0][1][0]] += twos(t_->both(*a, *x));
        r[s[0][1][1]] += t_->edges_of(*a, *x);
      }
    }
    for (NodeId a : ball_) {
      if (a == u || c2_[a] < 2) continue;
      const Count c = twos(c2_[a]), e = t_->edges_of(u, a);
      for (const NodeId* x = g_.begin(a); x != g_.end(a); ++x) {
        if (!partner(*x)) continue;
        Count* r = row(*x);
        r[s[1][0][0]] += c;
        r[s[1][0][1]] += e;
        if (near_[a]) {
          r[s[1][1][0]] += c;
          r[s[1][1][1]] += e;
        }
      }
    }
  }

  // Sums over the neighbours a of u joined to a node b (first part), and over the neighbours b
  // of a partner x (second part, those of the first summed again), for the trees below.
  struct Acc {
    Count d, c, e, g, d2, ss, cd, ex, tt, f;
    Count p, sd, sdeg, sc2, sc, se, scn, cross;
  };

  // The sums of the four tree patterns u-a-b-x, u-a-x-b, b-u-a-x and the claw a: u, x, b, over
  // every placing of a and b (distinct, not u or x) with the tree's three edges present, from
  // products over the common neighbours of u and x, the paths through u and the tables. A
  // quantity of a placing is as in set() (`what`): one; the degrees of u, x, a, b; c2 of x, a, b;
  // the common neighbours of x-a, x-b, a-b. The placings on four nodes joined by more than the
  // tree's edges are taken back where those sets are met (set()).
  void trees(NodeId u) {
    const Count du = g_.degree(u), su = t_->degrees_around[u];
    Count k = 0;
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) k += c2_[*a];
    // Per node b: over the neighbours a of u joined to b, their degree (d), c2 (c), common
    // neighbours with b (e), walks of three edges to b (g), degree squared (d2), their
    // neighbours' degrees (ss), c2 times degree (cd), e times degree (ex), common neighbours
    // with their neighbours (tt) and their neighbours' c2 (f).
    for (const NodeId* a = g_.begin(u); a != g_.end(u); ++a) {
      const Count da = g_.degree(*a), ca = c2_[*a], sa = t_->degrees_around[*a],
                  ta = t_->commons_around[*a];
      Count fa = 0;
      for (const NodeId* b = g_.begin(*a); b != g_.end(*a); ++b) fa += c2_[*b];
      const std::uint16_t* common = t_->common_row(*a);
      const std::uint32_t* walks = t_->walks.data() + g_.offsets[*a];
      const NodeId* nb = g_.begin(*a);
      for (int j = 0; j < g_.degree(*a); ++j) {
        const NodeId b = nb[j];
        if (b == u) continue;
        Acc& s = acc_[b];
        const Count e = common[b];
        s.d += da;
        s.c += ca;
        s.e += e;
        s.g += walks[j];
        s.d2 += da * da;
        s.ss += sa;
        s.cd += ca * da;
        s.ex += e * da;
        s.tt += ta;
        s.f += fa;
      }
    }
    // Per partner x: over the neighbours b of x (each joined to c2[b] neighbours a of u).
    for (NodeId b : ball_) {
      const Count cb = c2_[b];
      if (!cb) continue;
      const Acc& s = acc_[b];
      const Count db = g_.degree(b);
      const std::uint16_t* common = t_->common_row(b);
      for (const NodeId* x = g_.begin(b); x != g_.end(b); ++x) {
        if (!partner(*x)) continue;
        Acc& o = acc_[*x];
        o.p += cb;
        o.sd += s.d;
        o.sdeg += cb * db;
        o.sc2 += cb * cb;
        o.sc += s.c;
        o.se += s.e;
        o.scn += cb * common[*x];
      }
    }
    for (NodeId x : ball_) {
      if (!partner(x)) continue;
      const Acc& o = acc_[x];
      const Count c = c2_[x];
      if (!o.p && !c) continue;
      const Count dx = g_.degree(x), p = o.p;
      // Placings: u-a-b-x (a joined to u, b to a and x), u-a-x-b (a common, b joined to x),
      // b-u-a-x (a common, b joined to u), the claw (a common, b joined to a).
      const Count n1 = p, n2 = c * (dx - 1), n3 = c * (du - 1), n4 = o.d - 2 * c;
      const Count q[4][11] = {
          {n1, du * n1, dx * n1, o.sd, o.sdeg, c * n1, o.sc, o.sc2, o.cross, o.scn, o.se},
          {n2, du * n2, dx * n2, o.d * (dx - 1), c * t_->degrees_around[x] - o.d, c * n2,
           o.c * (dx - 1), c * p - o.c, o.e * (dx - 1), c * t_->commons_around[x] - o.e, o.g - o.d},
          {n3, du * n3, dx * n3, o.d * (du - 1), c * su - o.d, c * n3, o.c * (du - 1), c * k - o.c,
           o.e * (du - 1), c * p - o.e, o.f + c * du - o.d},
          {n4, du * n4, dx * n4, o.d2 - 2 * o.d, o.ss - c * (du + dx), c * n4, o.cd - 2 * o.c,
           o.f - c * c, o.ex - 2 * o.e, o.g - c * (c + dx), o.tt - o.c - o.e},
      };
      Count* r = rows_.data() + static_cast<std::size_t>(local_[x]) * width_;
      for (int t = 0; t < 4; ++t)
        for (const Entry& e : tree_program_[kTrees[t]])
          r[e.slot] += e.coef * q[t][e.what] + e.constant * q[t][0];
    }
  }

  bool adj(NodeId a, NodeId b) const {
    if (a == u_) return near_[b];
    if (b == u_) return near_[a];
    return t_->joined(a, b);
  }
  Count common(NodeId a, NodeId b) const {
    if (a == u_) return c2_[b];
    if (b == u_) return c2_[a];
    return t_->both(a, b);
  }

  // Every four-node set with a cycle holding u and a partner x, met once per partner, from a
  // common neighbour a of u and x (one of u's neighbours lo..hi-1) and a fourth node b:
  // b joined to u and a, x to a and not to b (a paw, u on its triangle); b joined to a and not
  // to u, x to a and b (a paw, x on its triangle); b joined to u, a and x, b after a (a
  // diamond); b joined to u and x, not to a, b after a (a four-cycle). The partners are taken
  // from the words of the adjacency rows, and-ed with a mask of the partners.
  void dense_sets(NodeId u, int lo, int hi) {
    const std::int64_t words = t_->words;
    mask_.assign(static_cast<std::size_t>(words), 0);
    for (NodeId x : ball_)
      if (dist_[x] == 3 && partner(x)) mask_[x / 64] |= std::uint64_t{1} << (x % 64);
    const NodeId* nu = g_.begin(u);
    const int du = g_.degree(u);
    const std::uint64_t* mask = mask_.data();
    for (int i = lo; i < hi; ++i) {
      const NodeId a = nu[i];
      const std::uint64_t* ra = t_->row(a);
      const std::int64_t from_a = t_->from[a], to_a = t_->to[a];
      // The partners joined to a and to the node of row rb (with `flip` all ones: joined to a and
      // not to it) in words from..to-1, into xs_.
      auto gather = [&](const std::uint64_t* rb, std::uint64_t flip, std::int64_t from,
                        std::int64_t to) {
        for (std::int64_t k = from; k < to; ++k)
          for (std::uint64_t w = ra[k] & (rb[k] ^ flip) & mask[k]; w; w &= w - 1)
            xs_.push_back(static_cast<NodeId>(64 * k + std::countr_zero(w)));
      };
      for (const NodeId* b = g_.begin(a); b != g_.end(a); ++b) {
        if (*b == u) continue;
        const std::uint64_t* rb = t_->row(*b);
        const std::int64_t from = std::max<std::int64_t>(from_a, t_->from[*b]),
                           to = std::min<std::int64_t>(to_a, t_->to[*b]);
        if (near_[*b]) {
          gather(rb, ~std::uint64_t{0}, from_a, to_a);
          meet(0, a, *b);
          if (*b > a) gather(rb, 0, from, to);
          meet(2, a, *b);
        } else {
          gather(rb, 0, from, to);
          meet(1, a, *b);
        }
      }
      for (int j = i + 1; j < du; ++j) {
        const NodeId b = nu[j];
        if (t_->joined(a, b)) continue;
        gather(t_->row(b), 0, std::max<std::int64_t>(from_a, t_->from[b]),
               std::min<std::int64_t>(to_a, t_->to[b]));
        meet(3, a, b);
      }
    }
    // Each pattern's program, once per partner, on the sums of the quantities over its sets.
    const Count du_count = du;
    for (int which = 0; which < 4; ++which) {
      for (const NodeId x : met_[which]) {
        Count* s = sums_.data() + (static_cast<std::size_t>(x) * 4 + which) * 8;
        const Count sets = s[0];
        const Count q[11] = {sets,
                             du_count * sets,
                             g_.degree(x) * sets,
                             s[1],
                             s[2],
                             c2_[x] * sets,
                             s[3],
                             s[4],
                             s[5],
                             s[6],
                             s[7]};
        Count* r = rows_.data() + static_cast<std::size_t>(local_[x]) * width_;
        for (const Entry& e : program_[kDense[which]])
          r[e.slot] += e.coef * q[e.what] + e.constant * sets;
        std::fill(s, s + 8, 0);
      }
      met_[which].clear();
    }
  }

  // The patterns of the sets dense_sets meets, positions u, x, a, b (bits as in fast_tables.h):
  // a paw with u on its triangle, a paw with x on it, a diamond, a four-cycle.
  static constexpr std::array<int, 4> kDense{0b101110, 0b110110, 0b111110, 0b011110};

  // Adds the sets {u, x, a, b} of pattern kDense[which], for the partners x in xs_, to the sums
  // of the pairs (u, x), and empties xs_: the set's quantities into the partner's sums per
  // pattern (the program is run on them once, at the end), and the densest orbits, the nodes
  // joined to exactly some positions of the set, from the words of u, a and b's rows (or their
  // complements) and-ed once for all the partners, then with each partner's row.
  void meet(int which, NodeId a, NodeId b) {
    if (xs_.empty()) return;
    const int pattern = kDense[which];
    const auto& dense = dense_[pattern];
    const auto& cores = cores_[pattern];
    const std::int64_t words = t_->words;
    const std::uint64_t *ru = t_->row(u_), *ra = t_->row(a), *rb = t_->row(b);
    // Per core (how a node is joined to u, a and b): its words, the words they span and the
    // nodes in them; a tally's nodes are those of its core joined to x, or not joined to x.
    for (std::size_t e = 0; e < cores.size(); ++e) {
      const int j = cores[e];
      std::int64_t from = 0, to = words;
      for (const auto& [bit, v] : {std::pair<int, NodeId>{1, u_}, {4, a}, {8, b}})
        if (j & bit) {
          from = std::max<std::int64_t>(from, t_->from[v]);
          to = std::min<std::int64_t>(to, t_->to[v]);
        }
      const std::uint64_t f0 = j & 1 ? 0 : ~std::uint64_t{0}, f2 = j & 4 ? 0 : ~std::uint64_t{0},
                          f3 = j & 8 ? 0 : ~std::uint64_t{0};
      std::uint64_t* w = core_.data() + e * static_cast<std::size_t>(words);
      for (std::int64_t k = from; k < to; ++k) w[k] = (ru[k] ^ f0) & (ra[k] ^ f2) & (rb[k] ^ f3);
      // Only the words with a node of the core are counted.
      while (from < to && !w[from]) ++from;
      while (from < to && !w[to - 1]) --to;
      range_[e] = {from, to};
      core_all_[e] = from < to ? both_(w, w, from, to) : 0;
    }
    const Count da = g_.degree(a), db = g_.degree(b), ab = t_->both(a, b), c2a = c2_[a],
                c2b = c2_[b];
    const std::uint16_t *ca = t_->common_row(a), *cb = t_->common_row(b);
    for (const NodeId x : xs_) {
      Count* s = sums_.data() + (static_cast<std::size_t>(x) * 4 + which) * 8;
      if (!s[0]) met_[which].push_back(x);
      s[0] += 1;
      s[1] += da;
      s[2] += db;
      s[3] += c2a;
      s[4] += c2b;
      s[5] += ca[x];
      s[6] += cb[x];
      s[7] += ab;
      if (dense.empty()) continue;
      Count* r = rows_.data() + static_cast<std::size_t>(local_[x]) * width_;
      const std::uint64_t* rx = t_->row(x);
      const std::int64_t from_x = t_->from[x], to_x = t_->to[x];
      std::array<Count, kMaxDense> with_x;
      for (std::size_t e = 0; e < cores.size(); ++e) {
        const std::int64_t from = std::max(range_[e].first, from_x),
                           to = std::min(range_[e].second, to_x);
        with_x[e] =
            from < to ? both_(rx, core_.data() + e * static_cast<std::size_t>(words), from, to) : 0;
      }
      for (const Dense& d : dense) {
        const Count c = d.joined & 2 ? with_x[d.core] : core_all_[d.core] - with_x[d.core];
        r[d.direct] += d.weight * (c - d.members);
      }
    }
    xs_.clear();
  }

  // The counts of every pair from its sums; `scale` times them (exact for any part of the sums)
  // when the sums are a part of the node's: each non-edge orbit of five nodes as one combination
  // of the row's sums with whole coefficients (eq_.scale times its count), added modulo 2^64 (the
  // true total fits, whatever the terms on the way), then divided once for a whole node.
  void finish(Count scale) {
    for (NodeId x : rowed_) {
      if (!partner(x)) continue;
      const Count* r = row(x);
      Count* out = output(x);
#ifdef ORBTALLY_PAIR_VECTORS
      if (kind_ == BitCount::kEight) {
        fold_avx512(blocks_, r, out);
      } else
#endif
      {
        const Fold* term = folds_.data();
        for (const auto& [netype, end] : fold_ends_) {
          std::uint64_t sum = 0;
          for (; term != end; ++term)
            sum += static_cast<std::uint64_t>(term->coef) *
                   static_cast<std::uint64_t>(r[term->column]);
          out[netype] = static_cast<Count>(sum);
        }
      }
      bool any = false;
      for (int k = 0; k < kNumNonEdgeOrbits; ++k) {
        if (scale == 1 && out[k]) out[k] = unscale_(out[k]);
        any = any || out[k] != 0;
      }
      if (any) partners_.push_back(x);
    }
    std::sort(partners_.begin(), partners_.end());
  }

  // Division by the scale of a value known to be its multiple: a shift by the scale's factors of
  // two, then the product with the inverse of its odd part modulo 2^64 (no division instruction);
  // a value that is not a multiple gives a quotient whose product with the scale differs from it.
  struct ExactDivision {
    explicit ExactDivision(Count by)
        : divisor(by), shift(std::countr_zero(static_cast<std::uint64_t>(by))) {
      const std::uint64_t odd = static_cast<std::uint64_t>(by) >> shift;
      inverse = odd;  // right in the lowest three bits; each step doubles them
      for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
    }
    Count operator()(Count value) const {
      const Count q = static_cast<Count>(static_cast<std::uint64_t>(value >> shift) * inverse);
      Count back = 0;
      if (__builtin_mul_overflow(q, divisor, &back) || back != value)
        throw std::logic_error("pair sums: inexact division");
      return q;
    }
    Count divisor;
    int shift;
    std::uint64_t inverse = 1;
  };

  // The folded solution (eq_.combination) on the places of the row: per orbit, its terms.
  struct Fold {
    int column;
    Count coef;
  };
  std::vector<Fold> folds_;
  std::vector<std::pair<int, const Fold*>> fold_ends_;
  FoldBlocks blocks_;

  // One addition of a four-node set to a sum: `coef` times quantity `what` (0: one; 1..4: the
  // degree of position what - 1; 5..7: c2 of position what - 4; 8, 9, 10: the common neighbours
  // of positions 1-2, 1-3, 2-3) plus `constant` (what lies inside the set, taken off).
  struct Entry {
    std::int16_t slot;
    std::uint8_t what;
    std::int8_t coef;
    std::int16_t constant;
  };
  std::array<std::vector<Entry>, 64> program_;
  // The tree patterns' programs, applied to sums over placings (trees); with a at position 2
  // and b at 3: u-a-b-x, u-a-x-b, b-u-a-x, the claw a (pattern bits as in fast_tables.h).
  static constexpr std::array<int, 4> kTrees{0b110010, 0b010110, 0b001110, 0b100110};
  std::array<std::vector<Entry>, 64> tree_program_;
  int paths_ = 0;
  std::array<std::array<std::array<int, 2>, 2>, 2> around_{};
  struct Dense {
    std::uint8_t joined;  // positions of S joined to the fifth node
    std::int16_t direct;  // the column of the side's tally
    int weight;
    int members;  // members of S among the nodes the rows give
    int core;     // its place in cores_
  };
  // cores_[pattern]: the ways (bits 0, 2, 3) a node is joined to u, a and b in the pattern's
  // direct tallies, each once.
  std::array<std::vector<int>, 64> cores_;
  std::array<std::vector<Dense>, 64> dense_;
  // The parts added up hold `eq_.scale` times the counts (see finish); divides them, once, and
  // keeps the partners whose counts are not all zero.
  void unscale() {
    scaled_sum_ = false;
    std::vector<NodeId> kept;
    for (NodeId x : rowed_) {
      Count* out = output(x);
      bool any = false;
      for (int k = 0; k < kNumNonEdgeOrbits; ++k) {
        out[k] = unscale_(out[k]);
        any = any || out[k] != 0;
      }
      if (any) kept.push_back(x);
    }
    std::sort(kept.begin(), kept.end());
    partners_.swap(kept);
  }

  bool scaled_sum_ = false;
  const FastGraph& g_;
  std::shared_ptr<const GraphTables> t_;
  PairEquations eq_;
  ExactDivision unscale_;
  BitCount kind_;  // the widest population count and fold the processor has (and tests allow)
  BothFn both_;
  int columns_;  // the sums, the four-node orbits, the direct tallies and one never read
  std::size_t width_;
  // place_[column]: where a column lies in a row (see lay_out).
  std::vector<int> place_;
  int max_distance_ = 4;
  NodeId u_ = 0;
  std::vector<std::uint8_t> near_;
  std::vector<std::uint8_t> dist_;
  std::vector<Count> c2_, q_;
  std::vector<std::int32_t> local_;
  std::vector<Acc> acc_;
  std::vector<NodeId> ball_, rowed_, partners_;
  std::vector<std::uint64_t> mask_;
  // The partners of the sets met next, and per direct tally the words of u, a and b and-ed
  // (kMaxDense tallies at most per pattern) with the words they span.
  std::vector<NodeId> xs_;
  // sums_[(x 4 + which) 8 ..]: over the sets of pattern kDense[which] met with partner x, their
  // number and the sums of the degrees of a and b, c2 of a and b, and the common neighbours of
  // x-a, x-b and a-b; met_[which]: the partners with sets of that pattern.
  std::vector<Count, LineAligned<Count>> sums_;
  std::array<std::vector<NodeId>, 4> met_;
  static constexpr std::size_t kMaxDense = 16;
  std::vector<std::uint64_t> core_;
  std::array<std::pair<std::int64_t, std::int64_t>, kMaxDense> range_{};
  std::array<Count, kMaxDense> core_all_{};
  std::array<std::vector<NodeId>, 2> layer_;
  std::vector<Count, LineAligned<Count>> rows_;
  std::vector<Count> out_;
};

PairSolver::PairSolver(const FastGraph& g, const PatternTables& tables)
    : impl_(std::make_unique<Impl>(g, tables)) {}
PairSolver::~PairSolver() = default;
void PairSolver::set_max_distance(int d) { impl_->set_max_distance(d); }
void PairSolver::count(NodeId u, std::int64_t lo, std::int64_t hi) { impl_->count(u, lo, hi); }
void PairSolver::add(const std::vector<NodeId>& partners, const std::vector<Count>& rows) {
  impl_->add(partners, rows);
}
const std::vector<NodeId>& PairSolver::partners() { return impl_->partners(); }
const Count* PairSolver::counts(NodeId x) { return impl_->counts(x); }
bool PairSolver::has(BitCount kind) {
#ifdef ORBTALLY_PAIR_VECTORS
  static const bool four = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  }();
  static const bool eight = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq") &&
           __builtin_cpu_supports("avx512dq");
  }();
#else
  const bool four = false, eight = false;
#endif
  switch (kind) {
    case BitCount::kPlain:
      return true;
    case BitCount::kWords:
      return has_popcnt();
    case BitCount::kFour:
      return four;
    case BitCount::kEight:
      return eight;
  }
  return false;
}
void PairSolver::set_widest(BitCount kind) { widest_allowed.store(static_cast<int>(kind)); }
Count PairSolver::count_both(BitCount kind, const std::uint64_t* a, const std::uint64_t* b,
                             std::int64_t from, std::int64_t to) {
  return both_fn(kind)(a, b, from, to);
}
std::shared_ptr<const void> PairSolver::share_tables(const FastGraph& g, int threads) {
  return tables_for(g, threads);
}
std::uint64_t PairSolver::shared_bytes(const FastGraph& g) {
  // The adjacency rows, the 16-bit common-neighbour table, the 32-bit table of edges among
  // common neighbours, the walks of three edges along each edge and two sums per node.
  const auto n = static_cast<std::uint64_t>(g.n);
  const std::uint64_t words = (n + 63) / 64;
  return n * words * sizeof(std::uint64_t) +
         n * n * (sizeof(std::uint16_t) + sizeof(std::uint32_t)) + 2 * n * sizeof(std::int32_t) +
         static_cast<std::uint64_t>(g.neighbors.size()) * sizeof(std::uint32_t) +
         2 * n * sizeof(Count);
}

std::uint64_t PairSolver::bytes(const FastGraph& g) {
  // Per node: the marks, distances, c2, three-edge paths and row places, the sums over u's
  // neighbours (18) and over the sets with a cycle (32), and a row of sums and counts for every
  // node of a root's ball.
  return static_cast<std::uint64_t>(g.n) * (200 * sizeof(Count) + 32);
}

}  // namespace orbtally
