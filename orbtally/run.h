// The run driver of orbtally: reads the graph, enumerates from every root with a progress line,
// and writes every result file, phase by phase.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "out_file.h"

namespace orbtally {

// Runs the whole job on the open input: reads it whole, then creates the main output (the file
// named by `options.output`, or the standard output when that is "-", in which case no derived
// file is created: standard-output mode), counts and writes every result file. Returns the exit
// status (1 after sanity failures or when a result file could not be created, else 0); throws
// RunError for every failure that ends the run early.
int count(std::FILE* in, const Options& options);

// Every file a run with output name `stem` may write: the stem and each derived name.
std::vector<std::string> output_files(const std::string& stem);

}  // namespace orbtally
