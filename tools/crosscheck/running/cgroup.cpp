#include "running/cgroup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

namespace crosscheck {
namespace fs = std::filesystem;

namespace {

// A cgroup file's whole text (they are small); "" when unreadable.
std::string read_cgroup_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buf[4096];
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) text.append(buf, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// Writes text to a cgroup file in one write, as the kernel wants it.
bool write_small(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t put = write(fd, text.data(), text.size());
  int saved = errno;
  bool ok = close(fd) == 0 && put == static_cast<ssize_t>(text.size());
  errno = saved;
  return ok;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A cgroup file kept open, read afresh from its start; "" on an error.
std::string read_again(int fd) {
  char buf[1024];
  ssize_t got;
  while ((got = pread(fd, buf, sizeof buf - 1, 0)) < 0 && errno == EINTR) {
  }
  return got > 0 ? std::string(buf, static_cast<std::size_t>(got)) : std::string();
}

// The number after "key " at the start of a line of a flat keyed file; -1
// when absent.
long long keyed_number(const std::string& text, const std::string& key) {
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, key.size(), key) == 0 && at + key.size() < text.size() &&
        text[at + key.size()] == ' ')
      return std::atoll(text.c_str() + at + key.size() + 1);
    at = text.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
  }
  return -1;
}

bool has_word(const std::string& text, const std::string& word) {
  std::istringstream in(text);
  for (std::string w; in >> w;)
    if (w == word) return true;
  return false;
}

struct Mount {
  std::string point, root;
  bool v2 = false;
  std::vector<std::string> controllers;  // v1: from its super options
};

std::vector<Mount> cgroup_mounts() {
  std::vector<Mount> mounts;
  std::istringstream in(read_cgroup_file("/proc/self/mountinfo"));
  for (std::string line; std::getline(in, line);) {
    // ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER
    std::istringstream words(line);
    std::string id, parent, dev, root, point, options, w;
    words >> id >> parent >> dev >> root >> point >> options;
    while (words >> w && w != "-") {
    }
    std::string type, source, super;
    words >> type >> source >> super;
    if (type != "cgroup" && type != "cgroup2") continue;
    Mount m{point, root, type == "cgroup2", {}};
    std::istringstream opts(super);
    for (std::string o; std::getline(opts, o, ',');) m.controllers.push_back(o);
    mounts.push_back(m);
  }
  return mounts;
}

// This process's cgroup path in the hierarchy with `controller` ("" for v2).
std::string own_path(const std::string& controller) {
  std::istringstream in(read_cgroup_file("/proc/self/cgroup"));
  for (std::string line; std::getline(in, line);) {
    auto a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    std::string list = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    bool v2_line = list.empty() && line.compare(0, a, "0") == 0;
    bool listed = (',' + list + ',').find(',' + controller + ',') != std::string::npos;
    if (controller.empty() ? v2_line : listed) return path;
  }
  return "";
}

// The folder of this process's cgroup under a mount.
std::string own_folder(const Mount& m, const std::string& path) {
  std::string relative = path;
  if (m.root != "/" && relative.rfind(m.root, 0) == 0) relative = relative.substr(m.root.size());
  return (fs::path(m.point) / fs::path(relative).relative_path()).lexically_normal().string();
}

std::string folder_name() { return "crosscheck-" + std::to_string(getpid()); }

bool process_alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Kills what is left in a folder of cgroups and removes it, deepest first.
void remove_folder(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_directory(ec)) remove_folder(entry.path().string());
  if (exists(dir + "/cgroup.kill")) write_small(dir + "/cgroup.kill", "1");
  for (int round = 0; round < 100 && rmdir(dir.c_str()) != 0 && errno == EBUSY; ++round) {
    std::istringstream procs(read_cgroup_file(dir + "/cgroup.procs"));
    for (long pid; procs >> pid;)
      if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Removes a folder of cgroups, deepest first, where nothing runs any more.
void remove_if_empty(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_directory(ec)) remove_if_empty(entry.path().string());
  rmdir(dir.c_str());
}

// Each crosscheck holds a lock on its folders for as long as it lives: the
// kernel lets go of it when the process ends, however it ends.
std::vector<int> held_locks;

// Locks a folder of cgroups: 0, else the errno (EWOULDBLOCK: a live
// process holds it). With `keep` the lock is held until this process ends.
int lock_folder(const std::string& dir, bool keep) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int why = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  if (why == 0 && keep) held_locks.push_back(fd);
  else close(fd);
  return why;
}

// Folders left by a crosscheck that did not end normally (killed, say):
// only empty ones go (its runs ended with its launchers). A folder whose
// owner is not seen may belong to a crosscheck in another pid namespace
// sharing this cgroup tree: one that holds its lock is left alone, and the
// processes in any of them are not ours to kill (a crosscheck built before
// the lock holds none).
void remove_stale(const std::string& parent) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("crosscheck-", 0) != 0 || !entry.is_directory(ec)) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + 11, &end, 10);
    if (*end != '\0' || pid <= 0 || process_alive(static_cast<pid_t>(pid))) continue;
    if (lock_folder(entry.path().string(), false) != EWOULDBLOCK)
      remove_if_empty(entry.path().string());
  }
}

// Makes parent/crosscheck-PID; "" when that is not allowed.
std::string make_base(const std::string& parent) {
  remove_stale(parent);
  std::string base = (std::filesystem::path(parent) / folder_name()).lexically_normal().string();
  if (mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) return "";
  lock_folder(base, true);
  return base;
}

// v2: a folder where the memory and pids controllers can be enabled for
// workers: below this process's own cgroup, else beside it (a delegated
// parent, such as systemd's user service, already enables them).
CgroupTree v2_tree(const std::string& own, const std::string& mount_point, bool want_memory,
                   bool want_pids) {
  CgroupTree best;
  std::vector<std::string> candidates = {own};
  if (own != mount_point) candidates.push_back(fs::path(own).parent_path().string());
  for (const auto& parent : candidates) {
    std::string base = make_base(parent);
    if (base.empty()) continue;
    std::string controllers = read_cgroup_file(base + "/cgroup.controllers");
    std::string enable;
    if (want_memory && has_word(controllers, "memory")) enable += " +memory";
    if (want_pids && has_word(controllers, "pids")) enable += " +pids";
    if (!enable.empty()) write_small(base + "/cgroup.subtree_control", enable.substr(1));
    std::string enabled = read_cgroup_file(base + "/cgroup.subtree_control");
    CgroupTree t;
    t.base = base;
    t.v2 = true;
    t.memory = want_memory && has_word(enabled, "memory");
    t.pids = want_pids && has_word(enabled, "pids");
    t.kill = exists(base + "/cgroup.kill");
    t.cpu = exists(base + "/cpu.stat");
    int score = t.memory * 4 + t.pids * 2 + t.kill + t.cpu;
    int best_score = best.memory * 4 + best.pids * 2 + best.kill + best.cpu;
    if (best.base.empty() || score > best_score) {
      if (!best.base.empty()) remove_folder(best.base);
      best = t;
    } else {
      remove_folder(base);
    }
    if (t.memory == want_memory && t.pids == want_pids) break;
  }
  return best;
}

// Whether a process of this user can move itself into a cgroup made below
// `base`, as each run does: making a folder is not enough where the kernel
// also wants write access to the cgroups between (cgroup v2 delegation).
bool can_enter(const std::string& base) {
  std::string leaf = base + "/probe";
  if (mkdir(leaf.c_str(), 0755) != 0 && errno != EEXIST) return false;
  int fd = open((leaf + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
  bool entered = false;
  if (fd >= 0) {
    // vfork: a copy of crosscheck's memory would cost more than the probe.
    pid_t child = vfork();
    if (child == 0) _exit(write(fd, "0", 1) == 1 ? 0 : 1);
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    entered = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    close(fd);
  }
  remove_folder(leaf);
  return entered;
}

std::string describe(const CgroupTree& t) {
  return std::string(t.v2 ? "cgroup v2 " : "cgroup v1 ") + t.base;
}

MachineCgroups probe() {
  MachineCgroups m;
  bool v1_memory = false, v1_pids = false;
  std::vector<Mount> mounts = cgroup_mounts();
  // The v1 trees of these controllers that this user can use.
  auto add_v1 = [&](std::initializer_list<const char*> wanted) {
    for (const auto& mount : mounts) {
      if (mount.v2) continue;
      for (const char* c : wanted) {
        if (std::find(mount.controllers.begin(), mount.controllers.end(), c) == mount.controllers.end())
          continue;
        std::string own = own_path(c);
        if (own.empty()) continue;
        std::string base = make_base(own_folder(mount, own));
        if (base.empty()) continue;
        CgroupTree t;
        t.base = base;
        std::string name = c;
        t.memory = name == "memory" && exists(base + "/memory.limit_in_bytes");
        t.pids = name == "pids" && exists(base + "/pids.max");
        t.cpu = name == "cpuacct" && exists(base + "/cpuacct.usage");
        v1_memory |= t.memory;
        v1_pids |= t.pids;
        if ((t.memory || t.pids || t.cpu) && can_enter(base)) m.trees.push_back(t);
        else remove_folder(base);
      }
    }
  };
  add_v1({"memory", "pids"});
  for (const auto& mount : mounts) {
    if (!mount.v2) continue;
    CgroupTree t = v2_tree(own_folder(mount, own_path("")), mount.point, !v1_memory, !v1_pids);
    if (t.base.empty()) continue;
    if ((t.memory || t.pids || t.kill || t.cpu) && can_enter(t.base)) m.trees.push_back(t);
    else remove_folder(t.base);
    break;
  }
  // v1's cpuacct only where cgroup2's cpu.stat is not there to be read: a
  // tree each run enters for nothing costs every run (and its probe, a
  // move into a v1 cgroup, waits for the kernel's readers).
  if (!m.with(&CgroupTree::cpu)) add_v1({"cpuacct"});
  auto how = [&](bool CgroupTree::*wall, std::string* out) {
    if (const CgroupTree* t = m.with(wall)) *out = describe(*t);
  };
  how(&CgroupTree::memory, &m.memory_how);
  how(&CgroupTree::pids, &m.pids_how);
  how(&CgroupTree::kill, &m.kill_how);
  how(&CgroupTree::cpu, &m.cpu_how);
  const std::string none = mounts.empty() ? "no cgroup file system is mounted"
                                          : "no cgroup this user may make folders in and move "
                                            "processes into";
  if (m.memory_how.empty()) m.memory_missing = none + " with the memory controller";
  if (m.pids_how.empty()) m.pids_missing = none + " with the pids controller";
  if (m.kill_how.empty()) m.kill_missing = none + " with cgroup.kill";
  if (m.cpu_how.empty()) m.cpu_missing = none + " that measures CPU time";
  return m;
}

std::mutex machine_mutex;
std::unique_ptr<MachineCgroups> machine;
std::atomic<int> workers_made{0};

void remove_at_exit() { remove_machine_cgroups(); }

}  // namespace

const CgroupTree* MachineCgroups::with(bool CgroupTree::*wall) const {
  for (const auto& t : trees)
    if (t.*wall) return &t;
  return nullptr;
}

const MachineCgroups& machine_cgroups() {
  std::lock_guard lock(machine_mutex);
  if (!machine) {
    machine = std::make_unique<MachineCgroups>(probe());
    std::atexit(remove_at_exit);
  }
  return *machine;
}

void remove_machine_cgroups() {
  std::lock_guard lock(machine_mutex);
  if (!machine) return;
  for (const auto& t : machine->trees) remove_folder(t.base);
  machine->trees.clear();
}

std::unique_ptr<WorkerCgroup> WorkerCgroup::make() {
  const MachineCgroups& m = machine_cgroups();
  if (m.trees.empty()) return nullptr;
  std::unique_ptr<WorkerCgroup> w(new WorkerCgroup);
  std::string name = "/w" + std::to_string(workers_made++);
  for (const auto& t : m.trees) {
    std::string dir = t.base + name;
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) continue;
    w->dirs_.push_back(dir);
    w->procs_.push_back(dir + "/cgroup.procs");
    if (t.memory) {
      w->memory_ = dir;
      w->memory_v2_ = t.v2;
      w->oom_fd_ = open((dir + (t.v2 ? "/memory.events" : "/memory.oom_control")).c_str(),
                        O_RDONLY | O_CLOEXEC);
      w->usage_fd_ = open((dir + (t.v2 ? "/memory.current" : "/memory.usage_in_bytes")).c_str(),
                          O_RDONLY | O_CLOEXEC);
      // Swap would let a run grow past its limit unseen.
      if (t.v2) write_small(dir + "/memory.swap.max", "0");
    }
    if (t.pids) {
      w->pids_ = dir;
      w->pids_events_fd_ = open((dir + "/pids.events").c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (t.kill) w->kill_ = dir;
    if (t.cpu) {
      w->cpu_ = dir;
      w->cpu_v2_ = t.v2;
      w->cpu_fd_ = open((dir + (t.v2 ? "/cpu.stat" : "/cpuacct.usage")).c_str(), O_RDONLY | O_CLOEXEC);
    }
  }
  if (w->dirs_.empty()) return nullptr;
  return w;
}

WorkerCgroup::~WorkerCgroup() {
  for (int fd : {oom_fd_, cpu_fd_, usage_fd_, pids_events_fd_})
    if (fd >= 0) close(fd);
  kill_all();
  for (const auto& dir : dirs_) remove_folder(dir);
}

Status WorkerCgroup::set_limits(unsigned long long memory_bytes, int processes) {
  int failure = 0;  // the errno of the first write that failed
  auto write = [&](const std::string& file, const std::string& value) {
    bool written = write_small(file, value);
    if (!written && failure == 0) failure = errno ? errno : EIO;
    return written;
  };
  if (!memory_.empty() && memory_bytes != memory_bytes_) {
    std::string bytes = std::to_string(memory_bytes);
    bool ok = true;
    if (memory_v2_) {
      ok = write(memory_ + "/memory.max", bytes);
    } else {
      // memsw (memory and swap) may not go below the memory limit: the
      // order of the two writes depends on the direction.
      bool memsw = exists(memory_ + "/memory.memsw.limit_in_bytes");
      if (memsw && memory_bytes > memory_bytes_) write_small(memory_ + "/memory.memsw.limit_in_bytes", bytes);
      ok = write(memory_ + "/memory.limit_in_bytes", bytes);
      if (memsw) write_small(memory_ + "/memory.memsw.limit_in_bytes", bytes);
    }
    if (ok) memory_bytes_ = memory_bytes;
  }
  if (!pids_.empty() && processes != processes_) {
    if (write(pids_ + "/pids.max", std::to_string(processes))) processes_ = processes;
  }
  if (failure != 0) return Diagnostic{"", 0, std::strerror(failure)};
  return Done{};
}

namespace {

// What a cgroup may hold between runs without a reclaim: the kernel's own
// small objects of the files and processes that were there.
constexpr long long kLeftoverCharge = 4ll << 20;
// Rounds of reclaim, a millisecond apart: freeing an ended run's memory may
// still be under way (a namespace's SysV segments go in the background).
constexpr int kReclaimRounds = 20;

long long charged_now(int fd) {
  std::string text = read_again(fd);
  return text.empty() ? -1 : std::atoll(text.c_str());
}

}  // namespace

unsigned long long WorkerCgroup::release_charge() {
  if (usage_fd_ < 0) return 0;
  long long used = charged_now(usage_fd_);
  for (int round = 0; round < kReclaimRounds && used > kLeftoverCharge; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // No process is in the cgroup now: all of it may go.
    if (memory_v2_) write_small(memory_ + "/memory.reclaim", std::to_string(used));
    else write_small(memory_ + "/memory.force_empty", "0");
    used = charged_now(usage_fd_);
  }
  return used > kLeftoverCharge ? static_cast<unsigned long long>(used) : 0;
}

long long WorkerCgroup::forks_refused() const {
  if (pids_events_fd_ < 0) return -1;
  return keyed_number(read_again(pids_events_fd_), "max");
}

long long WorkerCgroup::oom_kills() const {
  if (oom_fd_ < 0) return -1;
  return keyed_number(read_again(oom_fd_), "oom_kill");
}

long long WorkerCgroup::cpu_ns() const {
  if (cpu_fd_ < 0) return -1;
  std::string text = read_again(cpu_fd_);
  if (!cpu_v2_) return text.empty() ? -1 : std::atoll(text.c_str());
  long long usec = keyed_number(text, "usage_usec");
  return usec < 0 ? -1 : usec * 1000;
}

void WorkerCgroup::kill_all(bool wait) const {
  if (!kill_.empty()) write_small(kill_ + "/cgroup.kill", "1");
  if (!wait && !kill_.empty()) return;
  // Rounds over the members: with the process limit in place a fork race
  // ends within a few rounds; waits for the members to be gone.
  for (int round = 0; round < 200; ++round) {
    bool any = false;
    for (const auto& procs : procs_) {
      std::istringstream in(read_cgroup_file(procs));
      // A process of another pid namespace reads as 0: kill(0) would be
      // crosscheck's own process group.
      for (long pid; in >> pid;) {
        any = true;
        if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
      }
    }
    if (!any || !wait) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(round < 10 ? 1 : 10));
  }
}

}  // namespace crosscheck
