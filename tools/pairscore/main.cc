// pairscore: scores each folded pair line.
#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stderr, "Usage: %s <input file> <output name>\n", argv[0]);
  return argc == 3 ? 1 : 1;
}
