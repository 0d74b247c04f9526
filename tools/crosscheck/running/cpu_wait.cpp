#include "running/cpu_wait.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace crosscheck {
namespace {

// No run is followed beyond this many processes.
constexpr std::size_t kMaxProcesses = 256;

// The first page of a small file (a /proc stat line), "" when it cannot be read.
std::string read_first_page(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buf[4096];
  ssize_t got = read(fd, buf, sizeof buf - 1);
  close(fd);
  return got > 0 ? std::string(buf, static_cast<std::size_t>(got)) : "";
}

// True when the task is running or on a run queue (state R).
bool task_runnable(pid_t pid, const char* tid) {
  char path[320];
  std::snprintf(path, sizeof path, "/proc/%d/task/%s/stat", static_cast<int>(pid), tid);
  std::string text = read_first_page(path);
  // The command name may hold anything: the state follows its last ')'.
  std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'R';
}

void add_children(pid_t pid, const char* tid, std::vector<pid_t>& queue) {
  char path[320];
  std::snprintf(path, sizeof path, "/proc/%d/task/%s/children", static_cast<int>(pid), tid);
  std::string text = read_first_page(path);
  const char* p = text.c_str();
  char* end = nullptr;
  for (long child = std::strtol(p, &end, 10); end != p; child = std::strtol(p, &end, 10)) {
    if (queue.size() < kMaxProcesses) queue.push_back(static_cast<pid_t>(child));
    p = end;
  }
}

}  // namespace

bool is_computing(pid_t leader) {
  std::vector<pid_t> queue{leader};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    char tasks[64];
    std::snprintf(tasks, sizeof tasks, "/proc/%d/task", static_cast<int>(queue[i]));
    DIR* dir = opendir(tasks);
    if (!dir) continue;
    bool runnable = false;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      if ((runnable = task_runnable(queue[i], e->d_name))) break;
      add_children(queue[i], e->d_name, queue);
    }
    closedir(dir);
    if (runnable) return true;
  }
  return false;
}

}  // namespace crosscheck
