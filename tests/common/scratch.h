// What the tests that run the built programs share: a scratch directory, whole-file reading and
// writing, the files a run left in a directory, and running a program, through the shell or
// with its arguments as given.
#pragma once

#include <fcntl.h>
#include <spawn.h>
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
#include <vector>

extern char** environ;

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

// Runs `program` with the words `args` as they are (no shell; its argv[0] is `program` itself)
// and an empty standard input. The standard output is caught, or sent to `stdout_path` when that
// is not empty (and then left out of the result).
inline Result run_words(const std::string& program, const std::vector<std::string>& args,
                        const std::string& stdout_path = "") {
  TempDir capture;
  const std::string out_path = stdout_path.empty() ? capture.file("stdout") : stdout_path;
  const std::string err_path = capture.file("stderr");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawn_error =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) throw std::runtime_error(program + ": " + std::strerror(spawn_error));
  int raw = 0;
  while (waitpid(pid, &raw, 0) == -1) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), "", read_file(err_path)};
  if (stdout_path.empty()) r.out = read_file(out_path);
  return r;
}

}  // namespace scratch
