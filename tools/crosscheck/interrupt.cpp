/*
 * Catches SIGINT, SIGTERM and SIGHUP on a watcher thread and kills the process groups of all
 * tracked children. start_interrupt_watch has to run before other threads are created, since they
 * inherit its blocked signal mask.
 */
#include "interrupt.h"

#include <signal.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

namespace crosscheck {
namespace {

std::atomic<int> caught{0};
std::atomic<bool> stopping{false};
std::mutex children_mutex;
std::set<pid_t> children;
std::thread watcher;

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

void watch() {
  sigset_t set = watched_signals();
  // The wait wakes every 100 ms, so stopping is noticed without a signal.
  timespec tick{0, 100 * 1000 * 1000};
  while (!stopping) {
    int sig = sigtimedwait(&set, nullptr, &tick);
    if (sig <= 0) continue;
    caught = sig;
    std::lock_guard lock(children_mutex);
    for (pid_t pid : children) kill(-pid, SIGKILL);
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
  if (watcher.joinable()) watcher.join();
}

bool interrupted() { return caught != 0; }
int interrupt_signal() { return caught; }

void track_child(pid_t pid) {
  std::lock_guard lock(children_mutex);
  children.insert(pid);
  // The watcher sets caught before it takes the lock, so a child added after its sweep is killed
  // here instead. The negative pid addresses a group, which the child must lead.
  if (caught) kill(-pid, SIGKILL);
}

void untrack_child(pid_t pid) {
  std::lock_guard lock(children_mutex);
  children.erase(pid);
}

}  // namespace crosscheck
