// pairscore: scores each folded pair line.
#include "line_tool.h"
#include "score.h"

namespace {

// The weight range quoted here follows from the wbase table in score.cc and must change with it.
// For example, counts of 3 in column 0 (t = 1) and 1 in column 2 (t = 2), all others 0, score ln 4
// + 0.822 ln 2, about 1.956.
constexpr char kDescription[] = R"(
Scores every folded pair line (the output of orbfold: two labels and 49 counts, one per
non-edge orbit) with one number, the weighted sum over the 49 columns of ln(count + 1). A
column's weight is 1 - ln t / ln 49 with a fixed t from 1 to 5 per column (weight 1 for t = 1
down to about 0.586 for t = 5). The score is 0 when all 49 counts are 0 and grows with each
of them: when ranking pairs as candidate links, a higher score means a more likely link. One output line per input line, in
input order: the two labels and the score with six decimals.

Output name "-" writes to the standard output. The output file is created only once the first
line has been read and found valid, and an output that is the input file itself is refused.

Options:
  --top=K      write only the K highest-scoring lines, highest first (ties in input order),
               once the whole input is read; memory for K lines
  -h, --help   print this text and exit

A line must hold two labels and 49 counts, separated by blanks; a count is a plain
non-negative decimal integer. Anything else stops the run with "Error: invalid input file";
the lines scored before it stay in the output.

Exit status: 0 when the whole input was scored; 1 on any error (bad arguments, an input that
cannot be read, a malformed line, an output that cannot be written or is the input file).
)";

}  // namespace

int main(int argc, char** argv) {
  return linetool::tool_main_with(argc, argv, kDescription, linetool::Accepts{.top = true},
                                  [](const linetool::Arguments& args) {
                                    // The sign of args.top picks the path in score_file: a
                                    // negative value scores line by line as input arrives, while 1
                                    // or more goes through score_top, which opens the output only
                                    // after the last line has been checked. With a top of 2,
                                    // scores 1.5, 3 and 3 give the second line, then the third.
                                    return pairscore::score_file(args.input, args.output, args.top);
                                  });
}
