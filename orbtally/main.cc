// orbtally: counts graphlets of 3 to 5 nodes and the orbits of every node and node pair.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "errors.h"
#include "options.h"
#include "out_file.h"
#include "run.h"

int main(int argc, char** argv) {
  orbtally::Options options;
  try {
    options = orbtally::parse_options(argc, argv);
  } catch (const orbtally::RunError& e) {
    std::fputs(e.what(), stderr);
    return e.status();
  }
  if (options.help) {
    std::fputs(orbtally::help_text(argv[0]).c_str(), stdout);
    return 0;
  }
  // The input is opened before the output, so a missing input ends the run with no output file
  // touched.
  std::FILE* in = std::fopen(options.input.c_str(), "r");
  if (!in) {
    std::fprintf(stderr, "%s: %s\n", options.input.c_str(), std::strerror(errno));
    return 1;
  }
  orbtally::OutFile out;
  if (options.output == "-") {
    out.attach(stdout, "-");
  } else if (!out.open(options.output)) {
    // errno is read before fclose, which may change it.
    std::fprintf(stderr, "%s: %s\n", options.output.c_str(), std::strerror(errno));
    std::fclose(in);
    return 1;
  }
  int status = 0;
  try {
    status = orbtally::count(in, out, options);
    // Closed inside the try, so a RunError from the close also reaches the handler and sets the
    // exit status.
    out.close();
  } catch (const orbtally::RunError& e) {
    // Anything still buffered for stdout goes out first, so that it precedes the message on a
    // shared terminal.
    std::fflush(stdout);
    std::fputs(e.what(), stderr);
    status = e.status();
  } catch (const std::bad_alloc&) {
    std::fputs("calloc: Cannot allocate memory\n", stderr);
    status = 1;
  }
  std::fclose(in);
  return status;
}
