#include "input/edge_list_reader.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "input/input_bytes.h"
#include "input/text_scanner.h"
#include "parallel/parallel_ranges.h"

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
    // Blocks grow with the text: few calls for a large input, little memory for a small one.
    const std::size_t block =
        std::clamp(out.text().size(), std::size_t{1} << 16, std::size_t{1} << 24);
    zs.next_out = reinterpret_cast<Bytef*>(out.reserve_tail(block));
    zs.avail_out = static_cast<uInt>(block);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.commit_tail(block - zs.avail_out);
    if (rc == Z_STREAM_END) {
      member_ended = true;
    } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_in == 0)) {
      error =
          std::string("the gzip input is damaged (") + (zs.msg ? zs.msg : "unknown error") + ")";
      return out;
    }
  }
}

// Names that are decimal numbers as a program writes them (digits without a leading zero, or a
// single 0) are found by their value in a directly indexed table: no such name can be spelled
// two ways, and no other name equals one of them. Entries hold the node plus one (0: unseen);
// the table is taken zero-filled from the system and touched only where values occur.
class NumeralIndex {
 public:
  explicit NumeralIndex(std::size_t limit) : limit_(std::min<std::size_t>(limit, 1u << 31)) {}
  ~NumeralIndex() { std::free(slots_); }
  NumeralIndex(const NumeralIndex&) = delete;
  NumeralIndex& operator=(const NumeralIndex&) = delete;

  // The slot of `name`, or nullptr when it is not such a number below the limit.
  std::int32_t* slot(std::string_view name) {
    if (name.empty() || name.size() > 10 || (name[0] == '0' && name.size() > 1)) return nullptr;
    std::uint64_t v = 0;
    for (const char c : name) {
      if (c < '0' || c > '9') return nullptr;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v >= limit_) return nullptr;
    if (!slots_) {
      slots_ = static_cast<std::int32_t*>(std::calloc(limit_, sizeof(std::int32_t)));
      if (!slots_) {
        limit_ = 0;
        return nullptr;
      }
    }
    return slots_ + v;
  }

 private:
  std::size_t limit_;
  std::int32_t* slots_ = nullptr;
};

// Node names in order of first appearance, held one after another in one character arena and
// found through an open-addressing table of (hash, node) slots, so that looking up a name
// already seen allocates nothing and touches little memory.
class NameTable {
 public:
  explicit NameTable(std::size_t numeral_limit) : numerals_(numeral_limit) {}

  NodeId id(std::string_view name, std::int64_t line) {
    std::int32_t* numeral = numerals_.slot(name);
    if (numeral && *numeral > 0) return *numeral - 1;
    if (numeral) {
      const NodeId v = add(name, line);
      *numeral = v + 1;
      return v;
    }
    const std::uint64_t h = std::hash<std::string_view>{}(name);
    std::size_t i = h & mask_;
    for (; slots_[i].node >= 0; i = (i + 1) & mask_)
      if (slots_[i].hash == h && stored(slots_[i].node) == name) return slots_[i].node;
    const NodeId v = add(name, line);
    slots_[i] = {h, v};
    if (2 * ++hashed_ > slots_.size()) grow();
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
  NodeId add(std::string_view name, std::int64_t line) {
    if (starts_.size() - 1 == kMaxNodes)
      fail("line " + std::to_string(line) + ": more than " + std::to_string(kMaxNodes) + " nodes");
    const auto v = static_cast<NodeId>(starts_.size() - 1);
    arena_.insert(arena_.end(), name.begin(), name.end());
    starts_.push_back(arena_.size());
    return v;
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
  std::size_t hashed_ = 0;  // names in slots_
  NumeralIndex numerals_;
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

// The table of numbers as names covers values up to half the text's size (a file names a node
// in at least two bytes), at most four bytes of table per two of text.
std::size_t numeral_limit(std::size_t text_size) { return text_size / 2 + 1024; }

// One pass over the text on one thread: the reference for the parallel pass and the one that
// reports every malformed line.
GraphText parse_in_one_pass(std::string_view text) {
  NameTable names(numeral_limit(text.size()));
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

// The parallel pass. The text is cut after line ends into pieces, read on several threads.
// Every name is numbered by the position in the text of its first occurrence, as one pass
// numbers it. A name that is a number (see NumeralIndex) keeps the position of its first
// occurrence in one table shared by the pieces, lowered atomically; every other name is
// numbered within its piece, and the names are then split by hash into parts, each of which,
// walking the pieces in order, finds which piece holds the first occurrence of each of its
// names. Each piece then numbers the names it holds first, in order of position, after those
// of the pieces before it.
struct LocalName {
  std::uint64_t hash;
  std::size_t offset;  // in the text: the name's first occurrence in the piece
  std::uint32_t size;
};

constexpr std::uint32_t kLocal = 0x80000000u;  // a local name's mark in an edge end

struct TextPiece {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool failed = false;           // a malformed line, or a limit reached: left to the one pass
  std::vector<LocalName> names;  // names that are not numbers
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // numbers, or kLocal | name
  std::vector<std::uint32_t> lowered;             // numbers whose first position this piece set
  std::vector<std::vector<std::uint32_t>> parts;  // local names of each part, in local order
  std::vector<std::uint64_t> first;  // piece << 32 | local name of the first occurrence
  std::vector<NodeId> global;        // node of each local name
};

inline std::string_view name_of(std::string_view text, const LocalName& n) {
  return text.substr(n.offset, n.size);
}

// The shared table of first positions (plus one) of the names that are numbers, below `limit`.
class FirstPositions {
 public:
  explicit FirstPositions(std::size_t limit)
      : limit_(limit), slots_(static_cast<std::uint32_t*>(std::calloc(limit, 4))) {}
  ~FirstPositions() { std::free(slots_); }
  FirstPositions(const FirstPositions&) = delete;
  FirstPositions& operator=(const FirstPositions&) = delete;
  bool ok() const { return slots_ != nullptr; }

  // The value of `name` when it is a number below the limit, else -1.
  std::int64_t value(std::string_view name) const {
    if (name.empty() || name.size() > 10 || (name[0] == '0' && name.size() > 1)) return -1;
    std::uint64_t v = 0;
    for (const char c : name) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v < limit_ ? static_cast<std::int64_t>(v) : -1;
  }
  // Lowers the first position of v to `pos`; true when this call lowered it.
  bool lower(std::uint32_t v, std::uint32_t pos) {
    std::atomic_ref<std::uint32_t> slot(slots_[v]);
    std::uint32_t seen = slot.load(std::memory_order_relaxed);
    while (seen == 0 || seen > pos) {
      if (slot.compare_exchange_weak(seen, pos, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  std::uint32_t& operator[](std::uint32_t v) { return slots_[v]; }

 private:
  std::size_t limit_;
  std::uint32_t* slots_;
};

void parse_piece(std::string_view text, bool first_piece, std::size_t num_parts,
                 FirstPositions& numbers, TextPiece& piece) {
  struct Slot {
    std::uint64_t hash;
    std::int32_t local;  // -1: empty
  };
  std::vector<Slot> slots(64, Slot{0, -1});
  std::size_t mask = 63;
  auto id = [&](std::string_view name) -> std::uint32_t {
    const auto at = static_cast<std::size_t>(name.data() - text.data());
    const std::int64_t v = numbers.value(name);
    if (v >= 0) {
      if (numbers.lower(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(at + 1)))
        piece.lowered.push_back(static_cast<std::uint32_t>(v));
      return static_cast<std::uint32_t>(v);
    }
    const std::uint64_t h = std::hash<std::string_view>{}(name);
    std::size_t i = h & mask;
    for (; slots[i].local >= 0; i = (i + 1) & mask) {
      if (slots[i].hash == h && name_of(text, piece.names[slots[i].local]) == name)
        return kLocal | static_cast<std::uint32_t>(slots[i].local);
    }
    const auto local = static_cast<std::int32_t>(piece.names.size());
    piece.names.push_back({h, at, static_cast<std::uint32_t>(name.size())});
    slots[i] = {h, local};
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
    return kLocal | static_cast<std::uint32_t>(local);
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
    const std::uint32_t s = id(source);
    piece.lines.emplace_back(s, id(target));
  }
  piece.parts.assign(num_parts, {});
  for (std::size_t v = 0; v < piece.names.size(); ++v)
    piece.parts[(piece.names[v].hash >> 40) % num_parts].push_back(static_cast<std::uint32_t>(v));
}

// The first occurrence of every local name of part p, over the pieces in order.
void find_first_occurrences(std::string_view text, std::vector<TextPiece>& pieces, std::size_t p) {
  struct Slot {
    std::uint64_t hash;
    std::uint64_t first;  // piece << 32 | local name; ~0: empty
  };
  constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::vector<Slot> slots(64, Slot{0, kEmpty});
  std::size_t mask = 63;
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
  if (text.size() >= UINT32_MAX) return std::nullopt;
  FirstPositions numbers(numeral_limit(text.size()));
  if (!numbers.ok()) return std::nullopt;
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
                [&](std::int64_t i) { parse_piece(text, i == 0, num_parts, numbers, pieces[i]); });
  std::size_t total_lines = 0;
  for (const TextPiece& piece : pieces) {
    if (piece.failed) return std::nullopt;
    total_lines += piece.lines.size();
  }
  if (total_lines > kMaxEdgeLines) return std::nullopt;

  for (TextPiece& piece : pieces) piece.first.resize(piece.names.size());
  for_each_item(static_cast<std::int64_t>(num_parts), threads,
                [&](std::int64_t p) { find_first_occurrences(text, pieces, p); });

  // The names each piece holds first, in order of position: (position, number or kLocal | name).
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> held(count);
  for_each_item(static_cast<std::int64_t>(count), threads, [&](std::int64_t c) {
    TextPiece& piece = pieces[c];
    auto& mine = held[c];
    for (const std::uint32_t v : piece.lowered) {
      const std::uint32_t pos = numbers[v] - 1;
      if (pos >= piece.begin && pos < piece.end) mine.emplace_back(pos, v);
    }
    std::vector<std::uint32_t>().swap(piece.lowered);
    for (std::size_t v = 0; v < piece.names.size(); ++v) {
      if (piece.first[v] == ((std::uint64_t(c) << 32) | v))
        mine.emplace_back(static_cast<std::uint32_t>(piece.names[v].offset),
                          kLocal | static_cast<std::uint32_t>(v));
    }
    std::sort(mine.begin(), mine.end());
  });
  std::vector<std::size_t> base(count + 1, 0);
  for (std::size_t c = 0; c < count; ++c) base[c + 1] = base[c] + held[c].size();
  if (base[count] > kMaxNodes) return std::nullopt;

  // Every position read above; the shared table now takes each number's node (plus one).
  GraphText g;
  g.names.resize(base[count]);
  for_each_item(static_cast<std::int64_t>(count), threads, [&](std::int64_t c) {
    TextPiece& piece = pieces[c];
    piece.global.resize(piece.names.size());
    auto node = static_cast<NodeId>(base[c]);
    for (const auto& [pos, name] : held[c]) {
      if (name & kLocal) {
        const LocalName& local = piece.names[name & ~kLocal];
        g.names[node].assign(name_of(text, local));
        piece.global[name & ~kLocal] = node;
      } else {
        std::size_t end = pos;
        while (end < text.size() && is_digit(text[end])) ++end;
        g.names[node].assign(text.substr(pos, end - pos));
        numbers[name] = static_cast<std::uint32_t>(node) + 1;
      }
      ++node;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(held[c]);
  });
  for_each_item(static_cast<std::int64_t>(count), threads, [&](std::int64_t c) {
    TextPiece& piece = pieces[c];
    for (std::size_t v = 0; v < piece.first.size(); ++v) {
      const std::uint64_t f = piece.first[v];
      if (f != ((std::uint64_t(c) << 32) | v))
        piece.global[v] = pieces[f >> 32].global[f & 0xffffffffu];
    }
  });
  std::vector<std::size_t> line_base(count + 1, 0);
  for (std::size_t c = 0; c < count; ++c) line_base[c + 1] = line_base[c] + pieces[c].lines.size();
  g.lines.resize(line_base[count]);
  for_each_item(static_cast<std::int64_t>(count), threads, [&](std::int64_t c) {
    TextPiece& piece = pieces[c];
    auto node = [&](std::uint32_t end) -> NodeId {
      return end & kLocal ? piece.global[end & ~kLocal] : static_cast<NodeId>(numbers[end] - 1);
    };
    EdgeLine* out = g.lines.data() + line_base[c];
    for (const auto& [s, t] : piece.lines) *out++ = {node(s), node(t)};
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(piece.lines);
  });
  g.declared_edges = static_cast<std::int64_t>(g.lines.size());
  return g;
}

// Plain edge lists whose names are all decimal numbers as a program writes them (digits without
// a leading zero, or a single 0) take a faster road: every piece of the text is parsed into pairs
// of values on its own thread, and the values are then numbered in order of first appearance
// through tables indexed directly by value. Such a name has exactly one spelling, so its label is
// the decimal text of its value. Anything else (another name, a line with one name, values too
// large or too sparse for the tables) leaves the text to the general reading, which also gives
// every message.
using ValuePair = std::pair<std::uint32_t, std::uint32_t>;

// The value of the numeral at `p`, which moves past it; false when the name there is not such a
// numeral or its value does not fit below 2^32 - 1.
inline bool read_numeral(const char*& p, const char* end, std::uint32_t& value) {
  const char* q = p;
  std::uint64_t v = static_cast<unsigned char>(*q) - static_cast<unsigned>('0');
  if (v > 9) return false;
  ++q;
  if (v != 0) {
    const char* const last = q + std::min<std::ptrdiff_t>(end - q, 9);
    for (; q < last; ++q) {
      const unsigned d = static_cast<unsigned char>(*q) - static_cast<unsigned>('0');
      if (d > 9) break;
      v = v * 10 + d;
    }
  }
  if (q < end && !is_blank(*q) && *q != '\n') return false;
  if (v >= std::numeric_limits<std::uint32_t>::max()) return false;
  value = static_cast<std::uint32_t>(v);
  p = q;
  return true;
}

// The value pairs of the edge lines in text[begin, end), which starts at a line start and ends
// after a line end (or at the end of the text), appended to `pairs` (values as 32-bit patterns).
// Every value is below `limit`; meet(value) is called for every end in order. False when the
// piece is not for the fast road.
template <typename Pair, typename Meet>
bool parse_numeral_piece(std::string_view text, std::size_t begin, std::size_t end,
                         std::size_t limit, std::vector<Pair>& pairs, std::uint32_t& largest,
                         Meet meet) {
  using End = typename Pair::first_type;
  const char* p = text.data() + begin;
  const char* const stop = text.data() + end;
  std::uint32_t top = 0;
  pairs.reserve((end - begin) / 8 + 16);
  while (p < stop) {
    while (p < stop && is_blank(*p)) ++p;
    if (p == stop) break;
    if (*p == '\n') {
      ++p;
      continue;
    }
    if (*p == '#' || *p == '%') {
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
      p = nl ? static_cast<const char*>(nl) + 1 : stop;
      continue;
    }
    std::uint32_t a, b;
    if (!read_numeral(p, stop, a) || a >= limit) return false;
    while (p < stop && is_blank(*p)) ++p;
    if (p == stop || *p == '\n') return false;
    if (!read_numeral(p, stop, b) || b >= limit) return false;
    meet(a);
    meet(b);
    if (p < stop && *p != '\n') {
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
      p = nl ? static_cast<const char*>(nl) + 1 : stop;
    } else if (p < stop) {
      ++p;
    }
    pairs.emplace_back(static_cast<End>(a), static_cast<End>(b));
    top = std::max(top, std::max(a, b));
  }
  largest = top;
  return true;
}

// A zero-filled array of 32-bit entries taken from the system, touched only where values occur.
class ZeroedTable {
 public:
  explicit ZeroedTable(std::size_t size)
      : slots_(static_cast<std::uint32_t*>(std::calloc(size, sizeof(std::uint32_t)))) {}
  ~ZeroedTable() { std::free(slots_); }
  ZeroedTable(const ZeroedTable&) = delete;
  ZeroedTable& operator=(const ZeroedTable&) = delete;
  bool ok() const { return slots_ != nullptr; }
  std::uint32_t& operator[](std::size_t v) { return slots_[v]; }

 private:
  std::uint32_t* slots_;
};

void set_numeral_name(std::string& name, std::uint32_t value) {
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  name.assign(digits, end);
}

// Runs phase(worker, step) on `workers` threads for every step of [0, steps) in turn, and
// between(step) on one of them once every worker has finished that step and before any starts
// the next.
template <typename Phase, typename Between>
void run_in_steps(int workers, int steps, Phase phase, Between between) {
  if (workers <= 1) {
    for (int step = 0; step < steps; ++step) {
      phase(0, step);
      between(step);
    }
    return;
  }
  int done = 0;
  auto completion = [&]() noexcept { between(done++); };
  std::barrier sync(workers, completion);
  auto run = [&](int worker) {
    for (int step = 0; step < steps; ++step) {
      phase(worker, step);
      sync.arrive_and_wait();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  for (int i = 1; i < workers; ++i) pool.emplace_back(run, i);
  run(0);
  for (std::thread& t : pool) t.join();
}

std::optional<GraphText> parse_numeral_edge_list(std::string_view text, int threads,
                                                 std::size_t min_piece) {
  std::size_t begin_all = 0;
  if (text.starts_with(kUtf8Bom)) begin_all = kUtf8Bom.size();
  const std::size_t workers = static_cast<std::size_t>(std::clamp<std::size_t>(
      std::min<std::size_t>(kThreadsEnabled ? static_cast<std::size_t>(std::max(threads, 1)) : 1,
                            text.size() / std::max<std::size_t>(min_piece, 1)),
      1, 1024));
  const std::size_t limit = numeral_limit(text.size());
  std::vector<std::size_t> cut(workers + 1, begin_all);
  cut[workers] = text.size();
  for (std::size_t i = 1; i < workers; ++i) {
    std::size_t at = std::max(cut[i - 1], text.size() * i / workers);
    if (at < text.size()) {
      const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
      at = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1
              : text.size();
    }
    cut[i] = at;
  }

  std::vector<std::vector<ValuePair>> pairs(workers);
  std::vector<std::uint32_t> largest(workers, 0);
  if (workers == 1) {
    // One worker: the values are parsed into the edge lines themselves, and every end, in
    // order, is numbered when first met.
    GraphText g;
    std::uint32_t top = 0;
    if (!parse_numeral_piece(text, cut[0], cut[1], limit, g.lines, top, [](std::uint32_t) {}))
      return std::nullopt;
    if (g.lines.size() > kMaxEdgeLines) return std::nullopt;
    ZeroedTable node(g.lines.empty() ? 1 : std::size_t{top} + 1);
    if (!node.ok()) return std::nullopt;
    std::vector<std::uint32_t> order;
    std::uint32_t next = 0;
    auto number = [&](NodeId& end) {
      const auto v = static_cast<std::uint32_t>(end);
      std::uint32_t& slot = node[v];
      if (slot == 0) {
        slot = ++next;
        order.push_back(v);
      }
      end = static_cast<NodeId>(slot - 1);
    };
    for (EdgeLine& line : g.lines) {
      number(line.first);
      number(line.second);
    }
    if (order.size() > kMaxNodes) return std::nullopt;
    g.names.resize(order.size());
    for (std::size_t v = 0; v < order.size(); ++v) set_numeral_name(g.names[v], order[v]);
    g.declared_edges = static_cast<std::int64_t>(g.lines.size());
    return g;
  }

  // Several workers. Steps: 0 each parses its piece, marking the values it meets in a bitmap of
  // its own and listing those it meets first within the piece; 1 turns the bitmaps, a range of
  // words each, into the values met in the pieces before; 2 keeps the values of its list that
  // no piece before meets: the nodes whose first appearance it holds; 3 numbers those after the
  // nodes of the pieces before it; 4 writes its edge lines as nodes. The totals, the checks and
  // the table of nodes are made between the steps.
  using Word = std::uint64_t;
  const std::size_t words = limit / 64 + 1;
  std::vector<Word*> seen(workers, nullptr);
  struct FreeWords {
    std::vector<Word*>& seen;
    ~FreeWords() {
      for (Word* w : seen) std::free(w);
    }
  } free_words{seen};
  for (Word*& w : seen) {
    w = static_cast<Word*>(std::calloc(words, sizeof(Word)));
    if (!w) return std::nullopt;
  }
  std::vector<std::vector<std::uint32_t>> met_first(workers);
  std::vector<std::size_t> line_base(workers + 1, 0);
  std::vector<std::size_t> node_base(workers + 1, 0);
  std::size_t used_words = 0;
  std::unique_ptr<ZeroedTable> node;
  std::atomic<bool> give_up{false};
  GraphText g;
  auto between = [&](int step) {
    if (give_up.load(std::memory_order_relaxed)) return;
    try {
      if (step == 0) {
        std::uint32_t top = 0;
        for (std::size_t i = 0; i < workers; ++i) {
          line_base[i + 1] = line_base[i] + pairs[i].size();
          top = std::max(top, largest[i]);
        }
        if (line_base[workers] > kMaxEdgeLines) {
          give_up = true;
          return;
        }
        used_words = std::size_t{top} / 64 + 1;
        node = std::make_unique<ZeroedTable>(std::size_t{top} + 1);
        if (!node->ok()) give_up = true;
        g.lines.resize(line_base[workers]);
      } else if (step == 2) {
        for (std::size_t i = 0; i < workers; ++i)
          node_base[i + 1] = node_base[i] + met_first[i].size();
        if (node_base[workers] > kMaxNodes) give_up = true;
        g.names.resize(node_base[workers]);
      }
    } catch (const std::bad_alloc&) {
      give_up = true;
    }
  };
  auto work = [&](int w, int step) {
    const auto c = static_cast<std::size_t>(w);
    if (give_up.load(std::memory_order_relaxed)) return;
    if (step == 0) {
      // The vectors grow on this worker's own stack, apart from the other workers' ones: their
      // ends side by side in one array would share cache lines.
      Word* const mine = seen[c];
      std::vector<std::uint32_t> firsts;
      std::vector<ValuePair> lines;
      std::uint32_t top = 0;
      auto meet = [&](std::uint32_t v) {
        Word& word = mine[v / 64];
        const Word bit = Word{1} << (v % 64);
        if (!(word & bit)) {
          word |= bit;
          firsts.push_back(v);
        }
      };
      try {
        if (!parse_numeral_piece(text, cut[c], cut[c + 1], limit, lines, top, meet)) give_up = true;
        pairs[c] = std::move(lines);
        met_first[c] = std::move(firsts);
        largest[c] = top;
      } catch (const std::bad_alloc&) {
        give_up = true;
      }
    } else if (step == 1) {
      const std::size_t from = used_words * c / workers;
      const std::size_t to = used_words * (c + 1) / workers;
      for (std::size_t i = from; i < to; ++i) {
        Word before = 0;
        for (std::size_t k = 0; k < workers; ++k) {
          const Word here = seen[k][i];
          seen[k][i] = before;
          before |= here;
        }
      }
    } else if (step == 2) {
      const Word* const before = seen[c];
      std::vector<std::uint32_t>& firsts = met_first[c];
      std::size_t kept = 0;
      for (const std::uint32_t v : firsts) {
        if (!(before[v / 64] >> (v % 64) & 1)) firsts[kept++] = v;
      }
      firsts.resize(kept);
    } else if (step == 3) {
      std::size_t next = node_base[c];
      for (const std::uint32_t v : met_first[c]) {
        (*node)[v] = static_cast<std::uint32_t>(next) + 1;
        set_numeral_name(g.names[next], v);
        ++next;
      }
    } else {
      EdgeLine* out = g.lines.data() + line_base[c];
      for (const auto& [a, b] : pairs[c])
        *out++ = {static_cast<NodeId>((*node)[a] - 1), static_cast<NodeId>((*node)[b] - 1)};
      std::vector<ValuePair>().swap(pairs[c]);
    }
  };
  run_in_steps(static_cast<int>(workers), 5, work, between);
  if (give_up.load()) return std::nullopt;
  g.declared_edges = static_cast<std::int64_t>(g.lines.size());
  return g;
}

GraphText parse_text(std::string_view text, int threads, std::size_t min_piece) {
  if (std::optional<GraphText> g = parse_numeral_edge_list(text, threads, min_piece))
    return std::move(*g);
  if (threads > 1 && text.size() >= kMinParallelText) {
    if (std::optional<GraphText> g = parse_in_pieces(text, threads)) return std::move(*g);
  }
  return parse_in_one_pass(text);
}

}  // namespace

GraphText parse_edge_list(std::FILE* in, int threads, std::size_t min_text_per_worker) {
  InputBytes bytes(in);
  const std::string_view raw = bytes.text();
  if (raw.size() < 2 || static_cast<unsigned char>(raw[0]) != 0x1f ||
      static_cast<unsigned char>(raw[1]) != 0x8b)
    return parse_text(raw, threads, min_text_per_worker);
  std::optional<std::string> error;
  InputBytes text = inflate_all(raw, error);
  bytes.release();
  if (!error) return parse_text(text.text(), threads, min_text_per_worker);
  // The lines complete before the damage are read first: a malformed one among them is reported
  // before the damage.
  std::string_view good = text.text();
  good = good.substr(0, good.rfind('\n') == std::string_view::npos ? 0 : good.rfind('\n') + 1);
  parse_text(good, threads, min_text_per_worker);
  fail(*error);
}

void read_name_pairs(
    std::FILE* in, const std::string& what,
    const std::function<void(std::int64_t, std::string_view, std::string_view)>& pair) {
  InputBytes bytes(in);
  std::optional<std::string> error;
  InputBytes inflated;
  std::string_view text = bytes.text();
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1f &&
      static_cast<unsigned char>(text[1]) == 0x8b) {
    inflated = inflate_all(text, error);
    text = inflated.text();
    // Only the lines complete before damaged data are read.
    if (error)
      text = text.substr(0, text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1);
  }
  std::size_t pos = 0;
  for (std::int64_t number = 1; pos < text.size(); ++number) {
    std::string_view line = next_line(text, pos);
    if (number == 1 && line.starts_with(kUtf8Bom)) line.remove_prefix(kUtf8Bom.size());
    std::size_t i = 0;
    const std::string_view first = next_word(line, i);
    if (first.empty() || first[0] == '#' || first[0] == '%') continue;
    const std::string_view second = next_word(line, i);
    if (second.empty())
      fail(what + " line " + std::to_string(number) + ": expected two node names");
    pair(number, first, second);
  }
  if (error) fail(what + ": " + *error);
}

void write_drop_summary(std::FILE* out, const BuildStats& dropped) {
  std::fprintf(out, "Dropped %lld self-loops and %lld repeated edges.\n",
               static_cast<long long>(dropped.self_loops),
               static_cast<long long>(dropped.repeated_edges));
}

GraphStore read_edge_list(std::FILE* in, std::FILE* summary) {
  GraphText text = parse_edge_list(in);
  BuildStats dropped;
  GraphStore g =
      GraphStore::build(std::move(text.names), text.declared_edges, text.lines, &dropped);
  if (summary) write_drop_summary(summary, dropped);
  return g;
}

}  // namespace orbtally
