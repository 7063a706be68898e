// Pictures of a comparison as one SVG document: the graphlet degree distributions of every
// network overlaid in a grid of small log-log panels (one per orbit), and the graphlet
// correlation matrices as heat maps side by side.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "compare.h"

namespace orbcompare {

struct PlotNetwork {
  std::string name;
  std::size_t nodes = 0;  // the share of nodes on the vertical axes is taken of this
  std::array<Distribution, kOrbits> gdd;
  std::vector<double> gcm;  // gcm_orbits.size() squared values, row by row
};

// The SVG text. `orbits` are the panels in order; `gcm_orbits` the rows and columns of the heat
// maps.
std::string comparison_svg(const std::vector<PlotNetwork>& networks, const std::vector<int>& orbits,
                           const std::vector<int>& gcm_orbits);

}  // namespace orbcompare
