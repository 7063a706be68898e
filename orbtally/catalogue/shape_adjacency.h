// A graphlet's shape as an adjacency matrix, for the tables that are worked out from the shapes
// at start (the derivations' coefficients, the unjoined pairs' equations).
#pragma once

#include "catalogue/catalogue.h"

namespace orbtally {

// Nodes 0..k-1 (the shape's nodes 1..k).
struct ShapeAdjacency {
  int k = 0;
  bool adj[5][5] = {};
};

inline ShapeAdjacency shape_adjacency(int g) {
  ShapeAdjacency s;
  s.k = kShapes[g].nodes;
  for (int i = 0; i < kShapes[g].num_edges; ++i) {
    const int x = kShapes[g].edges[i].first - 1, y = kShapes[g].edges[i].second - 1;
    s.adj[x][y] = s.adj[y][x] = true;
  }
  return s;
}

}  // namespace orbtally
