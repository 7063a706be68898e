/*
 * Loads one network's results from two text files that share a stem: the graphlet totals and the
 * per-node orbit counts. Each file is read whole into memory, split by for_each_line and checked
 * strictly, and the first malformed line ends the load with an InputError naming the file and
 * line. Numbers go through parse_count, whose -1 signals a bad field.
 */
#include "results.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace orbcompare {

namespace {

// Binary mode keeps the bytes as they are, so a carriage return before a line end stays in the
// last field and parse_count rejects it.
std::string read_whole(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw InputError("Error: cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  char buf[1 << 16];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  const bool failed = std::ferror(f);
  // Saved before fclose, which may overwrite errno.
  const int err = errno;
  std::fclose(f);
  if (failed) throw InputError("Error: cannot read " + path + ": " + std::strerror(err));
  return text;
}

// A non-negative decimal count of the whole of [p, end), or -1.
Count parse_count(const char* p, const char* end) {
  if (p == end) return -1;
  Count v = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return -1;
    const int digit = *p - '0';
    // Tests before multiplying, so v never overflows. If the maximum were 127, then 12 followed by
    // 7 passes, as (127 - 7) / 10 is 12, but 12 followed by 8 fails, as (127 - 8) / 10 is 11.
    if (v > (std::numeric_limits<Count>::max() - digit) / 10) return -1;
    v = v * 10 + digit;
  }
  return v;
}

// Calls f(line_start, line_end, line_number) for every line; a last line without a line end
// counts as a line.
template <typename F>
void for_each_line(const std::string& text, F f) {
  const char* p = text.data();
  const char* end = p + text.size();
  long number = 0;
  while (p < end) {
    const char* nl =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = nl ? nl : end;
    f(p, stop, ++number);
    p = nl ? nl + 1 : end;
  }
}

}  // namespace

std::array<Count, kGraphlets> read_totals(const std::string& path) {
  const std::string text = read_whole(path);
  std::array<Count, kGraphlets> totals{};
  long lines = 0;
  for_each_line(text, [&](const char* p, const char* end, long number) {
    lines = number;
    const char* tab =
        static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
    const Count count = tab ? parse_count(tab + 1, end) : -1;
    // The check on number comes first and also guards the array write below against a file with
    // too many lines.
    if (number > kGraphlets || !tab || parse_count(p, tab) != number || count < 0)
      throw InputError("Error: " + path + ": line " + std::to_string(number) + " is not \"" +
                       std::to_string(number) + "<TAB>count\" (a file of graphlet totals has " +
                       std::to_string(kGraphlets) + " such lines)");
    totals[static_cast<std::size_t>(number - 1)] = count;
  });
  // Catches files that are too short, including an empty one, for which the callback never runs.
  if (lines != kGraphlets)
    throw InputError("Error: " + path + ": " + std::to_string(lines) + " lines, not the " +
                     std::to_string(kGraphlets) + " graphlet totals");
  return totals;
}

// Replaces the labels and nodes of net; after an exception they hold the lines read so far. Node
// i's counts start at i * kOrbits in net.nodes.
void read_node_dump(const std::string& path, Network& net) {
  const std::string text = read_whole(path);
  net.labels.clear();
  net.nodes.clear();
  for_each_line(text, [&](const char* p, const char* end, long number) {
    // Walk back over the 73 counts.
    Count values[kOrbits];
    // Working from the right lets a label contain blanks itself: whatever precedes the last
    // kOrbits words is the label, and q ends up on the blank behind it.
    const char* q = end;
    bool ok = true;
    for (int i = kOrbits - 1; i >= 0 && ok; --i) {
      const char* word_end = q;
      while (q > p && q[-1] != ' ') --q;
      values[i] = parse_count(q, word_end);
      ok = values[i] >= 0 && q > p + 1;  // a blank and a label before every count
      --q;                               // the blank
    }
    if (!ok)
      throw InputError("Error: " + path + ": line " + std::to_string(number) +
                       " is not a node label followed by its degree and 72 orbit counts");
    net.labels.emplace_back(p, q);
    net.nodes.insert(net.nodes.end(), values, values + kOrbits);
  });
}

Network read_stem(const std::string& stem, const std::string& name) {
  Network net;
  net.name = name;
  net.graphlets = read_totals(stem + ".gr_freq");
  read_node_dump(stem + ".ndump2", net);
  return net;
}

}  // namespace orbcompare
