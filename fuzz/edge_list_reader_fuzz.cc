// Fuzzes the edge-list reader: whatever the input, read_edge_list either returns a graph store
// that keeps its invariants, with a summary line that accounts for every edge line, or throws
// RunError with a one-line message and status 1. Anything else (a crash, a sanitizer report,
// another exception, running out of memory or time) is a finding.
//
// The first byte chooses how the rest is given. With its low bit clear, the rest is read as it
// is (so gzip headers and damaged compressed data are fuzzed directly when it starts with the
// gzip magic bytes). With it set, the rest is text, compressed here into one gzip member, or two
// members split where the second byte says; the compressed input must read exactly as the text.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "graph_reading.h"
#include "input/edge_list_reader.h"

namespace {

// Reads `bytes` and returns what came of it: the error message, or the graph written out with
// its summary line, which must account for every edge line.
std::string read_bytes(std::string bytes) {
  if (bytes.empty()) bytes = "\n";  // an in-memory stream needs at least one byte
  char* summary = nullptr;
  std::size_t summary_size = 0;
  std::FILE* out = open_memstream(&summary, &summary_size);
  FUZZ_CHECK(out != nullptr);
  const std::string outcome = fuzz::reading(
      std::move(bytes),
      [&](std::FILE* in) {
        const orbtally::GraphStore g = orbtally::read_edge_list(in, out);
        fuzz::check_store(g, [](const std::string& name) {
          FUZZ_CHECK(!name.empty());
          for (const char c : name)
            FUZZ_CHECK(c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f');
        });
        // Names are told apart by their text: no two nodes share one.
        std::vector<std::string> names;
        for (orbtally::NodeId v = 0; v < g.num_nodes(); ++v) names.push_back(g.name(v));
        std::sort(names.begin(), names.end());
        FUZZ_CHECK(std::adjacent_find(names.begin(), names.end()) == names.end());
        std::fclose(out);
        out = nullptr;
        long long loops = -1, repeats = -1;
        FUZZ_CHECK(std::sscanf(summary, "Dropped %lld self-loops and %lld repeated edges.\n",
                               &loops, &repeats) == 2);
        FUZZ_CHECK(std::string(summary) == "Dropped " + std::to_string(loops) + " self-loops and " +
                                               std::to_string(repeats) + " repeated edges.\n");
        FUZZ_CHECK(loops + repeats + g.num_edges() == g.declared_edges());
        return fuzz::written_out(g, summary);
      },
      "Error: ");
  if (out) std::fclose(out);
  std::free(summary);
  return outcome;
}

std::string gzip(const std::string& text) {
  z_stream zs{};
  FUZZ_CHECK(deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  FUZZ_CHECK(deflate(&zs, Z_FINISH) == Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!(data[0] & 1)) {
    read_bytes(rest);
    return 0;
  }
  // A text that starts with the gzip magic bytes is itself taken as gzip data.
  if (rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0x1f &&
      static_cast<unsigned char>(rest[1]) == 0x8b)
    return 0;
  const std::string plain = read_bytes(rest);
  FUZZ_CHECK(read_bytes(gzip(rest)) == plain);
  if (data[0] & 2) {
    const std::size_t cut = rest.empty() ? 0 : (data[0] >> 2) * rest.size() / 64;
    FUZZ_CHECK(read_bytes(gzip(rest.substr(0, cut)) + gzip(rest.substr(cut))) == plain);
  }
  return 0;
}
