// The catalogue as a table for people: what `orbtally --list-orbits` prints.
#pragma once

#include <string>

namespace orbtally {

// Four tab-separated sections, each under a header line: the 29 graphlets (number, name, nodes,
// edges), the 72 node orbits (number, graphlet, name), the 68 edge orbits and the 49 non-edge
// orbits (number, graphlet, the node orbits of the pair's two nodes), numbered as in the output
// files.
std::string orbit_table();

}  // namespace orbtally
