#include "running/launcher_client.h"

#include "running/isolation_probe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <memory>

#include "running/walls.h"

extern char** environ;

namespace crosscheck {
namespace {

thread_local std::unique_ptr<LauncherClient> this_thread_launcher;

// The CPUs crosscheck was given, as the first thread to start a launcher saw
// them (before any thread was kept on one).
const cpu_set_t& given_cpus() {
  static const cpu_set_t given = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
    return set;
  }();
  return given;
}

// Keeps the calling thread, and so the launcher it starts and that
// launcher's runs, on one CPU of those given, the next in turn per thread:
// a short run then goes from request to report without waking a process on
// another CPU (on a virtual machine a wake-up across CPUs cost more than
// the run itself). A run going on past its first look is let use every
// CPU by the launcher (unpin_run).
void keep_thread_on_one_cpu() {
  static std::atomic<int> next{0};
  const cpu_set_t& given = given_cpus();
  int count = CPU_COUNT(&given);
  if (count < 2) return;
  int turn = next++ % count;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &given) || turn-- > 0) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);  // this thread only
    return;
  }
}

}  // namespace

void use_every_given_cpu() {
  const cpu_set_t& given = given_cpus();
  if (CPU_COUNT(&given) > 0) sched_setaffinity(0, sizeof given, &given);  // this thread only
}

namespace {

// How long an idle launcher may take to end at the end of its socket.
constexpr int kLauncherEndMs = 2000;

// Said once per crosscheck: the walls this machine does not give the runs.
void tell_missing_walls(const LaunchHello& hello) {
  std::string missing = missing_walls(hello);
  if (missing.empty()) return;
  static std::once_flag once;
  std::call_once(once, [&] { std::fprintf(stderr, "crosscheck: runs without walls: %s\n", missing.c_str()); });
}

// crosscheck_launch beside the running crosscheck; "" when it is not there.
const std::string& launcher_path() {
  static const std::string path = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string();
    std::string launcher = (exe.parent_path() / kLauncherName).string();
    return access(launcher.c_str(), X_OK) == 0 ? launcher : std::string();
  }();
  return path;
}

bool write_exactly(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Starts crosscheck_launch with one end of a socket pair on descriptor 3
// and the cgroup.procs files of its worker's cgroups as arguments.
std::pair<pid_t, int> start_launcher(const std::string& path, const WorkerCgroup* cgroup) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {0, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pair[1], kLaunchSocketFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> strings = {path};
  if (cgroup) strings.insert(strings.end(), cgroup->procs_files().begin(), cgroup->procs_files().end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(pair[1]);
  if (rc != 0) {
    close(pair[0]);
    return {0, -1};
  }
  return {pid, pair[0]};
}

}  // namespace

// Ends a launcher: at the end of its socket an idle one ends by itself, its
// runs' namespaces with it; one that does not is killed.
void end_launcher(pid_t pid, int socket) {
  close(socket);
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (poll(&p, 1, kLauncherEndMs) < 0 && errno == EINTR) {
    }
    close(pidfd);
  }
  kill(pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

LauncherClient* LauncherClient::for_this_thread() {
  if (!this_thread_launcher) {
    const std::string& path = launcher_path();
    if (path.empty()) return nullptr;
    keep_thread_on_one_cpu();
    std::unique_ptr<WorkerCgroup> cgroup = walls_enabled() ? WorkerCgroup::make() : nullptr;
    auto [pid, socket] = start_launcher(path, cgroup.get());
    if (socket < 0) return nullptr;
    LaunchHello hello;
    if (!read_exactly(socket, &hello, sizeof hello)) {
      end_launcher(pid, socket);
      return nullptr;
    }
    this_thread_launcher.reset(new LauncherClient(pid, socket, std::move(cgroup), hello));
    tell_missing_walls(hello);
  }
  return this_thread_launcher.get();
}

LauncherClient::~LauncherClient() { end_launcher(pid_, socket_); }

void LauncherClient::discard() { this_thread_launcher.reset(); }

bool LauncherClient::send(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::string& in_path, int in, int out,
                          int err, LaunchRequest head, const std::vector<std::string>& shown,
                          const std::vector<int>& cgroup_procs, const std::vector<std::string>& env) {
  std::string strings = program + '\0' + cwd + '\0' + in_path + '\0';
  for (const auto& a : args) strings += a + '\0';
  for (const auto& path : shown) strings += path + '\0';
  for (const auto& variable : env) strings += variable + '\0';
  if (strings.size() > kMaxLaunchPayload || env.size() > kMaxRunEnv) {
    errno = E2BIG;
    return false;
  }
  head.payload = static_cast<std::uint32_t>(strings.size());
  head.argc = static_cast<std::uint32_t>(args.size());
  head.visible = static_cast<std::uint32_t>(shown.size() - (head.own_folder ? 2 : 0));
  head.env = static_cast<std::uint32_t>(env.size());

  // The descriptors travel with the request's first bytes.
  if (cgroup_procs.size() > static_cast<std::size_t>(kMaxSentCgroups)) {
    errno = E2BIG;
    return false;
  }
  int fds[3 + kMaxSentCgroups] = {in, out, err};
  std::size_t fd_count = 3 + cgroup_procs.size();
  std::copy(cgroup_procs.begin(), cgroup_procs.end(), fds + 3);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  // The head and its strings in one message: a second send would take the
  // socket's lock while the launcher, woken by the first, reads the head
  // (a spinning lock on a busy machine's virtual CPUs).
  iovec iov[2] = {{&head, sizeof head}, {strings.data(), strings.size()}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = 2;
  msg.msg_control = control;
  msg.msg_controllen = CMSG_SPACE(sizeof(int) * fd_count);
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * fd_count);
  std::memcpy(CMSG_DATA(c), fds, sizeof(int) * fd_count);
  ssize_t sent;
  while ((sent = sendmsg(socket_, &msg, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (sent <= 0) return false;
  // What a short send left: the rest of the head, then of the strings.
  std::size_t done = static_cast<std::size_t>(sent);
  std::size_t head_done = std::min(done, sizeof head);
  const char* head_rest = reinterpret_cast<const char*>(&head) + head_done;
  return write_exactly(socket_, head_rest, sizeof head - head_done) &&
         write_exactly(socket_, strings.data() + (done - head_done), strings.size() - (done - head_done));
}

LauncherClient::MemberCgroup::~MemberCgroup() {
  for (int fd : procs) close(fd);
}

WorkerCgroup* LauncherClient::member_cgroup(std::size_t index) {
  if (index == 0 || !cgroup_) return cgroup_.get();
  while (members_.size() < index) {
    auto member = std::make_unique<MemberCgroup>();
    member->cgroup = WorkerCgroup::make();
    if (member->cgroup) {
      for (const auto& file : member->cgroup->procs_files()) {
        int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {  // a member that cannot enter them has none
          member->cgroup.reset();
          break;
        }
        member->procs.push_back(fd);
      }
    }
    members_.push_back(std::move(member));
  }
  return members_[index - 1]->cgroup.get();
}

const std::vector<int>& LauncherClient::member_procs(std::size_t index) {
  static const std::vector<int> none;
  if (index == 0 || !member_cgroup(index)) return none;
  return members_[index - 1]->procs;
}

std::optional<LaunchStarted> LauncherClient::read_started() {
  LaunchStarted started;
  if (!read_exactly(socket_, &started, sizeof started)) return std::nullopt;
  return started;
}

std::optional<LaunchEnded> LauncherClient::read_ended() {
  LaunchEnded ended;
  if (!read_exactly(socket_, &ended, sizeof ended)) return std::nullopt;
  return ended;
}

}  // namespace crosscheck
