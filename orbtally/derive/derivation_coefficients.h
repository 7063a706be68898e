// The multiples with which each derivation source's sum counts the sets of every orbit, read off
// the catalogue shapes.
#pragma once

#include <vector>

#include "catalogue/fast_tables.h"
#include "derive/derivations.h"

namespace orbtally {

// The multiple of each orbit's count (node orbits, or edge orbits when `edge`) in the sum of
// `source` over `from`. Throws std::logic_error when one orbit would get two multiples.
std::vector<int> coefficients(const PatternTables& t, bool edge, Source source, int from);

// Neighbours inside its graphlet of a node of node orbit j.
int inside_degree(int j);

}  // namespace orbtally
