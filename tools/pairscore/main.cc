// pairscore: scores each folded pair line.
#include <cstdio>

#include "score.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s <input file> <output name>\n",
                 argc > 0 ? argv[0] : "pairscore");
    return 1;
  }
  return pairscore::score_file(argv[1], argv[2]);
}
