#include "output/run_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "base/stderr_write.h"

namespace orbtally::run_files {
namespace {

// A run writes about two hundred files.
constexpr int kMaxSlots = 512;

enum State : int { kFree = 0, kOpen, kComplete, kRemoved };

struct Slot {
  std::atomic<const char*> path{nullptr};
  std::atomic<int> state{kFree};
};

Slot slots[kMaxSlots];
std::atomic<int> used{0};
// The text naming the complete files, rebuilt outside the handler whenever a file completes;
// the handler only reads the pointer. Earlier texts stay alive: a handler may still hold one.
std::atomic<const char*> complete_text{nullptr};

std::mutex& lock() {
  static std::mutex m;
  return m;
}
std::deque<std::string>& texts() {
  static std::deque<std::string> t;
  return t;
}
std::deque<std::string>& paths() {
  static std::deque<std::string> p;
  return p;
}

// "<prefix>_<digits>_freq": the numbered distribution files, listed as ranges.
bool numbered(const std::string& name, std::string& prefix) {
  const std::size_t end = name.size() >= 5 ? name.size() - 5 : std::string::npos;
  if (end == std::string::npos || name.compare(end, 5, "_freq") != 0) return false;
  std::size_t i = end;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  if (i == end || i == 0 || name[i - 1] != '_') return false;
  prefix = name.substr(0, i);
  return true;
}

// The complete files in the order they were written, runs of numbered distributions of one
// kind shortened to "first to last". Called with the lock held.
void rebuild_complete_text() {
  std::vector<std::string> names;
  const int n = used.load();
  for (int i = 0; i < n; ++i)
    if (slots[i].state.load() == kComplete) names.emplace_back(slots[i].path.load());
  std::string text;
  std::size_t i = 0;
  while (i < names.size()) {
    std::string prefix, next_prefix;
    std::size_t j = i;
    if (numbered(names[i], prefix)) {
      while (j + 1 < names.size() && numbered(names[j + 1], next_prefix) && next_prefix == prefix)
        ++j;
    }
    if (!text.empty()) text += ", ";
    text += names[i];
    if (j > i + 1) {
      text += " to " + names[j];
    } else if (j == i + 1) {
      text += ", " + names[j];
    }
    i = j + 1;
  }
  texts().push_back(std::move(text));
  complete_text.store(texts().back().c_str());
}

void say(const char* s) { write_to_stderr(s); }

// Only calls that are safe in a signal handler: unlink, write, _exit.
extern "C" void on_interrupt(int sig) {
  say(sig == SIGINT ? "\nInterrupted (SIGINT)." : "\nTerminated (SIGTERM).");
  const int n = used.load();
  bool any_removed = false;
  for (int i = 0; i < n; ++i) {
    int open = kOpen;
    if (!slots[i].state.compare_exchange_strong(open, kRemoved)) continue;
    const char* path = slots[i].path.load();
    ::unlink(path);
    say(any_removed ? ", " : " Removed the unfinished ");
    say(path);
    any_removed = true;
  }
  if (any_removed) say(".");
  const char* complete = complete_text.load();
  if (complete && *complete) {
    say(" Complete: ");
    say(complete);
    say(".\n");
  } else {
    say(" No file is complete.\n");
  }
  ::_exit(128 + sig);
}

}  // namespace

int opened(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock());
  const int slot = used.load();
  if (slot >= kMaxSlots) return -1;
  paths().push_back(path);
  slots[slot].path.store(paths().back().c_str());
  slots[slot].state.store(kOpen);
  used.store(slot + 1);
  return slot;
}

void completed(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> guard(lock());
  slots[slot].state.store(kComplete);
  rebuild_complete_text();
}

void removed(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> guard(lock());
  slots[slot].state.store(kRemoved);
}

void handle_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool is_file(const std::string& path, const struct stat& input) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return st.st_dev == input.st_dev && st.st_ino == input.st_ino;
}

}  // namespace orbtally::run_files
