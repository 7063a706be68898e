// Running a built program in a fresh temporary directory and reading back what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace e2e {

struct Result {
  int status;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A temporary directory, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbtally-e2e-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs `program args` inside `dir` (args are passed to the shell as written).
inline Result run(const TempDir& dir, const std::string& program, const std::string& args) {
  const std::string cmd = "cd '" + dir.path().string() + "' && '" + program + "' " + args +
                          " >.stdout 2>.stderr";
  const int raw = std::system(cmd.c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), slurp(dir / ".stdout"),
           slurp(dir / ".stderr")};
  std::filesystem::remove(dir / ".stdout");
  std::filesystem::remove(dir / ".stderr");
  return r;
}

// A LEDA file with the given labels and 1-based edge lines.
inline std::string leda(std::initializer_list<const char*> labels,
                        std::initializer_list<std::pair<int, int>> edges) {
  std::string s = "LEDA.GRAPH\nstring\nint\n-2\n" + std::to_string(labels.size()) + "\n";
  for (const char* l : labels) s += std::string("|{") + l + "}|\n";
  s += std::to_string(edges.size()) + "\n";
  for (const auto& [u, v] : edges) s += std::to_string(u) + " " + std::to_string(v) + " 0 |{}|\n";
  return s;
}

}  // namespace e2e
