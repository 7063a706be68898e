// orbfold: folds the 118 count columns of each pair line into 49.
#include <cstdio>
#include <new>

#include "fold.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s <input file> <output name>\n", argc > 0 ? argv[0] : "orbfold");
    return 1;
  }
  try {
    return orbfold::fold_file(argv[1], argv[2]);
  } catch (const std::bad_alloc&) {
    // A line too long for the memory left; the lines written before it stay.
    std::fputs("calloc: Cannot allocate memory\n", stderr);
    return 1;
  }
}
