#include "running/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "running/temp_dir.h"

namespace crosscheck {
namespace {

std::atomic<int> caught{0};
std::atomic<bool> stopping{false};
std::mutex children_mutex;
std::set<pid_t> children;
std::thread watcher;
std::mutex cleanup_mutex;
std::set<std::string> cleanups;

// How long the main thread may take to wind down on its own after a signal.
constexpr auto kGrace = std::chrono::milliseconds(300);

// Removes the registered folders and ends the process; the main thread did
// not finish within the grace (it is busy in a phase that does not poll).
[[noreturn]] void end_now(int sig) {
  {
    std::lock_guard lock(cleanup_mutex);
    // A worker may still be adding a file while the tree goes: a few rounds.
    for (const auto& path : cleanups)
      for (int round = 0; round < 3 && access(path.c_str(), F_OK) == 0; ++round) remove_tree(path);
  }
  static const char message[] = "crosscheck: interrupted\n";
  ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  _exit(128 + sig);
}

// Sent to the watcher alone when crosscheck ends: it stops waiting at once
// (a tick of its wait was up to 100 ms added to every crosscheck's end).
int wake_signal() { return SIGRTMIN + 2; }

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, wake_signal()}) sigaddset(&set, s);
  return set;
}

void watch() {
  sigset_t set = watched_signals();
  timespec tick{0, 100 * 1000 * 1000};
  while (!stopping) {
    int sig = sigtimedwait(&set, nullptr, &tick);
    if (sig <= 0 || sig == wake_signal()) continue;
    caught = sig;
    {
      std::lock_guard lock(children_mutex);
      for (pid_t pid : children) kill(-pid, SIGKILL);
    }
    auto give_up = std::chrono::steady_clock::now() + kGrace;
    while (!stopping) {
      if (std::chrono::steady_clock::now() >= give_up) end_now(sig);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace

void start_interrupt_watch() {
  sigset_t set = watched_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  watcher = std::thread(watch);
}

void stop_interrupt_watch() {
  stopping = true;
  if (!watcher.joinable()) return;
  pthread_kill(watcher.native_handle(), wake_signal());
  watcher.join();
}

bool interrupted() { return caught != 0; }
int interrupt_signal() { return caught; }

void register_cleanup(const std::string& path) {
  std::lock_guard lock(cleanup_mutex);
  cleanups.insert(path);
}

void unregister_cleanup(const std::string& path) {
  std::lock_guard lock(cleanup_mutex);
  cleanups.erase(path);
}

void track_child(pid_t pid) {
  std::lock_guard lock(children_mutex);
  children.insert(pid);
  if (caught) kill(-pid, SIGKILL);
}

void untrack_child(pid_t pid) {
  std::lock_guard lock(children_mutex);
  children.erase(pid);
}

}  // namespace crosscheck
