// The pair scorer: every folded pair line (two labels and 49 counts, one per non-edge orbit)
// becomes one number, the sum of ln(count + 1) over the columns, each column with a fixed weight.
#pragma once

#include <cstdint>
#include <cstdio>

namespace pairscore {

// Counts per input line.
inline constexpr int kColumns = 49;

// Scores the file `input_name` line by line into `output_name` ("-" for the standard output) and
// returns the exit status: 0 once the whole input is scored, 1 after an error message on the
// standard error stream. The output file is created only once the first line has been scored (or
// for an input without any line), and never when it is the input file itself. Lines scored
// before a malformed line stay in the output. With `top` of 1 or more only the `top`
// highest-scoring lines are written, highest first, ties in input order, once the whole input
// has been read (a malformed line then leaves no output); memory holds `top` lines.
int score_file(const char* input_name, const char* output_name, std::int64_t top = -1);

// The same on open streams: scores every line of `in` into `out` with the messages and exit
// status of score_file, naming the streams `input_name` and `output_name` in messages. Takes over
// `out`: it is closed at the end (only flushed if it is the standard output); `in` stays open.
int score_stream(std::FILE* in, const char* input_name, std::FILE* out, const char* output_name);

}  // namespace pairscore
