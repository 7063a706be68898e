// orbtally: counts graphlets of 3 to 5 nodes and the orbits of every node and node pair.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "errors.h"
#include "out_file.h"
#include "run.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s <input graph> <output name>\n", argv[0]);
    return 1;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];
  std::FILE* in = std::fopen(input.c_str(), "r");
  if (!in) {
    std::fprintf(stderr, "%s: %s\n", input.c_str(), std::strerror(errno));
    return 1;
  }
  orbtally::OutFile out;
  if (output == "-") {
    out.attach(stdout, "-");
  } else if (!out.open(output)) {
    std::fprintf(stderr, "%s: %s\n", output.c_str(), std::strerror(errno));
    std::fclose(in);
    return 1;
  }
  int status = 0;
  try {
    status = orbtally::count(in, out, output);
    out.close();
  } catch (const orbtally::RunError& e) {
    std::fflush(stdout);
    std::fputs(e.what(), stderr);
    status = e.status();
  }
  std::fclose(in);
  return status;
}
