// The reference enumeration: from every root a, walks a-b-c-d-e along neighbour lists and records
// every connected induced subgraph of 3 to 5 nodes it meets. Each instance of graphlet g is met
// exactly overcount[g] times over all roots: once per directed spanning path, or once per
// symmetry for the four graphlets without a spanning path (claw, chair, five-star and the
// triangle with two pendant nodes on one node), which dedicated loops find.
#pragma once

#include "catalogue/five_node_tables.h"
#include "counts/count_store.h"
#include "graph/graph_store.h"

namespace orbtally {

// Runs every pattern from root a and adds its discoveries to `counts`.
void walk_root(const GraphStore& g, const PairTables& tables, NodeId a, CountStore& counts);

}  // namespace orbtally
