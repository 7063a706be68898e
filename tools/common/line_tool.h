// What the two pair-line tools share: the command line, the file handling, block-wise line
// reading, the blank-only word splitting and count parsing of pair lines, and a buffered output
// that is created only once the first line has passed. Header only, so each tool stays one small
// executable.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "base/stderr_write.h"

namespace linetool {

using Count = std::int64_t;
static_assert(sizeof(long long) == sizeof(Count));

inline constexpr Count kCountMax = std::numeric_limits<Count>::max();

// ---------------------------------------------------------------------------------------------
// Splitting and count words.
//
// A line is the bytes up to its line end '\n'; a NUL byte ends what is read of it (the rest up to
// the line end is ignored), and so does the end of the input for a last line without a line end.
// Words are separated by blanks alone, a run of blanks counting as one; tabs and every other byte
// belong to the words. Blanks at the very end of what is read separate nothing, but blanks right
// before the line end leave the line end as a word of its own: an empty word.
//
// A count word is one or more decimal digits, optionally followed by a carriage return at the
// end of the line (a line end written as CR LF). Anything else (a sign, a letter, a point, an
// exponent, white space other than the blank, an empty word) makes the line malformed. A count
// beyond the signed 64-bit range reads as the largest signed 64-bit value.

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Whether `c` ends what is read of a line: the line end or a NUL byte (the reader puts a NUL
// after a last line that has no line end).
inline bool ends_line(char c) { return c == '\n' || c == '\0'; }

// Skips a run of blanks.
inline const char* skip_blanks(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

// Reads a label word at `p` (which is not a blank): returns its end, the first blank, line end
// or NUL byte after it.
inline const char* label_end(const char* p) {
  while (*p != ' ' && !ends_line(*p)) ++p;
  return p;
}

// Reads the count word at `p` (just after the blanks before it) into *value and returns the
// first byte after the word: a blank, the line end or a NUL byte. Returns nullptr when the word is
// not a count.
inline const char* read_count(const char* p, Count* value) {
  const char* start = p;
  std::uint64_t v = 0;
  while (is_digit(*p)) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  const std::ptrdiff_t digits = p - start;
  if (digits == 0) return nullptr;
  if (digits > 18) {
    // Up to 18 digits cannot pass the signed 64-bit range; longer words (leading zeros
    // included) are read again with a check at every digit.
    v = 0;
    for (const char* q = start; q != p; ++q) {
      if (v > (static_cast<std::uint64_t>(kCountMax) - static_cast<unsigned>(*q - '0')) / 10) {
        v = static_cast<std::uint64_t>(kCountMax);
        break;
      }
      v = v * 10 + static_cast<unsigned>(*q - '0');
    }
  }
  if (*p == '\r' && ends_line(p[1])) ++p;
  if (*p != ' ' && !ends_line(*p)) return nullptr;
  *value = static_cast<Count>(v);
  return p;
}

// The labels of a pair line, and where its counts start.
struct Labels {
  std::string_view first;
  std::string_view second;
  const char* counts = nullptr;  // the first count word, or the end of what is read
};

// Reads the two labels at the start of `line`. False when the line has fewer than two words
// before its counts (such a line holds no counts either, so it is malformed).
inline bool read_labels(const char* line, Labels* labels) {
  const char* p = skip_blanks(line);
  if (ends_line(*p)) return false;
  const char* end = label_end(p);
  if (*end != ' ') return false;  // one word, or an empty line: no counts follow
  labels->first = std::string_view(p, static_cast<std::size_t>(end - p));
  p = skip_blanks(end);
  if (ends_line(*p)) return false;
  end = label_end(p);
  labels->second = std::string_view(p, static_cast<std::size_t>(end - p));
  labels->counts = end;
  return true;
}

// Eight bytes as one word, in the order they stand in memory.
inline std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The bytes "0 0 0 0 " as load8 reads them: four zero counts, the common case.
inline constexpr std::uint64_t kFourZeros =
    std::bit_cast<std::uint64_t>(std::array<char, 8>{'0', ' ', '0', ' ', '0', ' ', '0', ' '});

// Reads every count word after the labels and hands each count that is not zero to
// take(column, value), with its column numbered from 0. Returns the number of count words, or -1
// for a malformed word or a line of more than `max_columns` counts. The line must be followed by
// at least 7 readable bytes (LineReader keeps them), which are only looked at when the line has
// not ended before them.
template <typename Take>
inline int read_counts(const char* p, int max_columns, Take take) {
  int column = 0;
  for (;;) {
    p = skip_blanks(p);
    // Runs of zero counts four at a time: the line end and the NUL byte are not in the pattern,
    // so a match lies wholly inside the line.
    if (load8(p) == kFourZeros) {
      p += 8;
      column += 4;
      continue;
    }
    if (p[0] == '0' && p[1] == ' ') {
      p += 2;
      ++column;
      continue;
    }
    if (*p == '\0') break;
    // The line end right after a blank is an empty word; right after the second label it only
    // ends the line.
    if (*p == '\n') {
      if (p[-1] == ' ') return -1;
      break;
    }
    Count value = 0;
    p = read_count(p, &value);
    if (!p) return -1;
    if (value != 0) {
      if (column >= max_columns) return -1;
      take(column, value);
    }
    ++column;
    if (ends_line(*p)) break;
  }
  return column <= max_columns ? column : -1;
}

// ---------------------------------------------------------------------------------------------
// Formatting.

// Writes `value` (not negative) in decimal at `out`; returns the end.
inline char* write_count(char* out, Count value) {
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  char digits[20];
  char* end = digits + sizeof digits;
  char* p = end;
  auto v = static_cast<std::uint64_t>(value);
  while (v >= 100) {
    const auto pair = static_cast<unsigned>(v % 100);
    v /= 100;
    *--p = static_cast<char>('0' + pair % 10);
    *--p = static_cast<char>('0' + pair / 10);
  }
  if (v >= 10) {
    *--p = static_cast<char>('0' + v % 10);
    *--p = static_cast<char>('0' + v / 10);
  } else {
    *--p = static_cast<char>('0' + v);
  }
  const auto length = static_cast<std::size_t>(end - p);
  std::memcpy(out, p, length);
  return out + length;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing.

// Lines of any length, read from `in` in large blocks. A line stays valid until the next call.
class LineReader {
 public:
  explicit LineReader(std::FILE* in) : in_(in) {
    grow(kBlock);
    std::memset(buf_, 0, kPadding);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { std::free(buf_); }

  // The next line: *line points at its first byte, and the line ends at its line end '\n' or, for
  // a last line without one, at a NUL byte placed after it. False at the end of the input or on a
  // read error (see failed()). Throws std::bad_alloc for a line that does not fit in memory.
  bool next(const char** line) {
    for (;;) {
      if (const void* nl = std::memchr(buf_ + scanned_, '\n', fill_ - scanned_)) {
        *line = buf_ + begin_;
        begin_ = scanned_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_) + 1;
        return true;
      }
      scanned_ = fill_;
      if (done_) {
        if (begin_ == fill_) return false;
        buf_[fill_] = '\0';  // in the padding behind the capacity
        *line = buf_ + begin_;
        begin_ = scanned_ = fill_;
        return true;
      }
      refill();
    }
  }
  // After next() returned false: whether reading stopped for an error (errno tells which).
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Zero bytes kept behind the data read: the NUL after a last line without a line end, and room
  // for the parsers to look up to 8 bytes ahead of any position in a line.
  static constexpr std::size_t kPadding = 16;

  // Moves the unfinished line to the front, grows the buffer when that line fills it, and reads
  // the next block behind it.
  void refill() {
    if (begin_ > 0) {
      std::memmove(buf_, buf_ + begin_, fill_ - begin_);
      fill_ -= begin_;
      scanned_ -= begin_;
      begin_ = 0;
    }
    if (fill_ == cap_) grow(cap_ * 2);
    const std::size_t got = std::fread(buf_ + fill_, 1, cap_ - fill_, in_);
    fill_ += got;
    std::memset(buf_ + fill_, 0, kPadding);
    if (got == 0) {
      done_ = true;
      failed_ = std::ferror(in_) != 0;
    }
  }

  void grow(std::size_t capacity) {
    void* bigger = std::realloc(buf_, capacity + kPadding);
    if (!bigger) throw std::bad_alloc();
    buf_ = static_cast<char*>(bigger);
    cap_ = capacity;
  }

  std::FILE* in_;
  char* buf_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t begin_ = 0;    // first byte of the next line
  std::size_t scanned_ = 0;  // bytes from begin_ known to hold no line end
  std::size_t fill_ = 0;     // bytes read into the buffer
  bool done_ = false;
  bool failed_ = false;
};

// The output: lines are gathered in a large buffer and written in blocks. The file behind it is
// opened (created or truncated) only by open(), so a run that fails before its first good line
// leaves an existing file as it was. The first failure to open, write, flush or close is reported
// with the output name, so a full disk never passes for success.
// The output file this run created, for the interrupt handler: an interrupted run removes it,
// since its last line may be cut (nothing of it is a result yet), says so and exits with 128 +
// the signal number.
inline const char* volatile interrupted_output = nullptr;

inline void write_all(const char* s) { orbtally::write_to_stderr(s); }

// Only calls that are safe in a signal handler: unlink, write, _exit.
extern "C" inline void on_interrupt(int sig) {
  write_all(sig == SIGINT ? "Interrupted (SIGINT)." : "Terminated (SIGTERM).");
  if (const char* path = interrupted_output) {
    ::unlink(path);
    write_all(" Removed the unfinished ");
    write_all(path);
    write_all(".");
  }
  write_all("\n");
  ::_exit(128 + sig);
}

inline void handle_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

class Output {
 public:
  // The output `name`: "-" for the standard output, any other name a file opened by open().
  explicit Output(const char* name) : name_(name) {}
  // An open stream, named `name` in messages; it is closed at the end unless it is the standard
  // output.
  Output(std::FILE* file, const char* name) : name_(name), file_(file) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // Writes what is gathered (after an error that ends the run midway, the lines before it stay).
  ~Output() {
    if (file_) close();
    std::free(buf_);
  }

  // Opens the file unless it is open already. The stream itself is left unbuffered: the lines are
  // gathered here and written in blocks.
  bool open() {
    if (file_) return true;
    const bool standard = std::string_view(name_) == "-";
    file_ = standard ? stdout : std::fopen(name_, "w");
    if (!file_) return fail();
    if (!standard) interrupted_output = name_;
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return true;
  }
  bool is_open() const { return file_ != nullptr; }
  // Whether a write has failed (the message is out).
  bool failed() const { return failed_; }

  // Room for `size` bytes at the end of the buffer, taken with commit(end). Writes the buffer first
  // when it is too full. Throws std::bad_alloc when a line longer than the buffer does not fit in
  // memory.
  char* reserve(std::size_t size) {
    if (cap_ - used_ < size) {
      flush();
      if (cap_ < size) grow(size);
    }
    return buf_ + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buf_); }

  // Writes the buffer, flushes and, unless it is the standard output, closes the file. The file
  // must be open. False when anything failed on the way.
  bool close() {
    flush();
    interrupted_output = nullptr;  // every line is out: an interrupt from here on keeps it
    std::FILE* file = file_;
    file_ = nullptr;
    if (file == stdout) {
      if (std::fflush(file) != 0) fail();
    } else if (std::fclose(file) != 0) {
      fail();
    }
    return !failed_;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  void flush() {
    const std::size_t size = used_;
    used_ = 0;
    if (size > 0 && !failed_ && std::fwrite(buf_, 1, size, file_) != size) fail();
  }

  void grow(std::size_t capacity) {
    capacity = capacity < kBlock ? kBlock : capacity;
    void* bigger = std::realloc(buf_, capacity);
    if (!bigger) throw std::bad_alloc();
    buf_ = static_cast<char*>(bigger);
    cap_ = capacity;
  }

  bool fail() {
    if (!failed_) std::perror(name_);
    failed_ = true;
    return false;
  }

  const char* name_ = "";
  std::FILE* file_ = nullptr;
  char* buf_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t used_ = 0;
  bool failed_ = false;
};

// Turns every line of `in` into one line of `out` with convert(line, &output), which appends the
// output line (through reserve/commit) and returns false for a malformed line. The output is
// opened once the first line has passed, or at the end of an input without any byte. Returns the
// exit status: 0 after the whole input, 1 after a message ("Error: invalid input file" for a
// malformed line; the system's text for a read, open or write error). Lines written before a
// failure stay. `in` stays open.
template <typename Convert>
int convert_stream(std::FILE* in, const char* input_name, Output& output, Convert convert) {
  LineReader reader(in);
  const char* line = nullptr;
  while (reader.next(&line)) {
    if (!convert(line, output)) {
      std::fputs("Error: invalid input file\n", stderr);
      if (output.is_open()) output.close();  // the lines converted so far stay
      return 1;
    }
    if (!output.open() || output.failed()) return 1;
  }
  if (reader.failed()) {
    std::perror(input_name);
    if (output.is_open()) output.close();
    return 1;
  }
  // An input without any line still gets its (empty) output.
  return output.open() && output.close() ? 0 : 1;
}

// The two files are one when both exist with the same device and inode, whatever the path to
// each (another spelling, a hard link or a symbolic link).
inline bool same_file(std::FILE* in, const char* output_name) {
  struct stat in_stat {};
  struct stat out_stat {};
  if (fstat(fileno(in), &in_stat) != 0 || stat(output_name, &out_stat) != 0) return false;
  return in_stat.st_dev == out_stat.st_dev && in_stat.st_ino == out_stat.st_ino;
}

// Opens `input_name` ("-" for the standard input) and runs stream(in, input_name, output) on the
// output `output_name` ("-" for the standard output), which is created only once the first line
// has passed. A file that
// cannot be opened is reported with its name, and an output that is the input file itself is
// refused before anything is written; both with status 1.
template <typename Stream>
int convert_file(const char* input_name, const char* output_name, Stream stream) {
  struct CloseFile {
    void operator()(std::FILE* file) const {
      if (file != stdin) std::fclose(file);
    }
  };
  const bool standard = std::string_view(input_name) == "-";
  std::unique_ptr<std::FILE, CloseFile> in(standard ? stdin : std::fopen(input_name, "r"));
  if (!in) {
    std::perror(input_name);
    return 1;
  }
  if (std::string_view(output_name) != "-" && same_file(in.get(), output_name)) {
    std::fprintf(stderr, "Error: the output %s is the input file %s; nothing was written\n",
                 output_name, input_name);
    return 1;
  }
  Output output(output_name);
  return stream(in.get(), input_name, output);
}

// ---------------------------------------------------------------------------------------------
// Command line.

// What the command line asks for.
struct Arguments {
  bool help = false;
  const char* input = nullptr;
  const char* output = nullptr;
  std::int64_t top = -1;  // --top=K where the tool takes it; -1 without
  bool nonedges = false;  // --nonedges where the tool takes it
};

// The options a tool takes besides --help.
struct Accepts {
  bool top = false;
  bool nonedges = false;
};

inline void usage_line(std::FILE* to, const char* program) {
  std::fprintf(to, "Usage: %s [options] <input file> <output name>\n", program);
}

// Reads `--help` (or `-h`) and the two arguments, the input file and the output name ("-" is
// the standard output; "--" ends the options, so a later argument may start with "-"). On a
// mistake writes what is wrong, the usage line and a pointer to --help to the standard error
// stream and returns false.
inline bool parse_arguments(int argc, char** argv, Arguments* args, Accepts accepts = {}) {
  const char* program = argc > 0 ? argv[0] : "";
  const char* positional[2] = {nullptr, nullptr};
  int count = 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && accepts.nonedges && arg == "--nonedges") {
      args->nonedges = true;
    } else if (options && accepts.top && arg.substr(0, 6) == "--top=") {
      const std::string_view k = arg.substr(6);
      std::int64_t top = 0;
      bool ok = !k.empty() && k.size() <= 18;
      for (char c : k) {
        ok = ok && c >= '0' && c <= '9';
        top = top * 10 + (c - '0');
      }
      if (!ok || top < 1) {
        std::fprintf(stderr, "Error: --top needs a positive number of lines (--top=1000)\n");
        usage_line(stderr, program);
        std::fprintf(stderr, "See %s --help\n", program);
        return false;
      }
      args->top = top;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      if (arg != "--help" && arg != "-h") {
        std::fprintf(stderr, "Error: unknown option %s\n", argv[i]);
        usage_line(stderr, program);
        std::fprintf(stderr, "See %s --help\n", program);
        return false;
      }
      args->help = true;
    } else {
      if (count < 2) positional[count] = argv[i];
      ++count;
    }
  }
  if (args->help) return true;
  if (count != 2) {
    std::fprintf(
        stderr, "Error: expected 2 arguments, the input file and the output name; got %d\n", count);
    usage_line(stderr, program);
    std::fprintf(stderr, "See %s --help\n", program);
    return false;
  }
  args->input = positional[0];
  args->output = positional[1];
  return true;
}

// The program's main of a tool that takes options of its own (`accepts`): as tool_main, with
// run(arguments) giving the status.
template <typename Run>
int tool_main_with(int argc, char** argv, const char* description, Accepts accepts, Run run) {
  Arguments args;
  if (!parse_arguments(argc, argv, &args, accepts)) return 1;
  if (args.help) {
    usage_line(stdout, argc > 0 ? argv[0] : "");
    std::fputs(description, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  handle_interrupts();
  try {
    return run(args);
  } catch (const std::bad_alloc&) {
    std::fputs("calloc: Cannot allocate memory\n", stderr);
    return 1;
  }
}

// The program's main: --help prints the usage line and `description` to the standard output
// (status 0); a command-line mistake gives status 1; otherwise run(input, output) gives the
// status. A line too long for the memory left ends the run with a message and status 1; the
// lines written before it stay.
template <typename Run>
int tool_main(int argc, char** argv, const char* description, Run run) {
  return tool_main_with(argc, argv, description, Accepts{},
                        [&run](const Arguments& args) { return run(args.input, args.output); });
}

}  // namespace linetool
