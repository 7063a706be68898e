#include "edge_list_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "input_bytes.h"
#include "parallel_ranges.h"

namespace orbtally {
namespace {

constexpr std::size_t kMaxEdgeLines = std::numeric_limits<int>::max();
constexpr std::size_t kMaxNodes = std::numeric_limits<NodeId>::max();
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Below this many bytes of text, one pass on one thread.
constexpr std::size_t kMinParallelText = std::size_t{1} << 20;

using EdgeLine = std::pair<NodeId, NodeId>;

[[noreturn]] void fail(const std::string& text) { throw RunError("Error: " + text + "\n", 1); }

// The text of a gzip input: its members inflated one after another, as gzip itself does. On
// damaged or truncated data `error` holds the message and the text is what came before it.
InputBytes inflate_all(std::string_view raw, std::optional<std::string>& error) {
  InputBytes out;
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) fail("cannot start gzip decompression");
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  const auto* next = reinterpret_cast<const Bytef*>(raw.data());
  std::size_t left = raw.size();
  bool member_ended = false;
  for (;;) {
    if (zs.avail_in == 0) {
      if (left == 0) {
        if (!member_ended) error = "the gzip input is truncated";
        return out;
      }
      const std::size_t take = std::min<std::size_t>(left, std::size_t{1} << 30);
      zs.next_in = const_cast<Bytef*>(next);
      zs.avail_in = static_cast<uInt>(take);
      next += take;
      left -= take;
    }
    if (member_ended) {
      inflateReset(&zs);
      member_ended = false;
    }
    constexpr std::size_t kBlock = std::size_t{1} << 22;
    zs.next_out = reinterpret_cast<Bytef*>(out.reserve_tail(kBlock));
    zs.avail_out = static_cast<uInt>(kBlock);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.commit_tail(kBlock - zs.avail_out);
    if (rc == Z_STREAM_END) {
      member_ended = true;
    } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_in == 0)) {
      error = std::string("the gzip input is damaged (") + (zs.msg ? zs.msg : "unknown error") + ")";
      return out;
    }
  }
}

// Node names in order of first appearance, held one after another in one character arena and
// found through an open-addressing table of (hash, node) slots, so that looking up a name
// already seen allocates nothing and touches little memory.
class NameTable {
 public:
  NodeId id(std::string_view name, std::int64_t line) {
    const std::uint64_t h = std::hash<std::string_view>{}(name);
    std::size_t i = h & mask_;
    for (; slots_[i].node >= 0; i = (i + 1) & mask_)
      if (slots_[i].hash == h && stored(slots_[i].node) == name) return slots_[i].node;
    if (starts_.size() - 1 == kMaxNodes)
      fail("line " + std::to_string(line) + ": more than " + std::to_string(kMaxNodes) + " nodes");
    const auto v = static_cast<NodeId>(starts_.size() - 1);
    arena_.insert(arena_.end(), name.begin(), name.end());
    starts_.push_back(arena_.size());
    slots_[i] = {h, v};
    if (2 * starts_.size() > slots_.size()) grow();
    return v;
  }

  std::vector<std::string> take() {
    slots_ = {};
    std::vector<std::string> names;
    names.reserve(starts_.size() - 1);
    for (std::size_t v = 0; v + 1 < starts_.size(); ++v)
      names.emplace_back(stored(static_cast<NodeId>(v)));
    arena_ = {};
    starts_ = {};
    return names;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    NodeId node = -1;  // -1: empty
  };

  std::string_view stored(NodeId v) const {
    return {arena_.data() + starts_[v], starts_[v + 1] - starts_[v]};
  }
  void grow() {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.node < 0) continue;
      std::size_t i = s.hash & mask_;
      while (slots_[i].node >= 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<char> arena_;
  std::vector<std::size_t> starts_{0};  // name v is arena_[starts_[v] .. starts_[v + 1])
  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::size_t mask_ = 1023;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The blank-free word of `line` that starts at or after position `i`, which moves past it;
// empty when only blanks remain.
std::string_view next_word(std::string_view line, std::size_t& i) {
  while (i < line.size() && is_blank(line[i])) ++i;
  const std::size_t begin = i;
  while (i < line.size() && !is_blank(line[i])) ++i;
  return line.substr(begin, i - begin);
}

// The line of `text` that starts at `pos` (without its "\n"); `pos` moves past it.
std::string_view next_line(std::string_view text, std::size_t& pos) {
  const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
  const std::size_t end =
      nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
  const std::string_view line = text.substr(pos, end - pos);
  pos = nl ? end + 1 : end;
  return line;
}

// The names of an edge line, or nothing for a comment or blank line. Throws for a line with one
// name.
inline bool edge_names(std::string_view line, std::string_view& source, std::string_view& target,
                       std::int64_t number) {
  std::size_t i = 0;
  source = next_word(line, i);
  if (source.empty() || source[0] == '#' || source[0] == '%') return false;
  target = next_word(line, i);
  if (target.empty()) fail("line " + std::to_string(number) + ": expected two node names");
  return true;
}

// One pass over the text on one thread: the reference for the parallel pass and the one that
// reports every malformed line.
GraphText parse_in_one_pass(std::string_view text) {
  NameTable names;
  GraphText g;
  std::size_t pos = 0;
  for (std::int64_t number = 1; pos < text.size(); ++number) {
    std::string_view line = next_line(text, pos);
    if (number == 1 && line.starts_with(kUtf8Bom)) line.remove_prefix(kUtf8Bom.size());
    std::string_view source, target;
    if (!edge_names(line, source, target, number)) continue;
    if (g.lines.size() == kMaxEdgeLines)
      fail("line " + std::to_string(number) + ": more than " + std::to_string(kMaxEdgeLines) +
           " edge lines");
    const NodeId s = names.id(source, number);
    g.lines.emplace_back(s, names.id(target, number));
  }
  g.names = names.take();
  g.declared_edges = static_cast<std::int64_t>(g.lines.size());
  return g;
}

// The parallel pass. The text is cut after line ends into pieces; each piece numbers its names
// in order of first appearance within the piece. The names are then split by hash into parts,
// and each part, walking the pieces in order, finds which occurrence of each of its names is
// the first in the whole text. Numbering those first occurrences piece by piece, each piece in
// its own order, numbers every name in order of first appearance, as one pass does.
struct LocalName {
  std::uint64_t hash;
  std::size_t offset;  // in the text
  std::uint32_t size;
};

struct TextPiece {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool failed = false;  // a malformed line, or a limit reached: left to the one pass
  std::vector<LocalName> names;
  std::vector<EdgeLine> lines;                    // by local name
  std::vector<std::vector<std::uint32_t>> parts;  // local names of each part, in local order
  std::vector<std::uint64_t> first;               // piece << 32 | local name of the first occurrence
  std::vector<NodeId> global;                     // node of each local name
};

inline std::string_view name_of(std::string_view text, const LocalName& n) {
  return text.substr(n.offset, n.size);
}

void parse_piece(std::string_view text, bool first_piece, std::size_t num_parts, TextPiece& piece) {
  struct Slot {
    std::uint64_t hash;
    std::int32_t local;  // -1: empty
  };
  std::vector<Slot> slots(1024, Slot{0, -1});
  std::size_t mask = 1023;
  auto id = [&](std::string_view name) -> std::int32_t {
    const std::uint64_t h = std::hash<std::string_view>{}(name);
    std::size_t i = h & mask;
    for (; slots[i].local >= 0; i = (i + 1) & mask) {
      if (slots[i].hash == h && name_of(text, piece.names[slots[i].local]) == name)
        return slots[i].local;
    }
    const auto v = static_cast<std::int32_t>(piece.names.size());
    piece.names.push_back({h, static_cast<std::size_t>(name.data() - text.data()),
                           static_cast<std::uint32_t>(name.size())});
    slots[i] = {h, v};
    if (2 * piece.names.size() > slots.size()) {
      std::vector<Slot> old(2 * slots.size(), Slot{0, -1});
      old.swap(slots);
      mask = slots.size() - 1;
      for (const Slot& s : old) {
        if (s.local < 0) continue;
        std::size_t j = s.hash & mask;
        while (slots[j].local >= 0) j = (j + 1) & mask;
        slots[j] = s;
      }
    }
    return v;
  };
  const std::string_view body = text.substr(0, piece.end);
  std::size_t pos = piece.begin;
  piece.lines.reserve((piece.end - piece.begin) / 8 + 1);
  for (bool first_line = first_piece; pos < piece.end; first_line = false) {
    std::string_view line = next_line(body, pos);
    if (first_line && line.starts_with(kUtf8Bom)) line.remove_prefix(kUtf8Bom.size());
    std::size_t i = 0;
    const std::string_view source = next_word(line, i);
    if (source.empty() || source[0] == '#' || source[0] == '%') continue;
    const std::string_view target = next_word(line, i);
    if (target.empty() || source.size() > UINT32_MAX || target.size() > UINT32_MAX ||
        piece.names.size() + 2 > kMaxNodes) {
      piece.failed = true;
      return;
    }
    const std::int32_t s = id(source);
    piece.lines.emplace_back(s, id(target));
  }
  piece.parts.assign(num_parts, {});
  for (std::size_t v = 0; v < piece.names.size(); ++v)
    piece.parts[(piece.names[v].hash >> 40) % num_parts].push_back(static_cast<std::uint32_t>(v));
}

// The first occurrence of every name of part p, over the pieces in order.
void find_first_occurrences(std::string_view text, std::vector<TextPiece>& pieces, std::size_t p) {
  struct Slot {
    std::uint64_t hash;
    std::uint64_t first;  // piece << 32 | local name; ~0: empty
  };
  constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::vector<Slot> slots(1024, Slot{0, kEmpty});
  std::size_t mask = 1023;
  std::size_t used = 0;
  for (std::size_t c = 0; c < pieces.size(); ++c) {
    TextPiece& piece = pieces[c];
    for (const std::uint32_t v : piece.parts[p]) {
      const LocalName& name = piece.names[v];
      const std::string_view text_of = name_of(text, name);
      std::size_t i = name.hash & mask;
      for (; slots[i].first != kEmpty; i = (i + 1) & mask) {
        if (slots[i].hash != name.hash) continue;
        const TextPiece& owner = pieces[slots[i].first >> 32];
        if (name_of(text, owner.names[slots[i].first & 0xffffffffu]) == text_of) break;
      }
      if (slots[i].first != kEmpty) {
        piece.first[v] = slots[i].first;
        continue;
      }
      const std::uint64_t self = (std::uint64_t{c} << 32) | v;
      piece.first[v] = self;
      slots[i] = {name.hash, self};
      if (2 * ++used > slots.size()) {
        std::vector<Slot> old(2 * slots.size(), Slot{0, kEmpty});
        old.swap(slots);
        mask = slots.size() - 1;
        for (const Slot& s : old) {
          if (s.first == kEmpty) continue;
          std::size_t j = s.hash & mask;
          while (slots[j].first != kEmpty) j = (j + 1) & mask;
          slots[j] = s;
        }
      }
    }
    std::vector<std::uint32_t>().swap(piece.parts[p]);
  }
}

std::optional<GraphText> parse_in_pieces(std::string_view text, int threads) {
  const std::size_t count = static_cast<std::size_t>(threads);
  std::vector<TextPiece> pieces(count);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    pieces[i].begin = at;
    std::size_t cut = text.size() * (i + 1) / count;
    if (i + 1 < count && cut > at) {
      const void* nl = std::memchr(text.data() + cut, '\n', text.size() - cut);
      cut = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1
               : text.size();
    }
    at = std::max(at, cut);
    pieces[i].end = at;
  }
  const std::size_t num_parts = count;
  for_each_item(static_cast<std::int64_t>(count), threads,
                [&](std::int64_t i) { parse_piece(text, i == 0, num_parts, pieces[i]); });
  std::size_t total_lines = 0;
  for (const TextPiece& piece : pieces) {
    if (piece.failed) return std::nullopt;
    total_lines += piece.lines.size();
  }
  if (total_lines > kMaxEdgeLines) return std::nullopt;

  for (TextPiece& piece : pieces) piece.first.resize(piece.names.size());
  for_each_item(static_cast<std::int64_t>(num_parts), threads,
                [&](std::int64_t p) { find_first_occurrences(text, pieces, p); });

  // Nodes in order of first appearance: piece by piece, each in its own order.
  std::vector<std::size_t> base(count + 1, 0);
  for_each_item(static_cast<std::int64_t>(count), threads, [&](std::int64_t c) {
    const TextPiece& piece = pieces[c];
    std::size_t fresh = 0;
    for (std::size_t v = 0; v < piece.first.size(); ++v)
      fresh += piece.first[v] == ((std::uint64_t(c) << 32) | v);
    base[c + 1] = fresh;
  });
  for (std::size_t c = 0; c < count; ++c) base[c + 1] += base[c];
  if (base[count] > kMaxNodes) return std::nullopt;

  GraphText g;
  g.names.resize(base[count]);
  for_each_item(static_cast<std::int64_t>(count), threads, [&](std::int64_t c) {
    TextPiece& piece = pieces[c];
    piece.global.resize(piece.names.size());
    auto next = static_cast<NodeId>(base[c]);
    for (std::size_t v = 0; v < piece.first.size(); ++v) {
      if (piece.first[v] != ((std::uint64_t(c) << 32) | v)) continue;
      g.names[next].assign(name_of(text, piece.names[v]));
      piece.global[v] = next++;
    }
  });
  std::vector<std::size_t> line_base(count + 1, 0);
  for (std::size_t c = 0; c < count; ++c) line_base[c + 1] = line_base[c] + pieces[c].lines.size();
  g.lines.resize(line_base[count]);
  for_each_item(static_cast<std::int64_t>(count), threads, [&](std::int64_t c) {
    TextPiece& piece = pieces[c];
    for (std::size_t v = 0; v < piece.first.size(); ++v) {
      const std::uint64_t f = piece.first[v];
      if (f != ((std::uint64_t(c) << 32) | v))
        piece.global[v] = pieces[f >> 32].global[f & 0xffffffffu];
    }
  });
  for_each_item(static_cast<std::int64_t>(count), threads, [&](std::int64_t c) {
    const TextPiece& piece = pieces[c];
    EdgeLine* out = g.lines.data() + line_base[c];
    for (const auto& [s, t] : piece.lines) *out++ = {piece.global[s], piece.global[t]};
  });
  g.declared_edges = static_cast<std::int64_t>(g.lines.size());
  return g;
}

GraphText parse_text(std::string_view text, int threads) {
  if (threads > 1 && text.size() >= kMinParallelText) {
    if (std::optional<GraphText> g = parse_in_pieces(text, threads)) return std::move(*g);
  }
  return parse_in_one_pass(text);
}

}  // namespace

GraphText parse_edge_list(std::FILE* in, int threads) {
  InputBytes bytes(in);
  const std::string_view raw = bytes.text();
  if (raw.size() < 2 || static_cast<unsigned char>(raw[0]) != 0x1f ||
      static_cast<unsigned char>(raw[1]) != 0x8b)
    return parse_text(raw, threads);
  std::optional<std::string> error;
  InputBytes text = inflate_all(raw, error);
  bytes.release();
  if (!error) return parse_text(text.text(), threads);
  // The lines complete before the damage are read first: a malformed one among them is reported
  // before the damage.
  std::string_view good = text.text();
  good = good.substr(0, good.rfind('\n') == std::string_view::npos ? 0 : good.rfind('\n') + 1);
  parse_text(good, threads);
  fail(*error);
}

void write_drop_summary(std::FILE* out, const BuildStats& dropped) {
  std::fprintf(out, "Dropped %lld self-loops and %lld repeated edges.\n",
               static_cast<long long>(dropped.self_loops),
               static_cast<long long>(dropped.repeated_edges));
}

GraphStore read_edge_list(std::FILE* in, std::FILE* summary) {
  GraphText text = parse_edge_list(in);
  BuildStats dropped;
  GraphStore g = GraphStore::build(std::move(text.names), text.declared_edges, text.lines, &dropped);
  if (summary) write_drop_summary(summary, dropped);
  return g;
}

}  // namespace orbtally
