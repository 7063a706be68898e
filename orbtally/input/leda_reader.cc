#include "input/leda_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/errors.h"
#include "input/input_bytes.h"
#include "input/text_scanner.h"
#include "parallel/parallel_ranges.h"

namespace orbtally {
namespace {

constexpr char kNodeNumberTooSmall[] = "Error: node numbers must be greater than zero.\n";
constexpr char kNodeNumberTooLarge[] =
    "Error: node numbers must not be greater than the number of nodes.\n";

using EdgeLine = std::pair<NodeId, NodeId>;

// Skips white space and the comment lines in it: lines whose first non-blank character is '#'.
void skip_space_and_comments(TextScanner& in) {
  for (;;) {
    in.skip_space();
    if (in.peek() != '#' || !in.at_line_start()) return;
    in.skip_line();
  }
}

std::vector<std::string> read_node_section(TextScanner& in) {
  // Header and the two type words: matched or skipped, never checked.
  if (in.match("LEDA.GRAPH")) in.skip_space();
  in.skip_word();
  in.skip_space();
  in.skip_word();
  in.skip_space();

  std::int64_t n = -1;
  while (n < 0) {
    skip_space_and_comments(in);
    if (!in.read_int(n)) die("Invalid input file");
    in.skip_space();
  }
  if (n > std::numeric_limits<NodeId>::max()) die("Invalid input file");
  skip_space_and_comments(in);

  // The declared count is not trusted for allocation: labels are stored as they are read.
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(
      std::min<std::int64_t>(n, static_cast<std::int64_t>(in.text().size() / 5))));
  std::string label;
  for (std::int64_t i = 0; i < n; ++i) {
    if (!in.match("|{")) die("Invalid input file");
    in.skip_space();
    if (!in.read_until('}', kMaxLabelLength, label)) die("Invalid input file");
    names.push_back(label);
    // A label cut at the length limit leaves the rest of the line for the next read to trip on.
    in.skip_space();
    if (in.match("}|")) in.skip_space();
  }
  return names;
}

// One edge line read token by token, as formatted input does: "%d %d %*d %*s", white space
// (line ends included) between the tokens.
EdgeLine read_edge_line(TextScanner& in, std::int64_t n) {
  std::int64_t source = -1;
  std::int64_t target = -1;
  std::int64_t ignored = 0;
  if (in.read_int(source) && in.read_int(target) && in.read_int(ignored)) in.skip_word();
  if (source < 1 || target < 1) throw RunError(kNodeNumberTooSmall, 1);
  if (source > n || target > n) throw RunError(kNodeNumberTooLarge, 1);
  return {static_cast<NodeId>(source - 1), static_cast<NodeId>(target - 1)};
}

inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The edge lines of one piece of the edge section that starts at a line start (or right after
// the edge count): lines of the plain form "source target index label" with blanks between the
// four tokens, node numbers from 1 to n, and blank lines. Token reading takes exactly these
// lines the same way; the piece stops before the first line of any other form, which is left
// to it.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<EdgeLine> lines;
  std::size_t stop = 0;  // where the plain lines end: `end`, or the start of the first other line
};

// A run of at most ten digits at p; returns its value, or -1 when there is none or it is longer.
inline std::int64_t plain_number(const char*& p, const char* end) {
  const char* start = p;
  std::int64_t v = 0;
  while (p < end && is_digit(*p) && p - start < 11) v = v * 10 + (*p++ - '0');
  if (p == start || p - start > 10) return -1;
  return v;
}

void read_plain_lines(std::string_view text, std::int64_t n, Piece& piece) {
  const char* const base = text.data();
  const char* p = base + piece.begin;
  const char* const end = base + piece.end;
  piece.lines.reserve((piece.end - piece.begin) / 12 + 1);
  while (p < end) {
    const char* const line = p;
    while (p < end && is_blank(*p)) ++p;
    if (p == end) break;
    if (*p == '\n') {
      ++p;
      continue;
    }
    const std::int64_t s = plain_number(p, end);
    if (s < 1 || s > n || p == end || !is_blank(*p)) return void(piece.stop = line - base);
    while (p < end && is_blank(*p)) ++p;
    const std::int64_t t = plain_number(p, end);
    if (t < 1 || t > n || p == end || !is_blank(*p)) return void(piece.stop = line - base);
    while (p < end && is_blank(*p)) ++p;
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p == end || !is_digit(*p)) return void(piece.stop = line - base);
    while (p < end && is_digit(*p)) ++p;
    if (p == end || !is_blank(*p)) return void(piece.stop = line - base);
    while (p < end && is_blank(*p)) ++p;
    if (p == end || *p == '\n') return void(piece.stop = line - base);
    while (p < end && !is_space(*p)) ++p;
    while (p < end && is_blank(*p)) ++p;
    if (p < end && *p != '\n') return void(piece.stop = line - base);
    if (p < end) ++p;
    piece.lines.emplace_back(static_cast<NodeId>(s - 1), static_cast<NodeId>(t - 1));
  }
  piece.stop = piece.end;
}

// Reads `declared` edge lines from the scanner's position on. Pieces of plain lines are read in
// parallel; from the first line of another form on, tokens are read one by one.
std::vector<EdgeLine> read_edge_section(TextScanner& in, std::int64_t declared, std::int64_t n,
                                        int threads) {
  std::vector<EdgeLine> lines;
  const std::string_view text = in.text();
  const std::size_t start = in.position();
  const std::size_t size = text.size();
  // Pieces end after a line end, so that each begins at a line start.
  constexpr std::size_t kMinPiece = std::size_t{1} << 20;
  const std::size_t pieces = std::max<std::size_t>(
      1, std::min<std::size_t>(static_cast<std::size_t>(threads) * 4, (size - start) / kMinPiece));
  std::vector<Piece> work(pieces);
  std::size_t at = start;
  for (std::size_t i = 0; i < pieces; ++i) {
    work[i].begin = at;
    std::size_t cut = start + (size - start) * (i + 1) / pieces;
    if (i + 1 < pieces && cut > at) {
      const void* nl = std::memchr(text.data() + cut, '\n', size - cut);
      cut = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : size;
    }
    at = std::max(at, cut);
    work[i].end = at;
  }
  if (pieces > 1 && declared > 0) {
    for_each_item(static_cast<std::int64_t>(pieces), threads,
                  [&](std::int64_t i) { read_plain_lines(text, n, work[i]); });
  } else {
    work.assign(1, Piece{start, size, {}, start});
    if (declared > 0) read_plain_lines(text, n, work[0]);
  }

  // The pieces in order, as long as they hold plain lines only.
  std::size_t total = 0;
  std::size_t used = 0;
  for (; used < work.size(); ++used) {
    total += work[used].lines.size();
    if (work[used].stop != work[used].end || total >= static_cast<std::size_t>(declared)) {
      ++used;
      break;
    }
  }
  lines.resize(std::min(total, static_cast<std::size_t>(declared)));
  std::vector<std::size_t> first(used + 1, 0);
  for (std::size_t i = 0; i < used; ++i) first[i + 1] = first[i] + work[i].lines.size();
  for_each_item(static_cast<std::int64_t>(used), threads, [&](std::int64_t i) {
    const std::size_t from = first[i];
    if (from >= lines.size()) return;
    const std::size_t count = std::min(work[i].lines.size(), lines.size() - from);
    std::copy_n(work[i].lines.begin(), count, lines.begin() + static_cast<std::ptrdiff_t>(from));
    std::vector<EdgeLine>().swap(work[i].lines);
  });
  if (static_cast<std::int64_t>(lines.size()) < declared) {
    in.seek(used == 0 ? start : work[used - 1].stop);
    while (static_cast<std::int64_t>(lines.size()) < declared)
      lines.push_back(read_edge_line(in, n));
  }
  return lines;
}

}  // namespace

GraphText parse_leda(std::string_view text, int threads) {
  TextScanner in(text);
  GraphText g;
  g.names = read_node_section(in);
  const std::int64_t n = static_cast<std::int64_t>(g.names.size());

  skip_space_and_comments(in);
  std::int64_t declared = 0;
  if (!in.read_int(declared)) die("Invalid edge count");
  if (declared < 0 || declared > std::numeric_limits<int>::max()) die("Invalid edge count");
  g.declared_edges = declared;
  // A comment line may stand before the first edge line; the edge count's own line is left as
  // it is (token reading goes on right after the count).
  const std::size_t after_count = in.position();
  in.skip_space();
  if (in.peek() == '#' && in.at_line_start()) {
    skip_space_and_comments(in);
  } else {
    in.seek(after_count);
  }
  g.lines = read_edge_section(in, declared, n, threads);
  return g;
}

GraphStore read_leda(std::FILE* file) {
  InputBytes bytes(file);
  GraphText g = parse_leda(bytes.text());
  bytes.release();
  return GraphStore::build(std::move(g.names), g.declared_edges, g.lines);
}

}  // namespace orbtally
