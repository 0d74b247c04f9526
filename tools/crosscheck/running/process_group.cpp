#include "running/process_group.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "problem/diagnostic.h"
#include "running/cgroup.h"
#include "running/cpu_wait.h"
#include "running/interrupt.h"
#include "running/launcher_client.h"
#include "running/pipe_relay.h"
#include "running/run_environment.h"
#include "running/run_parts.h"
#include "running/spawn_attr.h"
#include "running/walls.h"

namespace crosscheck {
namespace {

using Clock = std::chrono::steady_clock;

// How often the members' CPU time and output size are looked at.
constexpr auto kGroupCheckEvery = std::chrono::milliseconds(10);
// After a kill, how long the ends may take before the group is given up.
constexpr auto kGroupKillGrace = std::chrono::seconds(5);

Clock::duration group_seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::clamp(s, 0.0, 1e7)));
}

Clock::time_point monotonic_at(std::int64_t ns) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

void close_group_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// One member: its streams, its cgroups, and what is known of its run.
struct Member {
  const RunRequest* request = nullptr;
  MemoryFile out, err;  // out stays closed when a pipe takes the output
  int in = -1;          // its standard input: a file or a pipe's end
  int pipe_out = -1;    // its standard output when a pipe takes it
  bool piped_in = false;

  WorkerCgroup* cgroup = nullptr;  // its own, if any
  long long cpu_before = -1, oom_before = -1;

  pid_t pid = 0;    // its process group, as crosscheck sees it; 0: not known yet
  int pidfd = -1;   // started directly: its pollable end
  bool started = false, ended = false;
  Clock::time_point started_at, ended_at;
  int status = 0;
  long max_rss_kb = 0;
  double cpu = 0, wall = 0;
  double computing = 0;
  std::string error;  // why it did not start

  bool killed = false;  // at a limit of its own or the group's wall/interrupt
  bool write_cap = false;  // the group's folder and /tmp reached the write cap (the first member's)
  bool cap_in_cgroup = false;  // its cgroup's limit holds its write cap too (written_memory)
  End limit_hit = End::TimeLimit;
  Clock::time_point killed_at;
  GroupStop stop = GroupStop::None;

  int out_fd() const { return pipe_out >= 0 ? pipe_out : out.fd; }
  bool going() const { return !ended && error.empty(); }
  ~Member() {
    close_group_fd(in);
    close_group_fd(pipe_out);
    close_group_fd(pidfd);
  }
};

double member_wall_limit(const RunRequest& r) {
  return r.wall_limit > 0 ? r.wall_limit : kWallFactor * r.time_limit;
}

// Whether the request can run as asked, or why not.
Status check_group_request(const GroupRequest& g) {
  auto no = [](std::string why) { return Diagnostic{"", 0, "cannot run the group: " + std::move(why)}; };
  std::size_t n = g.members.size();
  if (n == 0) return no("a group of no program");
  if (n > kMaxGroupMembers)
    return no("a group of more than " + std::to_string(kMaxGroupMembers) + " programs");
  std::vector<int> outs(n), ins(n);
  for (const GroupPipe& p : g.pipes) {
    if (p.from >= n || p.to >= n) return no("a pipe to a program that is not in the group");
    if (p.from == p.to) return no("a pipe from a program to itself");
    if (outs[p.from]++ || ins[p.to]++) return no("two pipes on one standard stream");
  }
  if (g.judge < -1 || g.judge >= static_cast<int>(n)) return no("a judge that is not in the group");
  for (const RunRequest& r : g.members) {
    if (r.cwd != g.members[0].cwd) return no("programs of one group in different folders");
    if (r.walled != g.members[0].walled) return no("programs of one group behind different walls");
  }
  if (!(g.grace >= 0) || !(g.wall_limit >= 0)) return no("a negative grace or wall limit");
  return Done{};
}

// Opens every member's streams and wires the pipes: each pipe joins its two
// members directly, or, when the group keeps the pipes' last bytes, is a
// pair of pipes with crosscheck's relay between them (the legs given back).
Result<std::vector<RelayLeg>> open_group_streams(const GroupRequest& g, Member* m) {
  std::vector<RelayLeg> legs;
  auto failed = [&legs](std::string why) -> Result<std::vector<RelayLeg>> {
    for (const RelayLeg& leg : legs) {
      close(leg.from);
      close(leg.to);
    }
    return Diagnostic{"", 0, std::move(why)};
  };
  for (const GroupPipe& p : g.pipes) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return failed(std::string("pipe: ") + strerror(errno));
    m[p.from].pipe_out = fds[1];
    if (g.keep_tail > 0) {
      int carried[2];
      if (pipe2(carried, O_CLOEXEC) != 0) {
        close(fds[0]);
        return failed(std::string("pipe: ") + strerror(errno));
      }
      legs.push_back({fds[0], carried[1]});
      fds[0] = carried[0];
    }
    m[p.to].in = fds[0];
    m[p.to].piped_in = true;
  }
  for (std::size_t i = 0; i < g.members.size(); ++i) {
    if (!m[i].err.open("stderr") || (m[i].pipe_out < 0 && !m[i].out.open("stdout")))
      return failed(std::string("memfd_create: ") + strerror(errno));
    if (m[i].piped_in) continue;
    const std::string& path = m[i].request->stdin_path;
    const std::string in_path = path.empty() ? "/dev/null" : path;
    m[i].in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m[i].in < 0) return failed("cannot open " + in_path + ": " + strerror(errno));
  }
  return legs;
}

// The descriptors crosscheck holds for its members are theirs once they
// started: a pipe's end kept here would keep its reader from ever seeing
// the end of its input.
void hand_over_streams(Member* m, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    close_group_fd(m[i].in);
    close_group_fd(m[i].pipe_out);
  }
}

// Without a root of the launcher's to mount it in, a member's own folder is
// a link from where it is shown: nothing walls the run's folder then anyway.
Status link_own_folder(const RunRequest& r) {
  if (rmdir(r.own_folder_at.c_str()) != 0 && errno != ENOENT)
    return Diagnostic{"", 0, "cannot remove " + r.own_folder_at + ": " + strerror(errno)};
  if (symlink(r.own_folder.c_str(), r.own_folder_at.c_str()) != 0)
    return Diagnostic{"", 0, "cannot link " + r.own_folder_at + ": " + strerror(errno)};
  return Done{};
}

// Sends the group to the launcher, each member in cgroups of its own where
// there are cgroups.
Status send_group(LauncherClient& launcher, const GroupRequest& g, Member* m) {
  std::size_t n = g.members.size();
  // Every member is shown what any is: they start in one root, and each
  // start would take away from it what that member is not shown.
  const std::vector<std::string> shown = shown_paths_of_group(g.members);
  for (std::size_t i = 0; i < n; ++i) {
    const RunRequest& r = *m[i].request;
    WorkerCgroup* cgroup = launcher.member_cgroup(i);
    RunRlimits limits = rlimits_for(r.memory_limit, r.process_limit, r.output_limit + 1, cgroup);
    LaunchRequest head;
    head.address_space = limits.address_space;
    head.file_size = limits.file_size;
    head.processes = limits.processes;
    head.write_bytes = r.write_limit;
    head.write_files = static_cast<std::uint32_t>(std::max(r.write_files, 0));
    head.cgroups = !cgroup ? 0 : i == 0 ? 1 : kCgroupsSent;
    head.group_size = i == 0 ? static_cast<std::uint32_t>(n) : 0;
    if (cgroup) {
      // What earlier runs left charged there is reclaimed first; whatever
      // cannot be is added to the limit, so that the member has all of its own.
      unsigned long long leftover = cgroup->release_charge();
      unsigned long long written = written_memory(r, launcher.hello());
      m[i].cap_in_cgroup = written > 0;
      if (Status set = cgroup->set_limits(mib_to_bytes(r.memory_limit) + leftover + written, r.process_limit); !set)
        return Diagnostic{"", 0, "cannot set the limits of " + r.program + "'s cgroup: " + set.diagnostic().message};
      m[i].cgroup = cgroup;
      m[i].cpu_before = cgroup->cpu_ns();
      m[i].oom_before = cgroup->oom_kills();
    }
    const std::string& in_path = m[i].piped_in ? std::string() : r.stdin_path;
    std::vector<std::string> strings = shown;
    if (!r.own_folder.empty()) {
      if (launcher.hello().walls & kWallFilesystem) {
        strings.push_back(r.own_folder);
        strings.push_back(r.own_folder_at);
        head.own_folder = 1;
      } else if (Status linked = link_own_folder(r); !linked) {
        return linked;
      }
    }
    if (!launcher.send(r.program, r.args, r.cwd, in_path, m[i].in, m[i].out_fd(), m[i].err.fd,
                       head, strings, i == 0 ? std::vector<int>{} : launcher.member_procs(i), r.env)) {
      LauncherClient::discard();
      return Diagnostic{"", 0, "cannot start " + r.program + ": " + kLauncherName + " is gone"};
    }
  }
  return Done{};
}

// Starts every member directly (no launcher); false when one could not start
// (its error says why, the others' that they did not start; those started
// before it are killed and reaped).
bool spawn_group_directly(Member* m, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const RunRequest& r = *m[i].request;
    if (!r.own_folder.empty())
      if (Status linked = link_own_folder(r); !linked) {
        // It then writes in the empty folder: its comment is lost, never taken from elsewhere.
      }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, m[i].in, 0);
    posix_spawn_file_actions_adddup2(&fa, m[i].out_fd(), 1);
    posix_spawn_file_actions_adddup2(&fa, m[i].err.fd, 2);
    if (!r.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, r.cwd.c_str());
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);  // only the standard streams
    char home[PATH_MAX + 8];
    const char* envp[4 + kMostAddedVariables];
    std::vector<const char*> added;
    for (const auto& v : r.env) added.push_back(v.c_str());
    fill_run_environment(r.cwd.c_str(), home, envp, added.data(), added.size());
    posix_spawnattr_t attr;
    init_program_spawn_attr(&attr);
    std::vector<std::string> strings = {r.program};
    strings.insert(strings.end(), r.args.begin(), r.args.end());
    std::vector<char*> argv;
    for (auto& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    m[i].started_at = Clock::now();
    int rc = posix_spawn(&pid, r.program.c_str(), &fa, &attr, argv.data(),
                         const_cast<char* const*>(envp));
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      for (std::size_t j = 0; j < n; ++j) {
        if (m[j].started) {
          kill(-m[j].pid, SIGKILL);
          int status;
          while (waitpid(m[j].pid, &status, 0) < 0 && errno == EINTR) {
          }
          untrack_child(m[j].pid);
          m[j].started = false;
        }
        m[j].error = "not started: another program of its group could not start";
      }
      m[i].error = "cannot start " + r.program + ": " + strerror(rc);
      return false;
    }
    m[i].pid = pid;
    m[i].started = true;
    m[i].pidfd = open_pidfd(pid);
    track_child(pid);
  }
  return true;
}

// Waits for every member's end and applies the group's rules: each member's
// own limits, the group's wall-clock bound, the end of all at an abnormal
// end, the judge's grace, an interrupt of crosscheck.
class GroupWatch {
 public:
  GroupWatch(const GroupRequest& g, Member* m, LauncherClient* launcher)
      : g_(g), m_(m), n_(g.members.size()), launcher_(launcher) {
    for (const RunRequest& r : g.members) {
      wall_ = std::max(wall_, member_wall_limit(r));
      largest_limit_ = std::max(largest_limit_, r.time_limit);
    }
    if (g.wall_limit > 0) wall_ = g.wall_limit;
    began_ = Clock::now();
    wall_deadline_ = own_time_deadline();
    next_check_ = began_ + kGroupCheckEvery;
    if (!launcher_) starts_known_ = true;
  }

  void run() {
    while (ended_ < n_) {
      auto now = Clock::now();
      check_limits(now);
      if (any_killed_ && now - last_kill_ > kGroupKillGrace) return;  // given up
      if (!step(now)) return;
    }
  }

  std::vector<std::size_t> order() const { return order_; }
  bool lost() const { return lost_; }
  bool machine_busy() const { return machine_busy_; }
  Clock::time_point began() const { return began_; }

 private:
  Clock::time_point own_time_deadline() const {
    return began_ + group_seconds(std::min(wall_ + computing_, busy_stop()));
  }
  double busy_stop() const { return std::max(kBusyWallFactor * largest_limit_, wall_); }

  void check_limits(Clock::time_point now) {
    if (interrupted() && !interrupt_seen_) {
      interrupt_seen_ = true;
      for (std::size_t i = 0; i < n_; ++i) limit_stop(i, End::Interrupted, GroupStop::None);
    }
    if (!wall_passed_ && now >= wall_deadline_) {
      look_at_computing(now);
      if (now >= wall_deadline_) {
        wall_passed_ = true;
        machine_busy_ = wall_ + computing_ >= busy_stop();
        for (std::size_t i = 0; i < n_; ++i) limit_stop(i, End::WallLimit, GroupStop::AtWall);
      }
    }
    if (judge_ended_ && now >= judge_deadline_) {
      judge_ended_ = false;
      for (std::size_t i = 0; i < n_; ++i) group_stop(i, GroupStop::AfterJudge);
    }
    if (now < next_check_) return;
    next_check_ = now + kGroupCheckEvery;
    look_at_computing(now);
    for (std::size_t i = 0; i < n_; ++i) {
      Member& m = m_[i];
      if (!m.going() || m.killed || m.stop != GroupStop::None || m.pid <= 0) continue;
      if (cpu_seconds(m) > m.request->time_limit) own_limit(i, End::TimeLimit);
      else if (m.out.size() + m.err.size() > m.request->output_limit) own_limit(i, End::OutputLimit);
    }
  }

  // The time since the last look counts as computing for each member that
  // is computing now, and for the group when any is.
  void look_at_computing(Clock::time_point now) {
    auto since = std::max(last_look_, began_);
    last_look_ = now;
    if (now <= since) return;
    double span = std::chrono::duration<double>(now - since).count();
    bool any = false;
    for (std::size_t i = 0; i < n_; ++i) {
      Member& m = m_[i];
      if (!m.going() || m.pid <= 0 || !is_computing(m.pid)) continue;
      m.computing += span;
      any = true;
    }
    if (!any) return;
    computing_ += span;
    wall_deadline_ = own_time_deadline();
  }

  double cpu_seconds(const Member& m) const {
    if (m.cgroup && m.cpu_before >= 0) {
      long long now = m.cgroup->cpu_ns();
      if (now >= 0) return static_cast<double>(now - m.cpu_before) / 1e9;
    }
    return cpu_seconds_of(m.pid, launcher_ ? launcher_->pid() : getpid());
  }

  // A member over a limit of its own: it is stopped there, and the others
  // with it (an abnormal end).
  void own_limit(std::size_t i, End why) {
    limit_stop(i, why, GroupStop::None);
    for (std::size_t j = 0; j < n_; ++j)
      if (j != i) group_stop(j, GroupStop::AfterAbnormal);
  }

  void limit_stop(std::size_t i, End why, GroupStop stop) {
    Member& m = m_[i];
    if (!m.going() || m.killed) return;
    m.killed = true;
    m.killed_at = Clock::now();
    m.limit_hit = why;
    if (m.stop == GroupStop::None) m.stop = stop;
    kill_member(m);
  }

  void group_stop(std::size_t i, GroupStop stop) {
    Member& m = m_[i];
    if (!m.going() || m.killed || m.stop != GroupStop::None) return;
    m.stop = stop;
    kill_member(m);
  }

  // Kills a member and everything in its process group and its cgroups;
  // one whose start is not reported yet is killed when it is.
  void kill_member(const Member& m) {
    any_killed_ = true;
    last_kill_ = Clock::now();
    if (m.pid > 0) kill(-m.pid, SIGKILL);
    if (m.cgroup && m.pid > 0) m.cgroup->kill_all(false);
  }

  // One round of waiting; false once there is nothing more worth waiting for.
  bool step(Clock::time_point now) {
    pollfd fds[kMaxGroupMembers];
    std::size_t index[kMaxGroupMembers], count = 0;
    bool polling = false;  // a member without a pidfd: its end is looked for
    if (launcher_) {
      fds[count++] = pollfd{launcher_->socket(), POLLIN, 0};
    } else {
      for (std::size_t i = 0; i < n_; ++i) {
        if (!m_[i].going()) continue;
        if (m_[i].pidfd < 0) polling = true;
        else {
          fds[count] = pollfd{m_[i].pidfd, POLLIN, 0};
          index[count++] = i;
        }
      }
    }
    int got = poll(fds, count, wait_ms(now, polling));
    if (got < 0 && errno != EINTR) return false;
    if (launcher_) return got <= 0 || on_report();
    // Members seen ended in one look share its time.
    auto at = Clock::now();
    for (std::size_t k = 0; k < count; ++k)
      if (got > 0 && fds[k].revents) reap_direct(index[k], at);
    if (polling)
      for (std::size_t i = 0; i < n_; ++i)
        if (m_[i].going() && m_[i].pidfd < 0) reap_direct(i, at);
    return true;
  }

  int wait_ms(Clock::time_point now, bool polling) const {
    auto until = [&](Clock::time_point t) {
      auto ms = std::chrono::duration<double, std::milli>(t - now).count();
      return ms <= 0 ? 0 : static_cast<int>(std::min(std::ceil(ms), 1000.0));
    };
    int ms = std::min(until(next_check_), until(any_killed_ ? last_kill_ + kGroupKillGrace
                                                            : wall_deadline_));
    if (!wall_passed_) ms = std::min(ms, until(wall_deadline_));
    if (judge_ended_) ms = std::min(ms, until(judge_deadline_));
    return polling ? std::min(ms, 10) : ms;
  }

  // A started member's end, when it has come (direct start).
  void reap_direct(std::size_t i, Clock::time_point at) {
    Member& m = m_[i];
    int status = 0;
    rusage usage{};
    pid_t done = wait4(m.pid, &status, WNOHANG, &usage);
    if (done != m.pid) return;
    m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.max_rss_kb = usage.ru_maxrss;
    m.ended_at = at;
    m.wall = std::chrono::duration<double>(m.ended_at - m.started_at).count();
    on_member_end(i, status);
  }

  // The launcher's next record: the starts of all, then one end.
  bool on_report() {
    if (!starts_known_) return on_starts();
    std::optional<LaunchEnded> read = launcher_->read_ended();
    LaunchEnded ended = read.value_or(LaunchEnded{});
    if (!read || ended.member < 0 ||
        static_cast<std::size_t>(ended.member) >= n_ || !m_[ended.member].going()) {
      lost_ = true;
      return false;
    }
    Member& m = m_[ended.member];
    if (ended.write_cap) m_[0].write_cap = true;  // the cap is the first member's, the program's
    m.cpu = static_cast<double>(ended.cpu_ns) / 1e9;
    m.max_rss_kb = static_cast<long>(ended.max_rss_kb);
    m.wall = static_cast<double>(ended.wall_ns) / 1e9;
    m.ended_at = m.started_at + std::chrono::nanoseconds(ended.wall_ns);
    on_member_end(static_cast<std::size_t>(ended.member), ended.status);
    return true;
  }

  bool on_starts() {
    starts_known_ = true;
    std::vector<LaunchStarted> starts(n_);
    for (auto& s : starts) {
      std::optional<LaunchStarted> read = launcher_->read_started();
      if (!read) {
        lost_ = true;
        return false;
      }
      s = *read;
    }
    bool all = std::all_of(starts.begin(), starts.end(), [](const LaunchStarted& s) { return s.error == 0; });
    for (std::size_t i = 0; i < n_; ++i) {
      Member& m = m_[i];
      if (!all) {
        m.error = starts[i].error == ECANCELED
                      ? "not started: another program of its group could not start"
                      : "cannot start " + m.request->program + ": " + strerror(starts[i].error);
        if (int why = launcher_->hello().root_why; why != 0 && starts[i].error != ECANCELED)
          m.error = "cannot start " + m.request->program +
                    ": no root of its own could be built for its run (" + strerror(why) +
                    "; see crosscheck doctor)";
        ++ended_;
        continue;
      }
      m.pid = starts[i].pid;
      m.started = true;
      m.started_at = monotonic_at(starts[i].start_ns);
      track_child(m.pid);
      if (m.killed || m.stop != GroupStop::None) kill_member(m);  // a stop came first
    }
    if (all) {
      // The wall clock runs from the group's own start.
      began_ = std::max(began_, m_[0].started_at);
      wall_deadline_ = own_time_deadline();
    }
    return true;
  }

  // Over its CPU or output limit by its end, between two looks.
  bool ended_over_a_limit(const Member& m) const {
    double cpu = m.cgroup && m.cpu_before >= 0 ? cpu_seconds(m) : m.cpu;
    return cpu > m.request->time_limit ||
           m.out.size() + m.err.size() > m.request->output_limit;
  }

  // A member has ended: what it left is killed with it; an abnormal end
  // stops the others, the judge's exit gives them their grace.
  void on_member_end(std::size_t i, int status) {
    Member& m = m_[i];
    m.ended = true;
    m.status = status;
    ++ended_;
    order_.push_back(i);
    untrack_child(m.pid);
    if (m.pid > 0) kill(-m.pid, SIGKILL);
    if (m.cgroup) m.cgroup->kill_all(false);
    // A member told to stop that ended by itself first was not stopped.
    bool by_kill = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (m.stop != GroupStop::None && !by_kill && !m.killed) m.stop = GroupStop::None;
    if (m.stop != GroupStop::None) return;
    if (WIFSIGNALED(status) || m.killed || ended_over_a_limit(m)) {
      for (std::size_t j = 0; j < n_; ++j) group_stop(j, GroupStop::AfterAbnormal);
    } else if (static_cast<int>(i) == g_.judge && !judge_ended_) {
      judge_ended_ = true;
      judge_deadline_ = Clock::now() + group_seconds(g_.grace);
    }
  }

  const GroupRequest& g_;
  Member* m_;
  std::size_t n_;
  LauncherClient* launcher_;
  std::size_t ended_ = 0;  // members ended or never started
  std::vector<std::size_t> order_;
  double wall_ = 0, largest_limit_ = 0, computing_ = 0;
  Clock::time_point began_, wall_deadline_, next_check_, last_look_, last_kill_, judge_deadline_;
  bool starts_known_ = false, lost_ = false, any_killed_ = false, wall_passed_ = false;
  bool judge_ended_ = false, interrupt_seen_ = false, machine_busy_ = false;
};

// A member's RunResult once the group is over.
RunResult member_result(Member& m, bool busy) {
  RunResult r;
  if (!m.error.empty()) {
    r.error = m.error;
    return r;
  }
  if (!m.ended) {  // given up: the launcher died or a kill did not take
    r.end = m.killed ? m.limit_hit : End::NotStarted;
    if (!m.killed) r.error = std::string(kLauncherName) + " ended before the run did";
    return r;
  }
  set_end(r, m.status);
  r.seconds = m.cpu;
  r.max_rss_kb = m.max_rss_kb;
  r.wall_seconds = m.wall;
  if (m.cgroup) account_cgroup_figures(*m.cgroup, m.cpu_before, m.oom_before, r);
  if (m.write_cap) mark_write_cap(r, *m.request);
  if (m.cap_in_cgroup) mark_own_memory(r, *m.request);
  // Still going at the wall-clock bound or an interrupt: however it ended
  // after that (the end of its input, as the others were stopped), it was
  // stopped there.
  if (m.killed && (m.limit_hit == End::WallLimit || m.limit_hit == End::Interrupted))
    r.end = m.limit_hit;
  const RunRequest& request = *m.request;
  if (m.out.fd >= 0) r.out = m.out.read_up_to(request.output_limit + 1);
  r.err = m.err.read_up_to(request.output_limit + 1);
  r.computing_seconds = m.computing;
  classify_end(r, request, m.killed, m.limit_hit, busy);
  return r;
}

GroupResult not_started(const GroupRequest& g, const std::string& why) {
  GroupResult result;
  result.runs.resize(g.members.size());
  result.ends.resize(g.members.size());
  for (RunResult& r : result.runs) r.error = why;
  return result;
}

}  // namespace

bool ended_before(const GroupResult& result, std::size_t a, std::size_t b) {
  return result.ends.at(a).at + kSameMomentSeconds < result.ends.at(b).at;
}

GroupResult run_group_processes(const GroupRequest& g) {
  if (Status can = check_group_request(g); !can) return not_started(g, can.diagnostic().message);
  std::size_t n = g.members.size();
  std::unique_ptr<Member[]> m(new Member[n]);
  for (std::size_t i = 0; i < n; ++i) m[i].request = &g.members[i];
  Result<std::vector<RelayLeg>> legs = open_group_streams(g, m.get());
  if (!legs) return not_started(g, legs.diagnostic().message);
  std::optional<PipeRelay> relay;
  if (!legs->empty()) relay.emplace(std::move(*legs), g.keep_tail);

  LauncherClient* launcher = g.members[0].walled ? LauncherClient::for_this_thread() : nullptr;
  Status sent = launcher ? send_group(*launcher, g, m.get()) : Status(Done{});
  bool spawned = launcher || spawn_group_directly(m.get(), n);
  hand_over_streams(m.get(), n);
  if (!sent) return not_started(g, sent.diagnostic().message);

  GroupWatch watch(g, m.get(), launcher);
  if (spawned) watch.run();
  bool complete = std::all_of(m.get(), m.get() + n, [](const Member& x) { return !x.going(); });
  if (launcher && (!complete || watch.lost())) {
    // The launcher died or could not end the group: nothing more comes from it.
    for (std::size_t i = 0; i < n; ++i)
      if (m[i].pid > 0 && m[i].going()) kill(-m[i].pid, SIGKILL);
    LauncherClient::discard();
  }
  if (!launcher) {
    for (std::size_t i = 0; i < n; ++i) {  // a kill that did not take within the grace
      if (!m[i].going() || !m[i].started) continue;
      kill(-m[i].pid, SIGKILL);
      int status = 0;
      rusage usage{};
      while (wait4(m[i].pid, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      untrack_child(m[i].pid);
      m[i].ended = true;
      m[i].status = status;
      m[i].ended_at = Clock::now();
      m[i].max_rss_kb = usage.ru_maxrss;
    }
  }

  GroupResult result;
  if (relay) result.tails = relay->finish();
  Clock::time_point first = watch.began(), last = first;
  for (std::size_t i = 0; i < n; ++i)
    if (m[i].started) first = std::min(first, m[i].started_at);
  for (std::size_t i = 0; i < n; ++i) {
    result.runs.push_back(member_result(m[i], watch.machine_busy()));
    MemberEnd end;
    end.stop = m[i].ended ? m[i].stop : GroupStop::None;
    if (m[i].ended) {
      // A member stopped at a limit of its own ended when it passed it: the
      // others it took with it die at the same moment, in no telling order.
      Clock::time_point at = m[i].killed ? std::min(m[i].ended_at, m[i].killed_at) : m[i].ended_at;
      end.at = std::chrono::duration<double>(at - first).count();
      last = std::max(last, m[i].ended_at);
    }
    result.ends.push_back(end);
  }
  result.wall_seconds = std::chrono::duration<double>(last - first).count();
  // The order of the ends; a member the group stopped comes after the one
  // whose end stopped it.
  result.order = watch.order();
  auto key = [&](std::size_t i) {
    return std::make_pair(result.ends[i].at, result.ends[i].stop != GroupStop::None);
  };
  std::stable_sort(result.order.begin(), result.order.end(),
                   [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return result;
}

}  // namespace crosscheck
