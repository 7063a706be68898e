#include "reference/walk.h"

#include "base/errors.h"
#include "catalogue/catalogue.h"

namespace orbtally {
namespace {

// Graphlets and orbits recorded by the dedicated patterns, by the names of their roles here.
namespace g3 {
constexpr int kP3 = graphlet::kP3, kTriangle = graphlet::kC3;
constexpr int kP3End = node_orbit::kP3_A, kP3Mid = node_orbit::kP3_B;
constexpr int kTriangleNode = node_orbit::kC3_A;
constexpr int kP3Edge = edge_orbit::kP3_AB, kTriangleEdge = edge_orbit::kC3_AA;
constexpr int kP3Ends = non_edge_orbit::kP3_AA;
}  // namespace g3
namespace g4 {
constexpr int kP4 = graphlet::kP4, kClaw = graphlet::kCLAW, kCycle = graphlet::kC4;
constexpr int kPaw = graphlet::kFLOW, kDiamond = graphlet::kDIAM, kClique = graphlet::kK4;
constexpr int kP4End = node_orbit::kP4_A, kP4Mid = node_orbit::kP4_B;
constexpr int kClawLeaf = node_orbit::kCLAW_A, kClawCentre = node_orbit::kCLAW_B;
constexpr int kCycleNode = node_orbit::kC4_A;
constexpr int kPawStem = node_orbit::kFLOW_A, kPawPetal = node_orbit::kFLOW_B;
constexpr int kPawCentre = node_orbit::kFLOW_C;
constexpr int kDiamondDeg2 = node_orbit::kDIAM_A, kDiamondDeg3 = node_orbit::kDIAM_B;
constexpr int kCliqueNode = node_orbit::kK4_A;
// edge orbits
constexpr int kP4EndEdge = edge_orbit::kP4_AB, kP4MidEdge = edge_orbit::kP4_BB;
constexpr int kClawEdge = edge_orbit::kCLAW_AB, kCycleEdge = edge_orbit::kC4_AA;
constexpr int kPawStemCentre = edge_orbit::kFLOW_AC, kPawPetalPetal = edge_orbit::kFLOW_BB;
constexpr int kPawCentrePetal = edge_orbit::kFLOW_BC;
constexpr int kDiamondRim = edge_orbit::kDIAM_AB, kDiamondDiagonal = edge_orbit::kDIAM_BB;
constexpr int kCliqueEdge = edge_orbit::kK4_AA;
// non-edge orbits
constexpr int kP4Ends = non_edge_orbit::kP4_AA, kP4EndMid = non_edge_orbit::kP4_AB;
constexpr int kClawLeaves = non_edge_orbit::kCLAW_AA, kCycleDiagonal = non_edge_orbit::kC4_AA;
constexpr int kPawStemPetal = non_edge_orbit::kFLOW_AB;
constexpr int kDiamondDeg2Pair = non_edge_orbit::kDIAM_AA;
}  // namespace g4
namespace g5 {
constexpr int kChair = graphlet::kX10, kStar = graphlet::kX11, kTwoStems = graphlet::kX14;
constexpr int kChairEnd = node_orbit::kX10_A, kChairShortLeaf = node_orbit::kX10_B;
constexpr int kChairMiddle = node_orbit::kX10_C, kChairCentre = node_orbit::kX10_D;
constexpr int kStarLeaf = node_orbit::kX11_A, kStarCentre = node_orbit::kX11_B;
constexpr int kTwoStemsStem = node_orbit::kX14_A, kTwoStemsPetal = node_orbit::kX14_B;
constexpr int kTwoStemsCentre = node_orbit::kX14_C;
// edge orbits
constexpr int kChairMiddleEnd = edge_orbit::kX10_AC, kChairCentreLeaf = edge_orbit::kX10_BD;
constexpr int kChairCentreMiddle = edge_orbit::kX10_CD;
constexpr int kStarEdge = edge_orbit::kX11_AB;
constexpr int kTwoStemsStemCentre = edge_orbit::kX14_AC;
constexpr int kTwoStemsCentrePetal = edge_orbit::kX14_BC;
constexpr int kTwoStemsPetalPetal = edge_orbit::kX14_BB;
// non-edge orbits
constexpr int kChairLeafEnd = non_edge_orbit::kX10_AB, kChairCentreEnd = non_edge_orbit::kX10_AD;
constexpr int kChairLeafLeaf = non_edge_orbit::kX10_BB;
constexpr int kChairLeafMiddle = non_edge_orbit::kX10_BC;
constexpr int kStarLeaves = non_edge_orbit::kX11_AA;
constexpr int kTwoStemsStemStem = non_edge_orbit::kX14_AA;
constexpr int kTwoStemsStemPetal = non_edge_orbit::kX14_AB;
}  // namespace g5

constexpr PairOrbit edge(int orbit) { return {true, orbit}; }
constexpr PairOrbit gap(int orbit) { return {false, orbit}; }

// One walk from a root: the nodes at positions a..d, their local degrees among the walk's
// nodes, and the adjacency of the optional pairs.
struct Walk {
  const GraphStore& g;
  const PairTables& tables;
  CountStore& counts;
  NodeId a = 0, b = 0, c = 0, d = 0;
  int ac = 0, bd = 0, ad = 0;          // adjacency of the pairs that are not walk edges
  int la = 0, lb = 0, lc = 0, ld = 0;  // local degrees in the current 3- or 4-node walk

  void record(int gtype, std::initializer_list<NodeId> v, std::initializer_list<int> t,
              std::initializer_list<PairOrbit> p) {
    counts.record_discovery(gtype, static_cast<int>(v.size()), v.begin(), t.begin(), p.begin());
  }

  void root(NodeId root);
  void stars();
  void four();
  void chair();
  void cycle_or_paw();
  void second_stem();
  void diamond();
  void five();
};

// a-b-c with c a neighbour of b: a path when c is not joined to a, else a triangle.
void Walk::root(NodeId root) {
  a = root;
  for (NodeId nb : g.neighbors(a)) {
    b = nb;
    for (NodeId nc : g.neighbors(b)) {
      if (nc == a) continue;
      c = nc;
      ac = g.adjacent(a, c);
      la = 1 + ac;
      lb = 2;
      lc = 1 + ac;
      if (!ac) {
        using namespace g3;
        record(kP3, {a, b, c}, {kP3End, kP3Mid, kP3End},
               {edge(kP3Edge), gap(kP3Ends), edge(kP3Edge)});
        if (g.degree(b) >= 3) stars();
      } else {
        using namespace g3;
        record(kTriangle, {a, b, c}, {kTriangleNode, kTriangleNode, kTriangleNode},
               {edge(kTriangleEdge), edge(kTriangleEdge), edge(kTriangleEdge)});
      }
      four();
    }
  }
}

//      a   c   d   e        claw: centre b, leaves a, c, d pairwise unjoined
//       \  |  /  /          five-star: a fourth leaf e, over the whole of N[b]
//          b
void Walk::stars() {
  const bool star = g.degree(b) >= 4;
  for (NodeId x : g.neighbors(b)) {
    if (g.adjacent(a, x) || g.adjacent(c, x)) continue;
    if (star) {
      for (NodeId e : g.neighbors(b)) {
        if (g.adjacent(a, e) || g.adjacent(c, e) || g.adjacent(x, e)) continue;
        using namespace g5;
        record(kStar, {a, b, c, x, e}, {kStarLeaf, kStarCentre, kStarLeaf, kStarLeaf, kStarLeaf},
               {edge(kStarEdge), gap(kStarLeaves), gap(kStarLeaves), gap(kStarLeaves),
                edge(kStarEdge), edge(kStarEdge), edge(kStarEdge), gap(kStarLeaves),
                gap(kStarLeaves), gap(kStarLeaves)});
      }
    }
    using namespace g4;
    record(kClaw, {a, b, c, x}, {kClawLeaf, kClawCentre, kClawLeaf, kClawLeaf},
           {edge(kClawEdge), gap(kClawLeaves), gap(kClawLeaves), edge(kClawEdge), edge(kClawEdge),
            gap(kClawLeaves)});
  }
}

// a-b-c-d, dispatched by the degree sum 6 + 2 (ac + bd + ad).
void Walk::four() {
  const int la3 = la, lb3 = lb, lc3 = lc;
  for (NodeId nd : g.neighbors(c)) {
    if (nd == a || nd == b) continue;
    d = nd;
    ad = g.adjacent(a, d);
    bd = g.adjacent(b, d);
    la = la3 + ad;
    lb = lb3 + bd;
    lc = lc3 + 1;
    ld = ad + bd + 1;
    switch (la + lb + lc + ld) {
      case 6: {
        using namespace g4;
        record(kP4, {a, b, c, d}, {kP4End, kP4Mid, kP4Mid, kP4End},
               {edge(kP4EndEdge), gap(kP4EndMid), gap(kP4Ends), edge(kP4MidEdge), gap(kP4EndMid),
                edge(kP4EndEdge)});
        chair();
        break;
      }
      case 10:
        diamond();
        break;
      case 12: {
        using namespace g4;
        const PairOrbit k = edge(kCliqueEdge);
        record(kClique, {a, b, c, d}, {kCliqueNode, kCliqueNode, kCliqueNode, kCliqueNode},
               {k, k, k, k, k, k});
        break;
      }
      case 8:
        cycle_or_paw();
        break;
      default:
        break;
    }
    five();
  }
  la = la3;
  lb = lb3;
  lc = lc3;
}

//   a - b - c - d        the chair: centre b with short leaves a and e,
//       |                long leg c-d
//       e
void Walk::chair() {
  for (NodeId e : g.neighbors(b)) {
    if (g.adjacent(a, e) || g.adjacent(c, e) || g.adjacent(d, e)) continue;
    using namespace g5;
    record(kChair, {a, b, c, d, e},
           {kChairShortLeaf, kChairCentre, kChairMiddle, kChairEnd, kChairShortLeaf},
           {edge(kChairCentreLeaf), gap(kChairLeafMiddle), gap(kChairLeafEnd), gap(kChairLeafLeaf),
            edge(kChairCentreMiddle), gap(kChairCentreEnd), edge(kChairCentreLeaf),
            edge(kChairMiddleEnd), gap(kChairLeafMiddle), gap(kChairLeafEnd)});
  }
}

// Four edges: the cycle a-b-c-d-a, or a paw whose centre (local degree 3) is b or c.
void Walk::cycle_or_paw() {
  using namespace g4;
  if (lb != 3 && lc != 3) {
    const PairOrbit e = edge(kCycleEdge), x = gap(kCycleDiagonal);
    record(kCycle, {a, b, c, d}, {kCycleNode, kCycleNode, kCycleNode, kCycleNode},
           {e, x, e, e, x, e});
    return;
  }
  if (lb == 3) {
    // stem a, centre b, petals c and d (b-d is the fourth edge)
    record(kPaw, {a, b, c, d}, {kPawStem, kPawCentre, kPawPetal, kPawPetal},
           {edge(kPawStemCentre), gap(kPawStemPetal), gap(kPawStemPetal), edge(kPawCentrePetal),
            edge(kPawCentrePetal), edge(kPawPetalPetal)});
    second_stem();
    return;
  }
  // petals a and b, centre c, stem d (a-c is the fourth edge)
  record(kPaw, {a, b, c, d}, {kPawPetal, kPawPetal, kPawCentre, kPawStem},
         {edge(kPawPetalPetal), edge(kPawCentrePetal), gap(kPawStemPetal), edge(kPawCentrePetal),
          gap(kPawStemPetal), edge(kPawStemCentre)});
}

//        c
//      / |          a paw with centre b and stem a, and a second stem e on b
//  a - b |
//      \ |  \ e
//        d
void Walk::second_stem() {
  for (NodeId e : g.neighbors(b)) {
    if (g.adjacent(c, e) || g.adjacent(a, e) || g.adjacent(d, e)) continue;
    using namespace g5;
    record(kTwoStems, {a, b, c, d, e},
           {kTwoStemsStem, kTwoStemsCentre, kTwoStemsPetal, kTwoStemsPetal, kTwoStemsStem},
           {edge(kTwoStemsStemCentre), gap(kTwoStemsStemPetal), gap(kTwoStemsStemPetal),
            gap(kTwoStemsStemStem), edge(kTwoStemsCentrePetal), edge(kTwoStemsCentrePetal),
            edge(kTwoStemsStemCentre), edge(kTwoStemsPetalPetal), gap(kTwoStemsStemPetal),
            gap(kTwoStemsStemPetal)});
  }
}

// Five edges: the two local-degree-3 nodes form the diagonal, the unjoined pair has degree 2.
void Walk::diamond() {
  using namespace g4;
  auto orbit = [](int local_degree) { return local_degree == 3 ? kDiamondDeg3 : kDiamondDeg2; };
  const PairOrbit rim = edge(kDiamondRim), diag = edge(kDiamondDiagonal);
  const PairOrbit none = gap(kDiamondDeg2Pair);
  // pairs: ab, ac, ad, bc, bd, cd
  const std::initializer_list<int> t = {orbit(la), orbit(lb), orbit(lc), orbit(ld)};
  if (la == 3 && lc == 3) {
    record(kDiamond, {a, b, c, d}, t, {rim, diag, rim, rim, none, rim});
  } else if (ld == 3) {
    record(kDiamond, {a, b, c, d}, t, {rim, none, rim, rim, diag, rim});
  } else {
    record(kDiamond, {a, b, c, d}, t, {rim, rim, none, diag, rim, rim});
  }
}

// a-b-c-d-e: every five-node subgraph with a spanning path, classified by node keys.
void Walk::five() {
  for (NodeId e : g.neighbors(d)) {
    if (e == a || e == b || e == c) continue;
    const int ae = g.adjacent(a, e), be = g.adjacent(b, e), ce = g.adjacent(c, e);
    // Adjacency of the ten pairs, in recording order.
    const int adj[kMaxPairs] = {1, ac, ad, ae, 1, bd, be, 1, ce, 1};
    const int deg[5] = {la + ae, lb + be, lc + ce, ld + 1, ae + be + ce + 1};
    int key[5] = {deg[0], deg[1], deg[2], deg[3], deg[4]};
    int pair = 0;
    for (int i = 0; i < 5; ++i) {
      for (int j = i + 1; j < 5; ++j, ++pair) {
        if (!adj[pair]) continue;
        key[i] += deg[j];
        key[j] += deg[i];
      }
    }
    const int degree_sum = deg[0] + deg[1] + deg[2] + deg[3] + deg[4];
    const int key_bits = (key[0] & 3) + (key[1] & 3) + (key[2] & 3) + (key[3] & 3) + (key[4] & 3);
    const int gtype = five_node_gtype(key_bits, degree_sum, key[0]);
    ORBTALLY_CHECK(gtype >= graphlet::kP5 && gtype < kNumGraphlets);
    int t[5];
    for (int i = 0; i < 5; ++i) t[i] = ntable[gtype][key[i]];
    PairOrbit p[kMaxPairs];
    pair = 0;
    for (int i = 0; i < 5; ++i) {
      for (int j = i + 1; j < 5; ++j, ++pair) {
        p[pair] = adj[pair] ? edge(tables.ntypes2etype[t[i]][t[j]])
                            : gap(tables.ntypes2netype[t[i]][t[j]]);
      }
    }
    const NodeId v[5] = {a, b, c, d, e};
    counts.record_discovery(gtype, 5, v, t, p);
  }
}

}  // namespace

void walk_root(const GraphStore& g, const PairTables& tables, NodeId a, CountStore& counts) {
  Walk w{g, tables, counts};
  w.root(a);
}

}  // namespace orbtally
