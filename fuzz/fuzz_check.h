// What the fuzz targets share: a check that stops the run with a report, and the reading of the
// tools' output lines and the checks of a tool's run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// A broken property of the code under test: libFuzzer sees the abort as a crash and keeps the
// input that caused it.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace fuzz {

// Lines of `text`, each without its line end; a last line without one is a line too.
inline std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The words of `line` between single blanks (an empty word where two blanks meet).
inline std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  for (;;) {
    const std::size_t end = line.find(' ');
    words.push_back(line.substr(0, end));
    if (end == std::string_view::npos) return words;
    line.remove_prefix(end + 1);
  }
}

// A decimal integer as written by the tools: an optional minus, then digits without a leading 0.
inline bool is_integer(std::string_view word) {
  if (!word.empty() && word[0] == '-') word.remove_prefix(1);
  if (word.empty() || word.size() > 19 || (word[0] == '0' && word.size() > 1)) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether every word of `line` after the first two (blank-separated, runs of blanks as one, up to
// a NUL byte) is a plain count: decimal digits only, with a carriage return allowed at the very
// end of the line.
inline bool counts_are_plain(std::string_view line) {
  line = line.substr(0, line.find('\0'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  int word = 0;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    if (word++ >= 2) {
      for (char c : line.substr(0, end))
        if (c < '0' || c > '9') return false;
    }
    line.remove_prefix(end);
  }
  return true;
}

// Runs `process(in, out)` on the bytes as input stream and collects what it writes to its output
// stream, which `process` closes. Returns its exit status.
template <typename Process>
int run_on_streams(const std::uint8_t* data, std::size_t size, std::string* output,
                   Process process) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  FUZZ_CHECK(in != nullptr);
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  FUZZ_CHECK(out != nullptr);
  const int status = process(in, out);
  std::fclose(in);
  output->assign(buffer, length);
  std::free(buffer);
  return status;
}

// Input lines as the tools count them: every line end closes one, and a last line without one
// is a line too.
inline std::size_t input_lines(const std::uint8_t* data, std::size_t size) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  return lines + (size > 0 && data[size - 1] != '\n');
}

// Runs a line tool, process(in, out), on the bytes and checks what every run of one keeps: status
// 0, or 1 when it stopped at a line it could not take; whole output lines, one for each input
// line taken, in input order. check_line(input line, output line) checks each pair of them.
template <typename Process, typename CheckLine>
void check_line_tool(const std::uint8_t* data, std::size_t size, Process process,
                     CheckLine check_line) {
  std::string output;
  const int status = run_on_streams(data, size, &output, process);
  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(output.empty() || output.back() == '\n');

  const auto out_lines = lines_of(output);
  const auto in_lines = lines_of(std::string_view(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(in_lines.size() == input_lines(data, size));
  if (status == 0) FUZZ_CHECK(out_lines.size() == in_lines.size());
  if (status == 1) FUZZ_CHECK(out_lines.size() < in_lines.size());
  for (std::size_t i = 0; i < out_lines.size(); ++i) check_line(in_lines[i], out_lines[i]);
}

}  // namespace fuzz
