// The command line and the file handling that orbfold and pairscore share: usage line, system
// errors named after the file, "-" for the standard output, and write errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"

namespace tools_test {
namespace {

struct Tool {
  std::string name;
  std::string bin;
  std::string line;    // a valid input line
  std::string result;  // its output line
};

std::vector<Tool> tools() {
  return {
      {"orbfold", ORBFOLD_BIN, pair_line("p", "q", count_words(118, {{0, "1"}, {2, "1"}})),
       pair_line("p", "q", count_words(49, {{0, "1"}}))},
      {"pairscore", PAIRSCORE_BIN, pair_line("p", "q", count_words(49, {{0, "1"}})),
       "p q 0.693147\n"},
  };
}

void PrintTo(const Tool& tool, std::ostream* os) { *os << tool.name; }

class ToolCommandLine : public testing::TestWithParam<Tool> {};

TEST_P(ToolCommandLine, WrongArgumentCountGivesUsage) {
  const Tool& tool = GetParam();
  const std::vector<std::vector<std::string>> arg_lists = {{}, {"in"}, {"in", "out", "extra"}};
  for (const auto& args : arg_lists) {
    SCOPED_TRACE(args.size());
    const RunResult r = run(tool.bin, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: " + tool.bin + " <input file> <output name>\n");
  }
}

TEST_P(ToolCommandLine, WritesNamedFileOrStandardOutput) {
  const Tool& tool = GetParam();
  TempDir dir;
  write_file(dir.file("in"), tool.line + tool.line);

  RunResult r = run(tool.bin, {dir.file("in"), dir.file("out")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("out")), tool.result + tool.result);

  write_file(dir.file("old"), "left over from before\n");
  r = run(tool.bin, {dir.file("in"), dir.file("old")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("old")), tool.result + tool.result);

  r = run(tool.bin, {dir.file("in"), "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, tool.result + tool.result);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("-")));
}

TEST_P(ToolCommandLine, EmptyInputGivesEmptyOutput) {
  const Tool& tool = GetParam();
  TempDir dir;
  write_file(dir.file("in"), "");
  const RunResult r = run(tool.bin, {dir.file("in"), "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

struct FileErrorCase {
  std::string what;
  std::string input;   // relative to the test's directory
  std::string output;  // relative to the test's directory
  std::string named;   // the name the message must carry
  std::string text;    // the system's text for the error
};

TEST_P(ToolCommandLine, FileErrorsNameTheFile) {
  const Tool& tool = GetParam();
  TempDir dir;
  write_file(dir.file("in"), tool.line);
  std::filesystem::create_directory(dir.file("subdir"));
  const std::vector<FileErrorCase> cases = {
      {"missing input", "missing", "out", "missing", "No such file or directory"},
      {"input is a directory", "subdir", "out", "subdir", "Is a directory"},
      {"output cannot be created", "in", "no/such/dir/out", "no/such/dir/out",
       "No such file or directory"},
  };
  for (const FileErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run(tool.bin, {dir.file(c.input), dir.file(c.output)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, dir.file(c.named) + ": " + c.text + "\n");
  }
}

// The input is opened first, so a missing input leaves no empty output behind.
TEST_P(ToolCommandLine, MissingInputCreatesNoOutput) {
  const Tool& tool = GetParam();
  TempDir dir;
  const RunResult r = run(tool.bin, {dir.file("missing"), dir.file("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

// Many lines, so that the failure shows both while writing and at the final flush.
TEST_P(ToolCommandLine, FullDeviceIsAWriteError) {
  const Tool& tool = GetParam();
  TempDir dir;
  std::string input;
  for (int i = 0; i < 3000; ++i) input += tool.line;
  write_file(dir.file("in"), input);
  write_file(dir.file("one"), tool.line);

  for (const std::string& in : {dir.file("in"), dir.file("one")}) {
    SCOPED_TRACE(in);
    RunResult r = run(tool.bin, {in, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "/dev/full: No space left on device\n");

    r = run(tool.bin, {in, "-"}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "-: No space left on device\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolCommandLine, testing::ValuesIn(tools()),
                         [](const testing::TestParamInfo<Tool>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace tools_test
