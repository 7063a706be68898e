#include "edge_list_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"

namespace orbtally {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 18;
constexpr std::size_t kMaxEdgeLines = std::numeric_limits<int>::max();
constexpr std::size_t kMaxNodes = std::numeric_limits<NodeId>::max();
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

[[noreturn]] void fail(const std::string& text) { throw RunError("Error: " + text + "\n", 1); }

// The bytes of the input, inflated on the fly when it starts with the gzip magic bytes.
// Concatenated gzip members are read one after another, as gzip itself does.
class ByteSource {
 public:
  explicit ByteSource(std::FILE* in) : in_(in), raw_(kChunk) {
    raw_len_ = read_file(raw_.data(), raw_.size());
    gzip_ = raw_len_ >= 2 && raw_[0] == 0x1f && raw_[1] == 0x8b;
    if (!gzip_) return;
    if (inflateInit2(&zs_, 15 + 16) != Z_OK) fail("cannot start gzip decompression");
    zs_.next_in = raw_.data();
    zs_.avail_in = static_cast<uInt>(raw_len_);
  }
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ~ByteSource() {
    if (gzip_) inflateEnd(&zs_);
  }

  // Stores up to `size` bytes at `out` and returns their number; 0 only at the end of input.
  std::size_t read(char* out, std::size_t size) {
    if (!gzip_) {
      if (raw_pos_ == raw_len_) return read_file(out, size);
      const std::size_t n = std::min(size, raw_len_ - raw_pos_);
      std::memcpy(out, raw_.data() + raw_pos_, n);
      raw_pos_ += n;
      return n;
    }
    if (done_) return 0;
    const auto room = static_cast<uInt>(std::min<std::size_t>(size, kChunk));
    zs_.next_out = reinterpret_cast<Bytef*>(out);
    zs_.avail_out = room;
    while (zs_.avail_out == room) {
      if (zs_.avail_in == 0) {
        raw_len_ = read_file(raw_.data(), raw_.size());
        zs_.next_in = raw_.data();
        zs_.avail_in = static_cast<uInt>(raw_len_);
        if (raw_len_ == 0) {
          if (!member_ended_) fail("the gzip input is truncated");
          done_ = true;
          break;
        }
      }
      if (member_ended_) {
        inflateReset(&zs_);
        member_ended_ = false;
      }
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        member_ended_ = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs_.avail_in == 0)) {
        fail(std::string("the gzip input is damaged (") + (zs_.msg ? zs_.msg : "unknown error") +
             ")");
      }
    }
    return room - zs_.avail_out;
  }

 private:
  std::size_t read_file(unsigned char* out, std::size_t size) {
    return read_file(reinterpret_cast<char*>(out), size);
  }
  std::size_t read_file(char* out, std::size_t size) {
    const std::size_t n = std::fread(out, 1, size, in_);
    if (n < size && std::ferror(in_))
      fail(std::string("cannot read the input: ") + std::strerror(errno));
    return n;
  }

  std::FILE* in_;
  std::vector<unsigned char> raw_;
  std::size_t raw_pos_ = 0;
  std::size_t raw_len_ = 0;
  bool gzip_ = false;
  bool member_ended_ = false;
  bool done_ = false;
  z_stream zs_{};
};

// Lines of the input as views into one buffer, valid until the next call. The buffer grows only
// for a line longer than itself.
class LineReader {
 public:
  explicit LineReader(std::FILE* in) : source_(in), buf_(kChunk) {}

  // The next line without its "\n"; false at the end of input.
  bool next(std::string_view& line) {
    for (;;) {
      const void* nl = std::memchr(buf_.data() + scan_, '\n', len_ - scan_);
      if (nl) {
        const auto end = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data());
        line = {buf_.data() + pos_, end - pos_};
        pos_ = scan_ = end + 1;
        return true;
      }
      scan_ = len_;
      if (at_end_) {
        if (pos_ == len_) return false;
        line = {buf_.data() + pos_, len_ - pos_};  // a last line without "\n"
        pos_ = scan_ = len_;
        return true;
      }
      std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
      len_ -= pos_;
      scan_ -= pos_;
      pos_ = 0;
      if (len_ == buf_.size()) buf_.resize(2 * buf_.size());
      const std::size_t got = source_.read(buf_.data() + len_, buf_.size() - len_);
      at_end_ = got == 0;
      len_ += got;
    }
  }

 private:
  ByteSource source_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;   // start of the unread text
  std::size_t scan_ = 0;  // end of the text already searched for "\n"
  std::size_t len_ = 0;
  bool at_end_ = false;
};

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

}  // namespace

GraphStore read_edge_list(std::FILE* in, std::FILE* summary) {
  LineReader reader(in);
  NameTable names;
  std::vector<std::pair<NodeId, NodeId>> lines;
  std::string_view line;
  for (std::int64_t number = 1; reader.next(line); ++number) {
    if (number == 1 && line.starts_with(kUtf8Bom)) line.remove_prefix(kUtf8Bom.size());
    std::size_t i = 0;
    const std::string_view source = next_word(line, i);
    if (source.empty() || source[0] == '#' || source[0] == '%') continue;
    const std::string_view target = next_word(line, i);
    if (target.empty()) fail("line " + std::to_string(number) + ": expected two node names");
    if (lines.size() == kMaxEdgeLines)
      fail("line " + std::to_string(number) + ": more than " + std::to_string(kMaxEdgeLines) +
           " edge lines");
    const NodeId s = names.id(source, number);
    lines.emplace_back(s, names.id(target, number));
  }
  const auto declared = static_cast<std::int64_t>(lines.size());
  BuildStats dropped;
  GraphStore g = GraphStore::build(names.take(), declared, lines, &dropped);
  if (summary) {
    std::fprintf(summary, "Dropped %lld self-loops and %lld repeated edges.\n",
                 static_cast<long long>(dropped.self_loops),
                 static_cast<long long>(dropped.repeated_edges));
  }
  return g;
}

}  // namespace orbtally
