// The run driver of orbtally: reads the graph, enumerates from every root with a progress line,
// and writes every result file, phase by phase.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "output/out_file.h"

namespace orbtally {

// Runs the whole job on the open input: reads it whole, then creates the main output (the file
// named by `options.output`, or the standard output when that is "-", in which case no derived
// file is created: standard-output mode), counts and writes every result file. Returns the exit
// status (1 after sanity failures or when a result file could not be created, else 0); throws
// RunError for every failure that ends the run early.
int count(std::FILE* in, const Options& options);

// Every file a run with output name `stem` may write: the stem and each derived name.
std::vector<std::string> output_files(const std::string& stem);

class GraphStore;

// The steps of `count` for a driver that counts in its own way (on several processes). Reads
// the graph as `count` does; with `report`, also the line on dropped edges of an edge list and
// the warnings about labels.
GraphStore read_input(std::FILE* in, const Options& options, bool report);

}  // namespace orbtally
