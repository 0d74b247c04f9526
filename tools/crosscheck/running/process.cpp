#include "running/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "running/cpu_wait.h"
#include "running/interrupt.h"
#include "running/launcher_client.h"
#include "running/run_environment.h"
#include "running/run_parts.h"
#include "running/spawn_attr.h"
#include "running/walls.h"

namespace crosscheck {
namespace {

using Clock = std::chrono::steady_clock;

// How often a running program's CPU time and output size are looked at.
constexpr auto kCheckEvery = std::chrono::milliseconds(10);
// After a kill, how long the end may take before the run is given up.
constexpr auto kKillGrace = std::chrono::seconds(5);
// No deadline lies further ahead than this, whatever the limit.
constexpr double kLongestWait = 1e7;

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

double wall_limit(const RunRequest& request) {
  return request.wall_limit > 0 ? request.wall_limit : kWallFactor * request.time_limit;
}

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::clamp(s, 0.0, kLongestWait)));
}

bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Where the end of a run comes from: the resident launcher's report on its
// socket, or (started directly) the child's own end.
struct EndSource {
  LauncherClient* launcher = nullptr;
  WorkerCgroup* cgroup = nullptr;  // the launcher's cgroups, if any
  long long cpu_before = -1;       // their CPU time before the run
  long long oom_before = -1;       // their memory-limit kills before the run
  long long forks_before = -1;     // their forks refused at the process limit before the run
  int pidfd = -1;  // direct start: pollable end of the child; -1: poll waitid
  LaunchEnded report;
  bool lost = false;  // the launcher died before it reported
};

// Waits for the program's end and stops it at its limits: CPU time, the
// wall-clock stop and the size of its output, looked at every few
// milliseconds, and an interrupt of crosscheck. `group` is the program's
// process group; for a program sent to the launcher it is known once the
// launcher reports the start (0 until then: a kill waits for it).
class Watch {
 public:
  Watch(pid_t group, const MemoryFile& out, const MemoryFile& err, EndSource& source,
        const RunRequest& request)
      : group_(group), out_(out), err_(err), source_(source), request_(request) {
    began_ = Clock::now();
    wall_deadline_ = own_time_deadline();
    next_check_ = began_ + kCheckEvery;
  }

  void run() {
    while (!ended_) {
      auto now = Clock::now();
      if (!killed_) check_limits(now);
      if (killed_ && now - killed_at_ > kKillGrace) return;  // given up
      if (!step(now)) return;
    }
  }

  pid_t group() const { return group_; }
  int start_error() const { return start_error_; }
  bool killed() const { return killed_; }
  End limit_hit() const { return limit_hit_; }
  bool ended() const { return ended_; }
  double computing() const { return computing_; }
  bool machine_busy() const { return machine_busy_; }

 private:
  // The wall-clock stop: kWallFactor times the limit of time the run spent
  // neither on a CPU nor waiting for one (sleeping, blocked), up to
  // kBusyWallFactor times the limit in all.
  Clock::time_point own_time_deadline() const {
    double limit = request_.time_limit;
    return began_ + seconds(std::min(wall_limit(request_) + computing_, kBusyWallFactor * limit));
  }
  bool at_busy_stop() const {
    return wall_limit(request_) + computing_ >= kBusyWallFactor * request_.time_limit;
  }

  // The time since the last look counts as computing when the run is
  // computing now (sampled every kCheckEvery).
  void look_at_computing(Clock::time_point now) {
    auto since = std::max(last_look_, began_);
    last_look_ = now;
    if (group_ <= 0 || now <= since || !is_computing(group_)) return;
    computing_ += std::chrono::duration<double>(now - since).count();
    wall_deadline_ = own_time_deadline();
  }

  void check_limits(Clock::time_point now) {
    if (interrupted()) return kill_group(End::Interrupted);
    if (now >= wall_deadline_) {
      look_at_computing(now);  // computing till now moves the stop
      if (now >= wall_deadline_) {
        machine_busy_ = at_busy_stop();
        return kill_group(End::WallLimit);
      }
    }
    if (now < next_check_) return;
    next_check_ = now + kCheckEvery;
    look_at_computing(now);
    if (cpu_seconds() > request_.time_limit) return kill_group(End::TimeLimit);
    // Each size is at most the file system's limit, so the sum does not wrap.
    if (out_.size() + err_.size() > request_.output_limit) kill_group(End::OutputLimit);
  }

  // CPU time so far: the cgroup's, which counts children nobody waits for,
  // else the program's own and that of the children it reaped.
  double cpu_seconds() const {
    if (source_.cgroup && source_.cpu_before >= 0) {
      long long now = source_.cgroup->cpu_ns();
      if (now >= 0) return static_cast<double>(now - source_.cpu_before) / 1e9;
    }
    pid_t parent = source_.launcher ? source_.launcher->pid() : getpid();
    double own = group_ > 0 ? cpu_seconds_of(group_, parent) : -1;
    // Everything below the launcher is this run's (it serves one at a
    // time, and what the run leaves comes back to it): the children nobody
    // waits for count while they burn CPU.
    if (source_.launcher && own >= 0) return std::max(own, tree_cpu_seconds(parent));
    return own;
  }

  // One round of waiting; false once there is nothing more worth waiting for.
  bool step(Clock::time_point now) {
    int end_fd = source_.launcher ? source_.launcher->socket() : source_.pidfd;
    pollfd fd{end_fd, POLLIN, 0};
    int got = poll(&fd, end_fd >= 0 ? 1 : 0, wait_ms(now, end_fd < 0));
    if (got < 0 && errno != EINTR) return false;
    if (got > 0 || (end_fd < 0 && has_ended(group_))) on_report();
    return true;
  }

  int wait_ms(Clock::time_point now, bool polling_for_end) const {
    auto until = [&](Clock::time_point t) {
      auto ms = std::chrono::duration<double, std::milli>(t - now).count();
      return ms <= 0 ? 0 : static_cast<int>(std::min(std::ceil(ms), 1000.0));
    };
    if (killed_) return until(killed_at_ + kKillGrace);
    int ms = std::min(until(wall_deadline_), until(next_check_));
    return polling_for_end ? std::min(ms, 10) : ms;
  }

  void on_report() {
    if (!source_.launcher) {
      ended_ = true;
      kill(-group_, SIGKILL);  // whatever the program left running in its group
      return;
    }
    if (group_ == 0) return on_start();
    // Everything the program started has been reaped with it.
    ended_ = true;
    if (auto report = source_.launcher->read_ended()) source_.report = *report;
    else source_.lost = true;
  }

  // The launcher's report of the start: the program's group, or why it
  // could not start.
  void on_start() {
    std::optional<LaunchStarted> read = source_.launcher->read_started();
    LaunchStarted started = read.value_or(LaunchStarted{});
    if (!read) {
      ended_ = source_.lost = true;
    } else if (started.error != 0) {
      ended_ = true;
      start_error_ = started.error;
    } else {
      group_ = started.pid;
      track_child(group_);
      // The wall clock runs from the program's own start.
      auto began = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
          std::chrono::nanoseconds(started.start_ns)));
      began_ = std::max(began_, began);
      wall_deadline_ = own_time_deadline();
      if (killed_) kill_all();  // a limit or an interrupt came first
    }
  }

  // Stops the program and everything in its group and its cgroup.
  void kill_group(End why) {
    killed_ = true;
    killed_at_ = Clock::now();
    limit_hit_ = why;
    kill_all();
  }

  void kill_all() {
    if (group_ > 0) kill(-group_, SIGKILL);
    if (source_.cgroup && group_ > 0) source_.cgroup->kill_all(false);
  }

  pid_t group_;
  const MemoryFile& out_;
  const MemoryFile& err_;
  EndSource& source_;
  const RunRequest& request_;
  Clock::time_point began_, wall_deadline_, next_check_, killed_at_, last_look_;
  double computing_ = 0;  // seconds the run was seen computing (on or waiting for a CPU)
  bool machine_busy_ = false;
  int start_error_ = 0;
  bool killed_ = false;
  bool ended_ = false;
  End limit_hit_ = End::TimeLimit;
};

int reap(pid_t pid, rusage* usage) {
  int status = 0;
  while (wait4(pid, &status, 0, usage) < 0 && errno == EINTR) {
  }
  return status;
}

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { init_program_spawn_attr(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// The streams of one run, opened before it starts.
struct Streams {
  MemoryFile out, err;
  int in = -1;
  ~Streams() { close_fd(in); }
};

// Starts the program directly (no launcher); its pid, or 0 with r.error set.
pid_t spawn_directly(const RunRequest& request, Streams& s, RunResult& r) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, s.in, 0);
  posix_spawn_file_actions_adddup2(&fa, s.out.fd, 1);
  posix_spawn_file_actions_adddup2(&fa, s.err.fd, 2);
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, request.cwd.c_str());
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);  // only the standard streams
  char home[PATH_MAX + 8];
  const char* envp[4 + kMostAddedVariables];
  std::vector<const char*> added;
  for (const auto& v : request.env) added.push_back(v.c_str());
  fill_run_environment(request.cwd.c_str(), home, envp, added.data(), added.size());
  SpawnAttr attr;
  std::vector<std::string> strings = {request.program};
  strings.insert(strings.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, request.program.c_str(), &fa, &attr.attr, argv.data(),
                       const_cast<char* const*>(envp));
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    r.error = "cannot start " + request.program + ": " + strerror(rc);
    return 0;
  }
  return pid;
}

// True when `path` is `folder` or lies below it (both normal and absolute).
bool path_below(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
}

// The runtimes installed on crosscheck's own PATH outside the system's
// folders (pyenv's shims, say): the folder above a `bin` or `shims` folder,
// else the entry itself; never a home folder or a folder just below /.
const std::vector<std::string>& runtime_folders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> found;
    const char* path = std::getenv("PATH");
    const char* home = std::getenv("HOME");
    std::string all = path ? path : "";
    for (std::size_t start = 0; start < all.size();) {
      std::size_t colon = std::min(all.find(':', start), all.size());
      std::filesystem::path entry = std::filesystem::path(all.substr(start, colon - start)).lexically_normal();
      start = colon + 1;
      if (!entry.is_absolute()) continue;
      if (!entry.has_filename()) entry = entry.parent_path();
      if (entry.filename() == "bin" || entry.filename() == "shims") entry = entry.parent_path();
      std::string folder = entry.string();
      std::size_t depth = static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
      if (depth < 2 || path_below(folder, "/usr") || (home && folder == home)) continue;
      found.push_back(folder);
    }
    return found;
  }();
  return folders;
}

// What the run sees read-only in its root besides the system's folders:
// its program (with the whole runtime folder it lies in, if any), every
// file or folder its arguments name by an absolute path, and what the
// request adds. Paths inside another, or in the run's own folder, go. For
// a group, what any of its members sees (they share one root).
std::vector<std::string> shown_paths_of(const RunRequest* const* requests, std::size_t count) {
  const RunRequest& request = *requests[0];
  std::vector<std::string> paths;
  auto add = [&](const std::string& path) {
    std::error_code ec;
    if (path.empty() || path[0] != '/' || !std::filesystem::exists(path, ec)) return;
    paths.push_back(std::filesystem::path(path).lexically_normal().string());
    while (paths.back().size() > 1 && paths.back().back() == '/') paths.back().pop_back();
  };
  for (std::size_t i = 0; i < count; ++i) {
    const RunRequest& run = *requests[i];
    add(run.program);
    for (const auto& folder : runtime_folders())
      if (path_below(run.program, folder)) add(folder);
    for (const auto& arg : run.args)
      if (!arg.empty() && arg[0] == '/') add(arg);
    for (const auto& path : run.visible) add(path);
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> kept;
  std::string cwd = request.cwd.empty() ? "" : std::filesystem::path(request.cwd).lexically_normal().string();
  for (const auto& path : paths) {
    if (!cwd.empty() && path_below(path, cwd)) continue;
    if (!kept.empty() && path_below(path, kept.back())) continue;
    kept.push_back(path);
  }
  return kept;
}

std::vector<std::string> shown_paths(const RunRequest& request) {
  const RunRequest* one = &request;
  return shown_paths_of(&one, 1);
}


// Sets up the walls of a run sent to the launcher: its cgroup's limits and
// the figures before it, and the resource limits that travel with it. False
// with r.error set when a limit cannot be set.
bool behind_walls(const RunRequest& request, EndSource& source, LaunchRequest* head, RunResult* r) {
  WorkerCgroup* cgroup = source.launcher->cgroup();
  RunRlimits limits = rlimits_for(request.memory_limit, request.process_limit,
                                  std::max(request.output_limit + 1, request.file_limit), cgroup);
  head->address_space = request.limit_address_space ? limits.address_space : 0;
  head->file_size = limits.file_size;
  head->processes = limits.processes;
  head->write_bytes = request.write_limit;
  head->write_files = static_cast<std::uint32_t>(std::max(request.write_files, 0));
  head->cgroups = cgroup ? 1 : 0;
  if (!cgroup) return true;
  // What earlier runs left charged there is reclaimed first; whatever
  // cannot be is added to the limit, so that this run has all of its own.
  unsigned long long leftover = cgroup->release_charge();
  unsigned long long written = written_memory(request, source.launcher->hello());
  if (Status set = cgroup->set_limits(mib_to_bytes(request.memory_limit) + leftover + written, request.process_limit);
      !set) {
    r->error = "cannot set the limits of " + request.program + "'s cgroup: " + set.diagnostic().message;
    return false;
  }
  source.cgroup = cgroup;
  source.cpu_before = cgroup->cpu_ns();
  source.oom_before = cgroup->oom_kills();
  source.forks_before = cgroup->forks_refused();
  return true;
}

// The cgroup's figures of an ended run (see account_cgroup_figures).
void account_in_cgroup(const EndSource& source, const RunRequest& request, RunResult& r) {
  account_cgroup_figures(*source.cgroup, source.cpu_before, source.oom_before, r);
  // A fork bomb ends at TL or WALL: the note says why it never got further.
  long long refused = source.cgroup->forks_refused();
  if (source.forks_before >= 0 && refused > source.forks_before)
    r.error = "the process limit of " + std::to_string(request.process_limit) +
              " was reached: a fork was refused";
}

void finish_launched(const EndSource& source, const Watch& watch, const RunRequest& request,
                     RunResult& r) {
  if (watch.start_error() != 0) {
    r.error = "cannot start " + request.program + ": " + strerror(watch.start_error());
    if (int why = source.launcher->hello().root_why; why != 0)
      r.error = "cannot start " + request.program + ": no root of its own could be built for its run (" +
                strerror(why) + "; see crosscheck doctor)";
    return;
  }
  if (!watch.ended() || source.lost) {
    // The launcher died or could not end the run: nothing more comes from it.
    if (watch.group() > 0) kill(-watch.group(), SIGKILL);
    LauncherClient::discard();
    r.end = watch.killed() ? watch.limit_hit() : End::NotStarted;
    if (!watch.killed()) r.error = std::string(kLauncherName) + " ended before the run did";
    return;
  }
  set_end(r, source.report.status);
  r.max_rss_kb = static_cast<long>(source.report.max_rss_kb);
  r.seconds = static_cast<double>(source.report.cpu_ns) / 1e9;
  r.wall_seconds = static_cast<double>(source.report.wall_ns) / 1e9;
  if (source.cgroup) account_in_cgroup(source, request, r);
  if (source.report.write_cap) mark_write_cap(r, request);
  if (source.cgroup && written_memory(request, source.launcher->hello()) > 0) mark_own_memory(r, request);
}

void finish_direct(pid_t pid, RunResult& r, Clock::time_point start) {
  kill(-pid, SIGKILL);  // nothing of the group outlives the run
  rusage usage{};
  set_end(r, reap(pid, &usage));
  r.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.max_rss_kb = usage.ru_maxrss;
}

}  // namespace

std::vector<std::string> shown_paths_of_group(const std::vector<RunRequest>& members) {
  std::vector<const RunRequest*> all;
  for (const RunRequest& r : members) all.push_back(&r);
  return all.empty() ? std::vector<std::string>{} : shown_paths_of(all.data(), all.size());
}

RunResult run_process(const RunRequest& request) {
  RunResult r;
  Streams s;
  if (!s.out.open("stdout") || !s.err.open("stderr")) {
    r.error = std::string("memfd_create: ") + strerror(errno);
    return r;
  }
  const std::string in_path = request.stdin_path.empty() ? "/dev/null" : request.stdin_path;
  s.in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.in < 0) {
    r.error = "cannot open " + in_path + ": " + strerror(errno);
    return r;
  }

  EndSource source;
  source.launcher = request.walled ? LauncherClient::for_this_thread() : nullptr;
  auto start = Clock::now();
  pid_t pid = 0;  // through the launcher: known once it reports the start
  if (source.launcher) {
    LaunchRequest head;
    if (!behind_walls(request, source, &head, &r)) return r;
    if (!source.launcher->send(request.program, request.args, request.cwd, request.stdin_path, s.in,
                               s.out.fd, s.err.fd, head, shown_paths(request), {}, request.env)) {
      r.error = "cannot start " + request.program + ": " + kLauncherName + " is gone";
      LauncherClient::discard();
      return r;
    }
  } else if ((pid = spawn_directly(request, s, r)) == 0) {
    return r;
  } else {
    track_child(pid);
    source.pidfd = open_pidfd(pid);
  }
  close_fd(s.in);

  Watch watch(pid, s.out, s.err, source, request);
  watch.run();
  pid = watch.group();
  if (pid > 0) untrack_child(pid);
  close_fd(source.pidfd);
  if (source.launcher) finish_launched(source, watch, request, r);
  else finish_direct(pid, r, start);
  // One byte past the cap is enough to tell that the cap was passed.
  r.out = s.out.read_up_to(request.output_limit + 1);
  r.err = s.err.read_up_to(request.output_limit + 1);

  r.computing_seconds = watch.computing();
  classify_end(r, request, watch.killed(), watch.limit_hit(), watch.machine_busy());
  return r;
}

namespace {

// "SEGV"; an unnamed signal (a real-time one) as "SIG34", so that a name
// never gets the prefix twice.
std::string signal_abbrev(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? abbrev : "SIG" + std::to_string(sig);
}

std::string signal_name(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : "SIG" + std::to_string(sig);
}

}  // namespace

std::string describe_end(const RunResult& r) {
  switch (r.end) {
    case End::Exited: return "exit " + std::to_string(r.code);
    case End::Signaled: return signal_name(r.code);
    case End::TimeLimit: return "TL";
    case End::WallLimit: return "WALL";
    case End::MemoryLimit: return "ML";
    case End::OutputLimit: return "OL";
    case End::NotStarted: return "not started";
    case End::Interrupted: return "interrupted";
  }
  return "?";
}

std::string short_end(const RunResult& r) {
  switch (r.end) {
    case End::Exited: return r.code == 0 ? "ok" : "exit" + std::to_string(r.code);
    case End::Signaled: return signal_abbrev(r.code);
    case End::TimeLimit: return "TL";
    case End::WallLimit: return "WALL";
    case End::MemoryLimit: return "ML";
    case End::OutputLimit: return "OL";
    case End::NotStarted: return "ERR";
    case End::Interrupted: return "INT";
  }
  return "?";
}

}  // namespace crosscheck
