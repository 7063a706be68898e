// Running a built program through the shell, optionally under a limit on its address space, in
// a scratch directory, and the hostile inputs shared by the tests.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace hardening {

// Whether the programs run under AddressSanitizer, which reserves far more address space than
// any limit set here: the limit is then left out and the tests that need it are skipped.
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

struct Result {
  int status;  // exit status; 128 + the signal number for a program killed by a signal
  std::string out;
  std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A scratch directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orbtally-hardening-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string quoted(const std::string& word) { return "'" + word + "'"; }

// Runs `program args` in `dir` through the shell (args as written, redirections included), with
// the address space limited to `memory_kib` KiB unless that is 0 or the build uses
// AddressSanitizer. The standard output and error are captured in the directory and removed.
inline Result run(const TempDir& dir, const std::string& program, const std::string& args,
                  std::uint64_t memory_kib = 0) {
  const std::string limit = memory_kib && !kAddressSanitizer
                                ? "ulimit -v " + std::to_string(memory_kib) + " && "
                                : std::string();
  const std::string command = "cd " + quoted(dir.path().string()) + " && (" + limit + "exec " +
                              quoted(program) + " " + args + ") >.stdout 2>.stderr </dev/null";
  const int raw = std::system(command.c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), read_file(dir / ".stdout"),
           read_file(dir / ".stderr")};
  std::filesystem::remove(dir / ".stdout");
  std::filesystem::remove(dir / ".stderr");
  return r;
}

// The same bytes on every platform: std::mt19937 is fully specified, only its low byte is used.
inline std::string binary_garbage(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

inline bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace hardening
