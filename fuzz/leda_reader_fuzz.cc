// Fuzzes the LEDA reader: whatever the input, read_leda either returns a graph store that keeps
// its invariants or throws RunError with a one-line message and status 1. Anything else (a
// crash, a sanitizer report, another exception, running out of memory or time) is a finding.
//
// An input whose first byte has its top bit set is read behind a preamble (a header, two type
// words, a negative number and blanks, all skipped) that ends 0 to 127 bytes, as the low bits of
// that byte say, before the 64 KiB mark, so that long inputs are fuzzed as well; the rest of the
// input follows the preamble, and must read exactly as it does behind the preamble without the
// blanks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "graph_reading.h"
#include "input/leda_reader.h"

namespace {

constexpr std::size_t kScannerBuffer = 1 << 16;
const std::string kPreamble = "LEDA.GRAPH\nstring\nint\n-1\n";

// Reads `text` and returns what came of it: the error message, or the graph written out.
std::string read_text(std::string text) {
  return fuzz::reading(std::move(text), [](std::FILE* in) {
    const orbtally::GraphStore g = orbtally::read_leda(in);
    fuzz::check_store(g, [](const std::string& label) {
      FUZZ_CHECK(!label.empty() && label.size() <= orbtally::kMaxLabelLength);
      FUZZ_CHECK(label.find('}') == std::string::npos);
    });
    return fuzz::written_out(g);
  });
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
