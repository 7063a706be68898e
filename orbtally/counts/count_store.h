// The count store of the reference walk: raw discovery counts per graphlet, per node and orbit,
// and per ordered node pair and pair orbit. Raw counts are `overcount` times the true counts;
// the writers divide.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "base/types.h"
#include "catalogue/catalogue.h"

namespace orbtally {

// What the pair counters of a run keep: every pair, joined pairs only, or none.
enum class PairKeep { kAll, kEdges, kNone };

// The pair counters of one ordered node pair: counter i is edge orbit i for a joined pair and
// non-edge orbit i for an unjoined one (then counters 49..67 stay zero).
struct EOrbList {
  std::array<Count, kNumEdgeOrbits> counters{};
  Count& operator[](int i) { return counters[i]; }
  Count operator[](int i) const { return counters[i]; }
};

// Position pairs {i, j}, i < j, of a k-node discovery, in the order the patterns pass them:
// (0,1), (0,2), ..., (0,k-1), (1,2), ..., (k-2,k-1).
inline constexpr int kMaxPairs = 10;

// The orbit of one position pair within a discovery: an etype if the pair is joined, a netype
// if it is not.
struct PairOrbit {
  bool edge;
  int orbit;
};

class CountStore {
 public:
  // Pairs not kept are never entered in the maps.
  explicit CountStore(NodeId n, PairKeep keep = PairKeep::kAll);

  // Adds one discovery of a k-node instance of graphlet g: nodes v[i] in orbits t[i], and for
  // each position pair (in the order above) its kind and orbit, counted in both directions.
  void record_discovery(int g, int k, const NodeId* v, const int* t, const PairOrbit* p);

  std::array<Count, kNumGraphlets> gcount{};
  std::array<std::vector<Count>, kNumNodeOrbits> ncount;
  std::vector<std::map<NodeId, EOrbList>> ecount;
  std::vector<std::map<NodeId, EOrbList>> necount;

 private:
  bool keep_edges_ = true, keep_non_edges_ = true;
};

}  // namespace orbtally
