// orbfold: folds the 118 count columns of each pair line into 49.
#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stderr, "Usage: %s <input file> <output name>\n", argv[0]);
  return argc == 3 ? 1 : 1;
}
