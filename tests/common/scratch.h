// What the tests that run the built programs share: a scratch directory, whole-file reading and
// writing, the files a run left in a directory, and running a program through the shell.
#pragma once

#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace scratch {

// Whether the programs run under AddressSanitizer, which reserves far more address space than
// any limit a test sets: the limit is then left out and the tests that need it are skipped.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orbtally-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Every file of `dir` by name, with its bytes.
inline std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

struct Result {
  int status;  // exit status; 128 + the signal number for a program killed by a signal
  std::string out;
  std::string err;
};

inline std::string quoted(const std::string& word) { return "'" + word + "'"; }

// Runs `program args` in `dir` through the shell (args as written, redirections included), with
// an empty standard input and the address space limited to `memory_kib` KiB unless that is 0 or
// the build uses AddressSanitizer. The standard output and error are caught in `dir` and
// removed again, so that the directory holds only what the program wrote.
inline Result run(const std::filesystem::path& dir, const std::string& program,
                  const std::string& args, std::uint64_t memory_kib = 0) {
  const std::string limit = memory_kib && !kAddressSanitizer
                                ? "ulimit -v " + std::to_string(memory_kib) + " && "
                                : std::string();
  const std::string command = "cd " + quoted(dir.string()) + " && (" + limit + "exec " +
                              quoted(program) + " " + args + ") >.stdout 2>.stderr </dev/null";
  const int raw = std::system(command.c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), read_file(dir / ".stdout"),
           read_file(dir / ".stderr")};
  std::filesystem::remove(dir / ".stdout");
  std::filesystem::remove(dir / ".stderr");
  return r;
}

inline Result run(const TempDir& dir, const std::string& program, const std::string& args,
                  std::uint64_t memory_kib = 0) {
  return run(dir.path(), program, args, memory_kib);
}

}  // namespace scratch
