// orbfold: folds the 118 count columns of each pair line into 49.
#include "fold.h"
#include "line_tool.h"

namespace {

// Prose that repeats facts fixed in fold.h and fold.cc: the 118 and 49 columns, the split at
// column 69 and the test behind --nonedges. Nothing ties the two together at compile time, so a
// change there needs one here.
constexpr char kDescription[] = R"(
Folds the combined pair file of orbtally (<stem>.orbtallys: per pair of nodes two labels, the
constant 1, the 68 edge-orbit counts and the 49 non-edge-orbit counts) into 49 columns, one per
non-edge orbit. Each edge-orbit count is added to the non-edge orbit that the same two nodes
would take without their edge, so adjacent and non-adjacent pairs get comparable vectors.
One output line per input line, in input order: the two labels and the 49 folded counts.

Output name "-" writes to the standard output. The output file is created only once the first
line has been read and found valid, and an output that is the input file itself is refused.

Options:
  --nonedges   write only the lines of non-adjacent pairs (the candidates when ranking
               missing links): those whose 68 edge-orbit counts are all zero and some
               non-edge count is not
  -h, --help   print this text and exit

A line must hold two labels and 118 counts, separated by blanks; a count is a plain
non-negative decimal integer. Anything else stops the run with "Error: invalid input file";
the lines folded before it stay in the output.

Exit status: 0 when the whole input was folded; 1 on any error (bad arguments, an input that
cannot be read, a malformed line, an output that cannot be written or is the input file).
)";

}  // namespace

int main(int argc, char** argv) {
  // Only the nonedges member is named; the other members of Accepts keep their defaults.
  return linetool::tool_main_with(argc, argv, kDescription, linetool::Accepts{.nonedges = true},
                                  [](const linetool::Arguments& args) {
                                    // The value returned here is fold_file's exit status, 0 or 1.
                                    // Without --nonedges every valid line is written: a count of 5
                                    // in column 2 and 3 in column 69 both land in bin 1, giving 8.
                                    // With it, that line is still checked but left out, since
                                    // column 2 is an edge orbit.
                                    return orbfold::fold_file(args.input, args.output,
                                                              args.nonedges);
                                  });
}
