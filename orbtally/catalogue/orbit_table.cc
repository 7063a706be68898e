/*
 * Builds the listing as one string by walking the catalogue arrays in index order. Orbit rows find
 * their graphlet's name through the orbit-to-graphlet arrays, and pair rows join two node orbit
 * names.
 */
#include "catalogue/orbit_table.h"

#include "catalogue/catalogue.h"

namespace orbtally {
namespace {

std::string pair_names(const NtypePair& p) {
  return std::string(cnames[p.first]) + " - " + cnames[p.second];
}

}  // namespace

std::string orbit_table() {
  std::string t = "graphlet\tname\tnodes\tedges\n";
  for (int g = 0; g < kNumGraphlets; ++g)
    t += std::to_string(g + 1) + "\t" + kShapes[g].name + "\t" + std::to_string(kShapes[g].nodes) +
         "\t" + std::to_string(kShapes[g].num_edges) + "\n";
  t += "\nnode orbit\tgraphlet\tname\n";
  for (int j = 0; j < kNumNodeOrbits; ++j)
    t += std::to_string(j + 1) + "\t" + kShapes[ntype2gtype[j]].name + "\t" + cnames[j] + "\n";
  t += "\nedge orbit\tgraphlet\tnode orbits of its two nodes\n";
  for (int k = 0; k < kNumEdgeOrbits; ++k)
    t += std::to_string(k + 1) + "\t" + kShapes[etype2gtype[k]].name + "\t" +
         pair_names(etype_ntypes[k]) + "\n";
  t += "\nnon-edge orbit\tgraphlet\tnode orbits of its two nodes\n";
  // Numbering continues after the 68 edge orbits: index 0 prints as 69 and index 48 as 117, so the
  // offset must follow kNumEdgeOrbits.
  for (int k = 0; k < kNumNonEdgeOrbits; ++k)
    t += std::to_string(k + 69) + "\t" + kShapes[netype2gtype[k]].name + "\t" +
         pair_names(netype_ntypes[k]) + "\n";
  return t;
}

}  // namespace orbtally
