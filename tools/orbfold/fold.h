// The column folder: every pair line of the combined pair file ("<stem>.orbtallys") holds two
// labels and 118 counts, the constant 1, the 68 edge orbits and the 49 non-edge orbits. Folding
// adds each edge orbit to the non-edge orbit that the same two nodes would take without their
// edge, so adjacent and non-adjacent pairs end up with comparable 49-column vectors.
#pragma once

#include <cstdio>

namespace orbfold {

// Count columns of an input line: column 0 (always 1), edge orbits 1..68, non-edge orbits 69..117.
inline constexpr int kCountColumns = 118;
// Columns 0..68 are folded through the table; column 69 + f lands in bin f + 1.
inline constexpr int kEdgeColumns = 69;
// Output columns, numbered 1..49, one per non-edge orbit.
inline constexpr int kBins = 49;

// Folds the file `input_name` line by line into `output_name` ("-" for the standard output) and
// returns the exit status: 0 once the whole input is folded, 1 after an error message on the
// standard error stream. The output file is created only once the first line has been folded (or
// for an input without any line), and never when it is the input file itself. Lines folded
// before a malformed line stay in the output. With `nonedges_only` only the lines of
// non-adjacent pairs are written (all 68 edge-orbit counts zero, some non-edge count not).
int fold_file(const char* input_name, const char* output_name, bool nonedges_only = false);

// The same on open streams: folds every line of `in` into `out` with the messages and exit status
// of fold_file, naming the streams `input_name` and `output_name` in messages. Takes over `out`:
// it is closed at the end (only flushed if it is the standard output); `in` stays open.
int fold_stream(std::FILE* in, const char* input_name, std::FILE* out, const char* output_name);

}  // namespace orbfold
