// The pair scorer: every folded pair line (two labels and 49 counts, one per non-edge orbit)
// becomes one number, the sum of ln(count + 1) over the columns, each column with a fixed weight.
#pragma once

namespace pairscore {

// Counts per input line.
inline constexpr int kColumns = 49;

// Scores the file `input_name` line by line into `output_name` ("-" for the standard output) and
// returns the exit status: 0 once the whole input is scored, 1 after an error message on the
// standard error stream. Lines scored before a malformed line stay in the output.
int score_file(const char* input_name, const char* output_name);

}  // namespace pairscore
