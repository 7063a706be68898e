// Fuzzes the LEDA reader: whatever the input, read_leda either returns a graph store that keeps
// its invariants or throws RunError with a one-line message and status 1. Anything else (a
// crash, a sanitizer report, another exception, running out of memory or time) is a finding.
//
// An input whose first byte has its top bit set is read behind a preamble (a header, two type
// words, a negative number and blanks, all skipped) that ends 0 to 127 bytes, as the low bits of
// that byte say, before the 64 KiB mark, so that long inputs are fuzzed as well; the rest of the
// input follows the preamble, and must read exactly as it does behind the preamble without the
// blanks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.h"
#include "fuzz_check.h"
#include "input/leda_reader.h"

namespace {

constexpr std::size_t kScannerBuffer = 1 << 16;
const std::string kPreamble = "LEDA.GRAPH\nstring\nint\n-1\n";

void check_store(const orbtally::GraphStore& g) {
  const orbtally::NodeId n = g.num_nodes();
  FUZZ_CHECK(n >= 0);
  FUZZ_CHECK(g.num_edges() <= g.declared_edges());
  std::int64_t degree_sum = 0;
  for (orbtally::NodeId v = 0; v < n; ++v) {
    const std::string& label = g.name(v);
    FUZZ_CHECK(!label.empty() && label.size() <= orbtally::kMaxLabelLength);
    FUZZ_CHECK(label.find('}') == std::string::npos);
    FUZZ_CHECK(g.adjacent(v, v));
    std::vector<orbtally::NodeId> span(g.neighbors(v).begin(), g.neighbors(v).end());
    FUZZ_CHECK(static_cast<int>(span.size()) == g.degree(v));
    degree_sum += g.degree(v);
    for (orbtally::NodeId x : span) {
      FUZZ_CHECK(x >= 0 && x < n && x != v);
      FUZZ_CHECK(g.adjacent(v, x) && g.adjacent(x, v));
    }
    std::sort(span.begin(), span.end());
    FUZZ_CHECK(std::adjacent_find(span.begin(), span.end()) == span.end());
    // Adjacency answers true for the neighbours and the node itself only (checked in full on
    // small graphs, to keep every run fast).
    if (n > 256) continue;
    for (orbtally::NodeId x = 0; x < n; ++x)
      FUZZ_CHECK(g.adjacent(v, x) == (x == v || std::binary_search(span.begin(), span.end(), x)));
  }
  FUZZ_CHECK(degree_sum == 2 * g.num_edges());
}

// Reads `text` and returns what came of it: the error message, or the graph written out
// (labels, declared edge count, neighbour spans in order), so two readings can be compared.
std::string read_text(std::string text) {
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  FUZZ_CHECK(in != nullptr);
  std::string outcome;
  try {
    const orbtally::GraphStore g = orbtally::read_leda(in);
    check_store(g);
    outcome = "graph " + std::to_string(g.declared_edges()) + "\n";
    for (orbtally::NodeId v = 0; v < g.num_nodes(); ++v) {
      outcome += g.name(v) + "\n";
      for (orbtally::NodeId x : g.neighbors(v)) outcome += " " + std::to_string(x);
      outcome += "\n";
    }
  } catch (const orbtally::RunError& e) {
    const std::string message = e.what();
    FUZZ_CHECK(e.status() == 1);
    FUZZ_CHECK(!message.empty() && message.back() == '\n');
    FUZZ_CHECK(message.find('\n') == message.size() - 1);
    outcome = "error " + message;
  }
  std::fclose(in);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  if (size == 0) return 0;  // an in-memory stream needs at least one byte
  if (!(data[0] & 0x80)) {
    read_text(std::string(bytes, size));
    return 0;
  }
  // The blanks after the preamble's negative number are skipped like any white space, so the
  // rest of the input must read the same right after the preamble and behind the blanks that
  // move it to the buffer boundary.
  const std::string body(bytes + 1, size - 1);
  std::string padded = kPreamble;
  padded.resize(kScannerBuffer - (data[0] & 0x7f), ' ');
  FUZZ_CHECK(read_text(padded + body) == read_text(kPreamble + body));
  return 0;
}
