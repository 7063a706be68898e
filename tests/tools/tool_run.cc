#include "tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tools_test {

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& stdout_path) {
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
  if (spawn_error != 0) {
    throw std::runtime_error(program + ": " + std::strerror(spawn_error));
  }
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) == -1) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  RunResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  if (stdout_path.empty()) result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

std::vector<std::string> count_words(int n, const std::vector<std::pair<int, std::string>>& set) {
  std::vector<std::string> words(static_cast<size_t>(n), "0");
  for (const auto& [column, word] : set) words.at(static_cast<size_t>(column)) = word;
  return words;
}

std::string pair_line(const std::string& label1, const std::string& label2,
                      const std::vector<std::string>& words, const std::string& end) {
  std::string line = label1 + " " + label2;
  for (const std::string& word : words) line += " " + word;
  return line + end;
}

}  // namespace tools_test
