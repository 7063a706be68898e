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

struct ArgumentCase {
  std::vector<std::string> args;
  std::string problem;  // the first line of the message; empty for --help
};

TEST_P(ToolCommandLine, MistakesNameTheProblemThenUsage) {
  const Tool& tool = GetParam();
  const std::string usage = "Usage: " + tool.bin + " [options] <input file> <output name>\n";
  const std::string see = "See " + tool.bin + " --help\n";
  const std::string count = "Error: expected 2 arguments, the input file and the output name; got ";
  const std::vector<ArgumentCase> cases = {
      {{}, count + "0"},
      {{"in"}, count + "1"},
      {{"in", "out", "extra"}, count + "3"},
      {{"--", "--help"}, count + "1"},
      {{"--bogus", "in", "out"}, "Error: unknown option --bogus"},
      {{"in", "out", "-x"}, "Error: unknown option -x"},
      {{"--help=yes"}, "Error: unknown option --help=yes"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = run(tool.bin, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.problem + "\n" + usage + see);
  }
}

TEST_P(ToolCommandLine, HelpPrintsUsageAndDescription) {
  const Tool& tool = GetParam();
  const std::vector<std::vector<std::string>> arg_lists = {
      {"--help"}, {"-h"}, {"in", "out", "--help"}};
  for (const auto& args : arg_lists) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = run(tool.bin, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: " + tool.bin + " [options] <input file> <output name>\n\n", 0),
              0u);
    EXPECT_NE(r.out.find("--help"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status"), std::string::npos);
  }
}

// "--" ends the options, so an input whose name starts with "-" can be named.
TEST_P(ToolCommandLine, DoubleDashEndsOptions) {
  const Tool& tool = GetParam();
  TempDir dir;
  write_file(dir.file("-in"), tool.line);
  const RunResult r = run(tool.bin, {"--", dir.file("-in"), "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, tool.result);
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

  // "-" as the input is the standard input.
  const scratch::Result piped =
      scratch::run(dir.path(), "/bin/sh", "-c \"exec '" + tool.bin + "' - - <in\"");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, tool.result + tool.result);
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

// An output that is the input file, however it is named, is refused before anything is
// written; the input keeps its bytes.
TEST_P(ToolCommandLine, OutputThatIsTheInputIsRefused) {
  const Tool& tool = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  write_file(dir.file("in"), tool.line + tool.line);
  std::filesystem::create_hard_link(dir.file("in"), dir.file("hard"));
  std::filesystem::create_symlink(dir.file("in"), dir.file("soft"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"in", "in"},   {"in", "sub/../in"}, {"in", "hard"},
      {"in", "soft"}, {"soft", "in"},      {"hard", "soft"},
  };
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(input + " -> " + output);
    const RunResult r = run(tool.bin, {dir.file(input), dir.file(output)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: the output " + dir.file(output) + " is the input file " +
                         dir.file(input) + "; nothing was written\n");
    EXPECT_EQ(read_file(dir.file("in")), tool.line + tool.line);
  }
}

// The output file is created only once the first line has passed: a run that fails before that
// leaves an existing file as it was and creates none. An input without any line still gives an
// empty output.
TEST_P(ToolCommandLine, OutputCreatedOnlyAfterAGoodFirstLine) {
  const Tool& tool = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir.file("subdir"));
  write_file(dir.file("bad"), "p q 1 2 3\n" + tool.line);
  write_file(dir.file("empty"), "");
  write_file(dir.file("good_then_bad"), tool.line + "p q 1 2 3\n");
  const std::string old_bytes = "earlier results\n";
  struct Case {
    std::string input;
    int status;
    bool created;         // whether a missing output is created
    std::string written;  // what the output then holds
  };
  const std::vector<Case> cases = {
      {"bad", 1, false, ""},
      {"subdir", 1, false, ""},
      {"missing", 1, false, ""},
      {"empty", 0, true, ""},
      {"good_then_bad", 1, true, tool.result},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::filesystem::remove(dir.file("out"));
    RunResult r = run(tool.bin, {dir.file(c.input), dir.file("out")});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(std::filesystem::exists(dir.file("out")), c.created);
    if (c.created) {
      EXPECT_EQ(read_file(dir.file("out")), c.written);
    }

    write_file(dir.file("out"), old_bytes);
    r = run(tool.bin, {dir.file(c.input), dir.file("out")});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(read_file(dir.file("out")), c.created ? c.written : old_bytes);
  }
}

// The two arguments swapped after a good run: the file meant as input is named as output and
// the output as input. The output of the tool, read as its input, is malformed, so the run
// stops and the file meant as input keeps its bytes.
TEST_P(ToolCommandLine, SwappedArgumentsKeepTheInput) {
  const Tool& tool = GetParam();
  TempDir dir;
  write_file(dir.file("in"), tool.line);
  ASSERT_EQ(run(tool.bin, {dir.file("in"), dir.file("out")}).status, 0);
  const RunResult r = run(tool.bin, {dir.file("out"), dir.file("in")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: invalid input file\n");
  EXPECT_EQ(read_file(dir.file("in")), tool.line);
  EXPECT_EQ(read_file(dir.file("out")), tool.result);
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
