#include "pairs/pair_equations.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <tuple>

#include "catalogue/catalogue.h"
#include "catalogue/shape_adjacency.h"

namespace orbtally {
namespace {

// A sum: the four-node side of (u, x) it runs over, what it adds, and the roles of the nodes
// it adds for. Role 0 is u, 1 is x, 2 + (joined to u) + 2 (joined to x) another node: with u
// and x fixed, two other nodes of one role can be swapped, so the role says all about a node.
using Key = std::tuple<int, int, int, int, int>;  // four-node netype, u's ntype, kind, roles
constexpr Key kPathsKey{-1, -1, -1, -1, -1};

int role(const bool adj[4][4], int k) { return k < 2 ? k : 2 + adj[k][0] + 2 * adj[k][1]; }

// The sums each five-node set S + y adds to, once per way, for one five-node side (i, j).
std::map<Key, Count> coefficients(const PatternTables& t, const ShapeAdjacency& s, int i, int j) {
  std::map<Key, Count> c;
  // Simple paths of four edges from i to j.
  std::array<int, 3> mid{};
  int n = 0;
  for (int v = 0; v < 5; ++v)
    if (v != i && v != j) mid[n++] = v;
  std::sort(mid.begin(), mid.end());
  Count paths = 0;
  do {
    paths += s.adj[i][mid[0]] && s.adj[mid[0]][mid[1]] && s.adj[mid[1]][mid[2]] && s.adj[mid[2]][j];
  } while (std::next_permutation(mid.begin(), mid.end()));
  if (paths) c[kPathsKey] = paths;
  // Over the neighbours a of one end (i, or j for `far`; or only those joined to both ends),
  // the two other nodes b, c when both are joined to a and to the other end (and, for the
  // table of edges, to each other).
  for (int far = 0; far < 2; ++far) {
    const int near = far ? j : i, other = far ? i : j;
    for (int a = 0; a < 5; ++a) {
      if (a == i || a == j || !s.adj[near][a]) continue;
      int b = -1, d = -1;
      for (int v = 0; v < 5; ++v)
        if (v != i && v != j && v != a) (b < 0 ? b : d) = v;
      if (!(s.adj[a][b] && s.adj[a][d] && s.adj[other][b] && s.adj[other][d])) continue;
      for (int common_too = 0; common_too < 2; ++common_too) {
        if (common_too && !s.adj[a][other]) continue;
        ++c[Key{-2, far, common_too, 0, 0}];
        if (s.adj[b][d]) ++c[Key{-2, far, common_too, 1, 0}];
      }
    }
  }
  for (int y = 0; y < 5; ++y) {
    if (y == i || y == j) continue;
    std::array<int, 4> at{i, j, -1, -1};
    n = 2;
    for (int v = 0; v < 5; ++v)
      if (v != i && v != j && v != y) at[n++] = v;
    bool adj[4][4] = {};
    int pattern = 0;
    for (int p = 1; p < 4; ++p)
      for (int q = 0; q < p; ++q)
        if (s.adj[at[p]][at[q]]) {
          adj[p][q] = adj[q][p] = true;
          pattern |= 1 << pattern_pair(p, q);
        }
    const PatternClass& cls = t.of(4, pattern);
    if (cls.gtype < 0) continue;
    const int ne = cls.orbit[pattern_pair(1, 0)], nu = cls.ntype[0];
    auto add = [&](int kind, int r1, int r2) { ++c[Key{ne, nu, kind, r1, r2}]; };
    for (int p = 0; p < 4; ++p)
      if (s.adj[y][at[p]]) add(0, role(adj, p), 0);
    for (int p = 1; p < 4; ++p)
      if (s.adj[y][i] && s.adj[y][at[p]]) add(1, role(adj, p), 0);
    for (int p = 2; p < 4; ++p)
      for (int q = 1; q < p; ++q)
        if (s.adj[y][at[p]] && s.adj[y][at[q]]) {
          const int a = role(adj, p), b = role(adj, q);
          add(2, std::min(a, b), std::max(a, b));
        }
  }
  return c;
}

struct System {
  std::vector<PairEquations::Side> sides;
  std::map<Key, int> sums;                 // key -> sum number (paths first)
  std::vector<std::map<int, Count>> coef;  // per sum: side -> coefficient
};

System build_system(const PatternTables& t) {
  System sys;
  sys.sums[kPathsKey] = 0;
  std::map<std::pair<int, int>, int> side_of;
  std::vector<std::map<Key, Count>> by_side;
  for (int g = 0; g < kNumGraphlets; ++g) {
    if (kShapes[g].nodes != 5) continue;
    const ShapeAdjacency s = shape_adjacency(g);
    std::vector<int> all(5);
    std::iota(all.begin(), all.end(), 0);
    int pattern = 0;
    for (int p = 1; p < 5; ++p)
      for (int q = 0; q < p; ++q)
        if (s.adj[p][q]) pattern |= 1 << pattern_pair(p, q);
    const PatternClass& whole = t.of(5, pattern);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) {
        if (i == j || s.adj[i][j]) continue;
        const int ne = whole.orbit[pattern_pair(std::max(i, j), std::min(i, j))];
        const std::pair<int, int> key{ne, whole.ntype[i]};
        std::map<Key, Count> c = coefficients(t, s, i, j);
        auto found = side_of.find(key);
        if (found == side_of.end()) {
          side_of[key] = static_cast<int>(sys.sides.size());
          sys.sides.push_back({ne, whole.ntype[i]});
          by_side.push_back(std::move(c));
        } else if (by_side[found->second] != c) {
          throw std::logic_error("pair equations: two coefficient rows for non-edge orbit " +
                                 std::to_string(ne));
        }
      }
  }
  for (const auto& row : by_side)
    for (const auto& [key, value] : row) sys.sums.emplace(key, static_cast<int>(sys.sums.size()));
  sys.coef.assign(sys.sums.size(), {});
  for (std::size_t side = 0; side < by_side.size(); ++side)
    for (const auto& [key, value] : by_side[side])
      sys.coef[sys.sums.at(key)][static_cast<int>(side)] = value;
  return sys;
}

// The determinant of a k x k matrix (k <= 3), by rows.
Count det_of(const std::vector<Count>& m, int k) {
  if (k == 1) return m[0];
  if (k == 2) return m[0] * m[3] - m[1] * m[2];
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// The adjugate of a k x k matrix (k <= 3): adjugate x m = det x identity.
std::vector<Count> adjugate_of(const std::vector<Count>& m, int k) {
  std::vector<Count> adj(static_cast<std::size_t>(k * k));
  if (k == 1) {
    adj[0] = 1;
    return adj;
  }
  for (int r = 0; r < k; ++r)
    for (int c = 0; c < k; ++c) {
      // Cofactor of m[c][r].
      std::vector<Count> minor;
      for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
          if (i != c && j != r) minor.push_back(m[static_cast<std::size_t>(i * k + j)]);
      const Count sign = (r + c) % 2 ? -1 : 1;
      adj[static_cast<std::size_t>(r * k + c)] = sign * det_of(minor, k - 1);
    }
  return adj;
}

// Steps solving every side not in `solved`; stops where none can be solved. A step of k sides
// takes k sums whose unknown sides are exactly those k, with an invertible matrix; smaller steps
// are taken first.
std::vector<PairEquations::Step> solve_order(const System& sys, std::vector<bool>& solved) {
  std::vector<PairEquations::Step> steps;
  const int sums = static_cast<int>(sys.coef.size());
  auto open_of = [&](int e) {
    std::vector<int> open;
    for (const auto& [side, value] : sys.coef[static_cast<std::size_t>(e)])
      if (!solved[static_cast<std::size_t>(side)]) open.push_back(side);
    return open;
  };
  // Takes the sums `chosen` as a step when their unknown sides are as many as they are and
  // their matrix is invertible.
  auto take = [&](const std::vector<int>& chosen) {
    std::vector<int> targets;
    for (int e : chosen)
      for (int side : open_of(e))
        if (std::find(targets.begin(), targets.end(), side) == targets.end())
          targets.push_back(side);
    const int k = static_cast<int>(chosen.size());
    if (static_cast<int>(targets.size()) != k) return false;
    std::vector<Count> m(static_cast<std::size_t>(k * k), 0);
    for (int c = 0; c < k; ++c)
      for (int r = 0; r < k; ++r) {
        const auto& row = sys.coef[static_cast<std::size_t>(chosen[c])];
        const auto found = row.find(targets[r]);
        m[static_cast<std::size_t>(c * k + r)] = found == row.end() ? 0 : found->second;
      }
    const Count det = det_of(m, k);
    if (det == 0) return false;
    PairEquations::Step step;
    step.targets = targets;
    step.sums = chosen;
    step.adjugate = adjugate_of(m, k);
    step.det = det;
    for (int e : chosen) {
      std::vector<std::pair<int, Count>> known;
      for (const auto& [side, value] : sys.coef[static_cast<std::size_t>(e)])
        if (std::find(targets.begin(), targets.end(), side) == targets.end())
          known.emplace_back(side, value);
      step.known.push_back(std::move(known));
    }
    for (int side : targets) solved[static_cast<std::size_t>(side)] = true;
    steps.push_back(std::move(step));
    return true;
  };
  for (bool progress = true; progress;) {
    progress = false;
    for (int e = 0; e < sums && !progress; ++e)
      if (open_of(e).size() == 1) progress = take({e});
    for (int e = 0; e < sums && !progress; ++e) {
      if (open_of(e).size() != 2) continue;
      for (int f = e + 1; f < sums && !progress; ++f)
        if (!open_of(f).empty() && open_of(f).size() <= 2) progress = take({e, f});
    }
    for (int e = 0; e < sums && !progress; ++e) {
      if (open_of(e).size() != 3) continue;
      for (int f = 0; f < sums && !progress; ++f) {
        if (f == e || open_of(f).empty() || open_of(f).size() > 3) continue;
        for (int h = f + 1; h < sums && !progress; ++h)
          if (h != e && !open_of(h).empty() && open_of(h).size() <= 3) progress = take({e, f, h});
      }
    }
  }
  return steps;
}

}  // namespace

PairEquations build_pair_equations(const PatternTables& t, const std::vector<int>& direct) {
  const System sys = build_system(t);
  PairEquations eq;
  eq.sides = sys.sides;
  eq.num_sums = static_cast<int>(sys.sums.size());
  std::vector<bool> solved(sys.sides.size(), false);
  for (std::size_t s = 0; s < sys.sides.size(); ++s)
    if (std::find(direct.begin(), direct.end(), sys.sides[s].netype) != direct.end()) {
      solved[s] = true;
      eq.direct.push_back(static_cast<int>(s));
    }
  eq.steps = solve_order(sys, solved);
  std::string missing;
  for (std::size_t s = 0; s < solved.size(); ++s)
    if (!solved[s])
      missing.append(1, ' ')
          .append(std::to_string(sys.sides[s].netype))
          .append(1, '/')
          .append(std::to_string(sys.sides[s].ntype_u));
  if (!missing.empty())
    throw std::logic_error(
        std::string("pair equations: non-edge orbits not solved (orbit/ntype of u):")
            .append(missing));
  // The walks: for every direct side, the outside neighbours of the role, in the four-node sets
  // with the most edges, that reach it (fewest sets to walk).
  std::vector<Key> walked;
  for (int side : eq.direct) {
    Key best{};
    int best_edges = -1;
    for (const auto& [key, e] : sys.sums) {
      if (std::get<2>(key) != 0 || std::get<0>(key) < 0) continue;
      const auto c = sys.coef[e].find(side);
      if (c == sys.coef[e].end()) continue;
      const int edges = kShapes[netype2gtype[std::get<0>(key)]].num_edges;
      if (edges > best_edges) {
        best = key;
        best_edges = edges;
      }
    }
    if (best_edges < 0)
      throw std::logic_error("pair equations: no walk reaches non-edge orbit " +
                             std::to_string(sys.sides[side].netype));
    if (std::find(walked.begin(), walked.end(), best) == walked.end()) walked.push_back(best);
  }
  eq.multiplicity.assign(sys.sides.size(), 0);
  for (const Key& key : walked)
    for (const auto& [side, value] : sys.coef[sys.sums.at(key)])
      if (std::find(eq.direct.begin(), eq.direct.end(), side) != eq.direct.end())
        eq.multiplicity[side] += value;
  std::map<std::pair<int, int>, int> side_of;
  for (std::size_t s = 0; s < sys.sides.size(); ++s)
    side_of[{sys.sides[s].netype, sys.sides[s].ntype_u}] = static_cast<int>(s);
  for (int far = 0; far < 2; ++far)
    for (int both = 0; both < 2; ++both)
      for (int edges = 0; edges < 2; ++edges)
        eq.around[far][both][edges] = sys.sums.at(Key{-2, far, both, edges, 0});
  for (int pattern = 0; pattern < 1024; ++pattern) {
    eq.five_side[pattern] = -1;
    const PatternClass& cls = t.of(5, pattern);
    if (cls.gtype < 0 || (pattern & 1)) continue;
    eq.five_side[pattern] = static_cast<std::int16_t>(side_of.at({cls.orbit[0], cls.ntype[0]}));
  }
  for (int pattern = 0; pattern < 64; ++pattern) {
    for (auto& kind : eq.slot[pattern]) kind.fill(-1);
    eq.four_orbit[pattern] = -1;
    const PatternClass& cls = t.of(4, pattern);
    if (cls.gtype < 0 || (pattern & 1)) continue;
    const int ne = cls.orbit[pattern_pair(1, 0)], nu = cls.ntype[0];
    eq.four_orbit[pattern] = static_cast<std::int8_t>(ne);
    bool adj[4][4] = {};
    for (int p = 1; p < 4; ++p)
      for (int q = 0; q < p; ++q)
        if (pattern >> pattern_pair(p, q) & 1) adj[p][q] = adj[q][p] = true;
    auto put = [&](int kind, int index, int r1, int r2) {
      const auto found = sys.sums.find(Key{ne, nu, kind, r1, r2});
      if (found != sys.sums.end())
        eq.slot[pattern][kind][index] = static_cast<std::int16_t>(found->second);
    };
    for (int p = 0; p < 4; ++p) {
      put(0, p, role(adj, p), 0);
      if (std::find(walked.begin(), walked.end(), Key{ne, nu, 0, role(adj, p), 0}) != walked.end())
        eq.walk[pattern] = static_cast<std::uint8_t>(eq.walk[pattern] | 1 << p);
    }
    for (int p = 1; p < 4; ++p) put(1, p, role(adj, p), 0);
    for (int p = 2; p < 4; ++p)
      for (int q = 1; q < p; ++q) {
        const int a = role(adj, p), b = role(adj, q);
        put(2, pattern_pair(p, q), std::min(a, b), std::max(a, b));
      }
  }
  // Every side as a combination of the sums (by number) and the direct tallies (by side, after
  // the sums), with rational coefficients, to find the common denominator.
  {
    using Form = std::map<int, std::pair<Count, Count>>;  // input -> numerator, denominator
    auto reduce = [](std::pair<Count, Count> f) {
      const Count d = std::gcd(f.first, f.second);
      if (d) f = {f.first / d, f.second / d};
      if (f.second < 0) f = {-f.first, -f.second};
      return f;
    };
    auto add_to = [&](Form& to, const Form& from, Count num, Count den) {
      for (const auto& [input, f] : from) {
        auto& acc = to.try_emplace(input, Count{0}, Count{1}).first->second;
        const std::pair<Count, Count> g = reduce({f.first * num, f.second * den});
        acc = reduce({acc.first * g.second + g.first * acc.second, acc.second * g.second});
      }
    };
    const int inputs = static_cast<int>(sys.sums.size());
    std::vector<Form> form(sys.sides.size());
    for (int side : eq.direct)
      form[static_cast<std::size_t>(side)][inputs + side] = {1, eq.multiplicity[side]};
    for (const PairEquations::Step& step : eq.steps) {
      const std::size_t k = step.targets.size();
      std::vector<Form> v(k);
      for (std::size_t c = 0; c < k; ++c) {
        v[c][step.sums[c]] = {1, 1};
        for (const auto& [side, coef] : step.known[c])
          add_to(v[c], form[static_cast<std::size_t>(side)], -coef, 1);
      }
      for (std::size_t r = 0; r < k; ++r)
        for (std::size_t c = 0; c < k; ++c)
          add_to(form[static_cast<std::size_t>(step.targets[r])], v[c], step.adjugate[r * k + c],
                 step.det);
    }
    for (const Form& f : form)
      for (const auto& [input, q] : f)
        if (q.first) eq.scale = std::lcm(eq.scale, q.second);
    // The sides of each orbit added, times the scale: whole coefficients.
    std::map<int, std::map<int, Count>> of_orbit;
    for (std::size_t side = 0; side < form.size(); ++side)
      for (const auto& [input, q] : form[side])
        if (q.first) of_orbit[sys.sides[side].netype][input] += q.first * (eq.scale / q.second);
    for (const auto& [netype, terms] : of_orbit)
      for (const auto& [input, coef] : terms)
        if (coef) eq.combination.push_back({netype, input, coef});
  }
  // Only the sums that some step reads are kept, numbered in order.
  std::vector<int> kept(sys.sums.size(), -1);
  for (const PairEquations::Step& step : eq.steps)
    for (int e : step.sums) kept[static_cast<std::size_t>(e)] = 0;
  eq.num_sums = 0;
  for (int& k : kept)
    if (k == 0) k = eq.num_sums++;
  for (PairEquations::Step& step : eq.steps)
    for (int& e : step.sums) e = kept[static_cast<std::size_t>(e)];
  // The direct tallies follow the kept sums.
  for (PairEquations::Term& term : eq.combination)
    term.input =
        term.input < static_cast<int>(kept.size())
            ? kept[static_cast<std::size_t>(term.input)]
            : eq.num_sums + static_cast<int>(std::find(eq.direct.begin(), eq.direct.end(),
                                                       term.input - static_cast<int>(kept.size())) -
                                             eq.direct.begin());
  for (auto& by_kind : eq.slot)
    for (auto& by_index : by_kind)
      for (std::int16_t& e : by_index)
        if (e >= 0) e = static_cast<std::int16_t>(kept[static_cast<std::size_t>(e)]);
  for (auto& a : eq.around)
    for (auto& b : a)
      for (int& e : b) e = kept[static_cast<std::size_t>(e)];
  eq.paths = kept[0];
  return eq;
}

std::vector<int> unsolved_pair_sides(const PatternTables& t) {
  const System sys = build_system(t);
  std::vector<bool> solved(sys.sides.size(), false);
  solve_order(sys, solved);
  std::vector<int> out;
  for (std::size_t s = 0; s < solved.size(); ++s)
    if (!solved[s]) out.push_back(static_cast<int>(s));
  return out;
}

}  // namespace orbtally
