#include "running/run_parts.h"

#include <dirent.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "running/cgroup.h"
#include "running/interrupt.h"
#include "running/pid_list.h"

namespace crosscheck {

bool MemoryFile::open(const char* name) {
  fd = memfd_create(name, MFD_CLOEXEC);
  return fd >= 0;
}

std::string MemoryFile::read_up_to(std::size_t limit) const {
  std::string bytes(std::min(size(), limit), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// Process ids are reused quickly (a few tens of thousands of them here), so
// the entry counts only while it is still the program.
double cpu_seconds_of(pid_t pid, pid_t parent) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[1024];
  ssize_t got = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (got <= 0) return -1;
  buf[got] = '\0';
  // The command name may hold anything: the fields start after its last ')'.
  char* p = strrchr(buf, ')');
  if (!p) return -1;
  unsigned long long ticks = 0;
  int field = 2;  // the name was field 2
  char* rest = nullptr;
  for (char* token = strtok_r(p + 1, " ", &rest); token; token = strtok_r(nullptr, " ", &rest)) {
    ++field;
    long long value = strtoll(token, nullptr, 10);
    if ((field == 4 && value != parent) || (field == 5 && value != pid)) return -1;
    if (field >= 14 && field <= 17) ticks += static_cast<unsigned long long>(value);
    if (field == 17) break;
  }
  if (field < 17) return -1;
  static const double per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<double>(ticks) / per_second;
}

namespace {

// The most processes tree_cpu_seconds looks at: far above any process limit
// a run gets by default, and a bound on one look's work.
constexpr std::size_t kMostTreeProcesses = 4096;

// The children of every thread of `pid`, appended to `pids`.
void add_children_of(pid_t pid, std::vector<pid_t>& pids) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = opendir(path);
  if (!tasks) return;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char file[320];
    snprintf(file, sizeof file, "/proc/%d/task/%s/children", static_cast<int>(pid), e->d_name);
    int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    append_pids_from(fd, pids);
    close(fd);
  }
  closedir(tasks);
}

// Fields 14 to 17 of /proc/PID/stat (its own and its reaped children's user
// and system time), in seconds; 0 when it has gone.
double stat_cpu_seconds(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[1024];
  ssize_t got = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (got <= 0) return 0;
  buf[got] = '\0';
  char* p = strrchr(buf, ')');
  if (!p) return 0;
  unsigned long long ticks = 0;
  int field = 2;
  char* rest = nullptr;
  for (char* token = strtok_r(p + 1, " ", &rest); token && field < 17; token = strtok_r(nullptr, " ", &rest)) {
    ++field;
    if (field >= 14) ticks += strtoull(token, nullptr, 10);
  }
  static const double per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<double>(ticks) / per_second;
}

}  // namespace

double tree_cpu_seconds(pid_t top) {
  std::vector<pid_t> pids;
  add_children_of(top, pids);
  double seconds = 0;
  for (std::size_t i = 0; i < pids.size() && i < kMostTreeProcesses; ++i) {
    seconds += stat_cpu_seconds(pids[i]);
    add_children_of(pids[i], pids);
  }
  return seconds;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void set_end(RunResult& r, int status) {
  if (WIFEXITED(status)) {
    r.end = End::Exited;
    r.code = WEXITSTATUS(status);
  } else {
    r.end = End::Signaled;
    r.code = WTERMSIG(status);
  }
}

void account_cgroup_figures(const WorkerCgroup& cgroup, long long cpu_before,
                            long long oom_before, RunResult& r) {
  long long cpu = cgroup.cpu_ns();
  if (cpu_before >= 0 && cpu >= cpu_before) r.seconds = static_cast<double>(cpu - cpu_before) / 1e9;
  long long ooms = cgroup.oom_kills();
  bool ended_itself = r.end == End::Exited || r.end == End::Signaled;
  if (oom_before >= 0 && ooms > oom_before && ended_itself) r.end = End::MemoryLimit;
}

unsigned long long written_memory(const RunRequest& request, const LaunchHello& hello) {
  bool capped_tmpfs = (hello.walls & kWallTmp) && hello.root_why == 0 && !request.cwd.empty();
  return capped_tmpfs ? request.write_limit : 0;
}

void mark_own_memory(RunResult& r, const RunRequest& request) {
  bool ended_itself = r.end == End::Exited || r.end == End::Signaled;
  if (ended_itself && static_cast<double>(r.max_rss_kb) * 1024 > request.memory_limit * 1024 * 1024)
    r.end = End::MemoryLimit;
}

void mark_write_cap(RunResult& r, const RunRequest& request) {
  if (r.end != End::Exited && r.end != End::Signaled && r.end != End::OutputLimit) return;
  r.end = End::OutputLimit;
  r.error = "the write cap was reached: its working folder and /tmp hold at most " +
            std::to_string(request.write_limit) + " bytes and " + std::to_string(request.write_files) +
            " files together";
}

void classify_end(RunResult& r, const RunRequest& request, bool killed, End limit_hit, bool busy) {
  if (killed && r.end == End::Signaled && r.code == SIGKILL) r.end = limit_hit;
  // A file grown to its size limit stops the program with SIGXFSZ.
  if (r.end == End::Signaled && r.code == SIGXFSZ) r.end = End::OutputLimit;
  r.machine_busy = r.end == End::WallLimit && busy;
  // Past the output cap the answer is cut, however the program then ended.
  if (r.out.size() + r.err.size() > request.output_limit && r.end != End::NotStarted)
    r.end = End::OutputLimit;
  if (r.end == End::Signaled && r.code == SIGKILL && interrupted()) r.end = End::Interrupted;
  // A runtime that ends itself when its heap is spent (the JVM) ran out of memory.
  if (r.end == End::Exited && r.code != 0 && !request.out_of_memory.empty() &&
      r.err.find(request.out_of_memory) != std::string::npos)
    r.end = End::MemoryLimit;
  // Over the CPU limit is TL however the run ended: also when it ended between
  // two looks at its CPU time, or the wall clock stopped it first.
  bool ended_itself = r.end == End::Exited || r.end == End::Signaled;
  if ((ended_itself || r.end == End::WallLimit) && r.seconds > request.time_limit)
    r.end = End::TimeLimit;
}

}  // namespace crosscheck
