// The result files: graphlet totals, node-orbit distributions, the degree distribution, the
// per-node table, the pair files and the pair distributions. Raw counters are divided by the
// overcount of the graphlet owning their orbit; a remainder is an internal fault.
#pragma once

#include <array>
#include <string>

#include "count_store.h"
#include "graph_store.h"
#include "out_file.h"

namespace orbtally {

// "<g+1>\t<total>\n" for all 29 graphlets, to `main` and, when open, to `gr_freq`.
void write_totals(const std::array<Count, kNumGraphlets>& gcount, OutFile& main,
                  OutFile& gr_freq);

// The 72 node-orbit distributions "<stem>.cl_NN_freq" and the degree distribution
// "<stem>.cl_00_freq" (all to `stdout_mode` instead when it is open), then "<stem>.ndump2" when
// `ndump2` is open. Returns the number of sanity failures, each reported on the standard error.
int write_node_results(const GraphStore& g, const CountStore& counts, const std::string& stem,
                       OutFile& stdout_mode, OutFile& ndump2);

// The three pair files (all open), "<stem>.e_00_freq" and the 117 pair distributions.
void write_pair_results(const GraphStore& g, const CountStore& counts, const std::string& stem,
                        OutFile& ecounts, OutFile& necounts, OutFile& orbtallys);

// "<stem><suffix>" for distribution number `number`: two digits, three from 100 on.
std::string numbered_name(const std::string& stem, const char* kind, int number);

}  // namespace orbtally
