// orbtally: counts graphlets of 3 to 5 nodes and the orbits of every node and node pair.
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/errors.h"
#include "catalogue/orbit_table.h"
#include "cli/options.h"
#include "cli/run.h"
#include "output/run_files.h"

int main(int argc, char** argv) {
#ifdef M_ARENA_MAX
  // A few malloc arenas shared by all threads: with one per thread, each keeps what its worker
  // freed (on 15 threads 18 MB more for a star of 121,000 leaves, 65 MB for every pair of
  // facebook_combined), and the workers allocate little while they count. The user's own
  // setting stands.
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (!std::getenv("MALLOC_ARENA_MAX") && !(tunables && std::strstr(tunables, "arena_max")))
    mallopt(M_ARENA_MAX, 4);
#endif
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
  if (options.list_orbits) {
    std::fputs(orbtally::orbit_table().c_str(), stdout);
    return 0;
  }
  const bool from_stdin = options.input == "-";
  std::FILE* in = from_stdin ? stdin : std::fopen(options.input.c_str(), "r");
  if (!in) {
    std::fprintf(stderr, "%s: %s\n", options.input.c_str(), std::strerror(errno));
    return 1;
  }
  // No output may be the input itself, under whatever name it is reached.
  struct stat input {};
  if (::fstat(fileno(in), &input) == 0 && options.output != "-") {
    for (const std::string& name : orbtally::output_files(options.output)) {
      if (!orbtally::run_files::is_file(name, input)) continue;
      std::fprintf(stderr, "Error: the output file %s is the input; nothing was written.\n",
                   name.c_str());
      if (!from_stdin) std::fclose(in);
      return 1;
    }
  }
  orbtally::run_files::handle_interrupts();
  int status = 0;
  try {
    status = orbtally::count(in, options);
  } catch (const orbtally::RunError& e) {
    std::fflush(stdout);
    std::fputs(e.what(), stderr);
    status = e.status();
  } catch (const std::bad_alloc&) {
    std::fputs("calloc: Cannot allocate memory\n", stderr);
    status = 1;
  }
  if (!from_stdin) std::fclose(in);
  return status;
}
