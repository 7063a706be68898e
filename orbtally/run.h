// The run driver of orbtally: reads the graph, enumerates from every root with a progress line,
// and writes every result file, phase by phase.
#pragma once

#include <cstdio>
#include <string>

#include "options.h"
#include "out_file.h"

namespace orbtally {

// Runs the whole job on the open input. `out` is the main output: a file, or the standard
// output, in which case no derived file is created (standard-output mode). The stem
// of every derived file. Returns the exit status (1 after sanity failures, else 0); throws
// RunError for every failure that ends the run early.
int count(std::FILE* in, OutFile& out, const Options& options);

}  // namespace orbtally
