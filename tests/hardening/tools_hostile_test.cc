// orbfold and pairscore on hostile input files and outputs that cannot be written: each case
// must end with its message and exit status, without a crash, and with whole output lines only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostile_run.h"

namespace hardening {
namespace {

namespace fs = std::filesystem;

const std::string kInvalid = "Error: invalid input file\n";

struct Tool {
  const char* name;
  std::string bin;
  int counts;          // count columns of an input line
  std::string result;  // what follows the labels in the output line of an all-zero input line
};

std::string zeros(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += " 0";
  return text;
}

void PrintTo(const Tool& tool, std::ostream* os) { *os << tool.name; }

std::vector<Tool> tools() {
  return {{"orbfold", ORBFOLD_BIN, 118, zeros(49)}, {"pairscore", PAIRSCORE_BIN, 49, " 0.000000"}};
}

std::string input_line(const Tool& tool, const std::string& label = "p") {
  return label + " q" + zeros(tool.counts) + "\n";
}
std::string output_line(const Tool& tool, const std::string& label = "p") {
  return label + " q" + tool.result + "\n";
}

struct Case {
  std::string name;
  std::string input;   // the bytes of the input file "in"; a directory for DirectoryAsInput
  std::string output;  // output name
  int status;
  std::string out;  // the whole standard output
  std::string err;  // the whole standard error stream
};

std::vector<Case> cases(const Tool& tool) {
  const std::string valid = input_line(tool);
  std::string with_nul = valid;
  with_nul[with_nul.size() / 2] = '\0';
  // Some megabytes of lines of many lengths, one of them longer than a read block and the last
  // without a line end: lines cut by the ends of the blocks must read whole.
  std::string long_in;
  std::string long_out;
  for (int i = 0; i < 4000; ++i) {
    const std::string label = i == 1234 ? std::string(2500000, 'b') : std::string(1 + i % 997, 'a');
    long_in += input_line(tool, label);
    long_out += output_line(tool, label);
  }
  long_in.pop_back();
  return {
      {"BinaryGarbage", binary_garbage(4096, 2), "-", 1, "", kInvalid},
      // A NUL byte ends the line for the tools: the counts after it are missing.
      {"NulByteInsideALine", valid + with_nul + valid, "-", 1, output_line(tool), kInvalid},
      {"OnlyNulBytes", std::string(1000, '\0'), "-", 1, "", kInvalid},
      {"LineOf100000Characters", valid + std::string(100000, 'x') + "\n", "-", 1, output_line(tool),
       kInvalid},
      {"LabelOf100000Characters", input_line(tool, std::string(100000, 'a')) + valid, "-", 0,
       output_line(tool, std::string(100000, 'a')) + output_line(tool), ""},
      {"ManyMegabytesAcrossReadBlocks", long_in, "-", 0, long_out, ""},
      {"OutputOnAFullDisk", valid, "/dev/full", 1, "", "/dev/full: No space left on device\n"},
      {"DirectoryAsInput", "", "-", 1, "", "in: Is a directory\n"},
  };
}

struct ToolCase {
  Tool tool;
  Case c;
};

void PrintTo(const ToolCase& tc, std::ostream* os) { *os << tc.tool.name << "/" << tc.c.name; }

std::vector<ToolCase> tool_cases() {
  std::vector<ToolCase> all;
  for (const Tool& tool : tools())
    for (const Case& c : cases(tool)) all.push_back({tool, c});
  return all;
}

class ToolHostileInput : public testing::TestWithParam<ToolCase> {};

TEST_P(ToolHostileInput, EndsWithMessageOrWholeLines) {
  const auto& [tool, c] = GetParam();
  TempDir dir;
  if (c.name == "DirectoryAsInput") {
    fs::create_directory(dir / "in");
  } else {
    write_file(dir / "in", c.input);
  }
  const Result r = run(dir, tool.bin, "in " + c.output);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolHostileInput, testing::ValuesIn(tool_cases()),
                         [](const testing::TestParamInfo<ToolCase>& p) {
                           return std::string(p.param.tool.name) + "_" + p.param.c.name;
                         });

class ToolMemory : public testing::TestWithParam<Tool> {};

// A line with a label of 30 million characters, under a 24 MiB address space: the line cannot be
// held. The tool must end with the memory message and status 1 and keep the lines written
// before; a larger limit lets the same input through, so the case tests the failure and not the
// limit.
TEST_P(ToolMemory, LineThatDoesNotFitEndsWithMessage) {
  if (kAddressSanitizer) GTEST_SKIP() << "address space limits do not work with AddressSanitizer";
  const Tool& tool = GetParam();
  TempDir dir;
  write_file(dir / "in", input_line(tool) + input_line(tool, std::string(30000000, 'a')));
  Result r = run(dir, tool.bin, "in out", 24 * 1024);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "calloc: Cannot allocate memory\n");
  EXPECT_TRUE(read_file(dir / "out") == output_line(tool)) << "the first line alone must stay";

  r = run(dir, tool.bin, "in out", 256 * 1024);
  EXPECT_EQ(r.status, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolMemory, testing::ValuesIn(tools()),
                         [](const testing::TestParamInfo<Tool>& p) { return p.param.name; });

}  // namespace
}  // namespace hardening
