#pragma once

// crosscheck's side of its resident launcher (crosscheck_launch, beside the
// crosscheck executable): one per worker thread, started on the thread's
// first run and ended with the thread. See launch_protocol.h.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "running/cgroup.h"
#include "running/launch_protocol.h"

namespace crosscheck {

class LauncherClient {
 public:
  // This thread's launcher, started when needed; nullptr when there is no
  // crosscheck_launch beside crosscheck or it cannot be started (programs
  // are then started directly).
  static LauncherClient* for_this_thread();

  ~LauncherClient();
  LauncherClient(const LauncherClient&) = delete;
  LauncherClient& operator=(const LauncherClient&) = delete;

  // Sends one run; its standard streams are the descriptors in, out and err
  // (in opened from in_path, which the launcher opens again through its
  // walls; "" when there is no such path); `head` carries its resource
  // limits, `shown` the paths the run sees read-only in its root. False when
  // the launcher is gone (then discard() it). `cgroup_procs` travel after
  // the three streams (a group's member in cgroups of its own, with
  // head.cgroups = kCgroupsSent). `env` is added to the run's environment.
  bool send(const std::string& program, const std::vector<std::string>& args,
            const std::string& cwd, const std::string& in_path, int in, int out, int err,
            LaunchRequest head, const std::vector<std::string>& shown = {},
            const std::vector<int>& cgroup_procs = {}, const std::vector<std::string>& env = {});

  // Blocking reads of the two answers; nullopt when the launcher is gone.
  std::optional<LaunchStarted> read_started();
  std::optional<LaunchEnded> read_ended();

  // The socket, readable when the end of a run is reported.
  int socket() const { return socket_; }
  // The parent of the programs it starts (inside the launcher's walls, not
  // the launcher's own first process).
  pid_t pid() const { return hello_.server_pid; }
  // The walls around its runs, as it reported them.
  const LaunchHello& hello() const { return hello_; }
  // The cgroups its programs run in; nullptr where there are none.
  WorkerCgroup* cgroup() const { return cgroup_.get(); }

  // The cgroups of member `index` of a group, each member apart: the
  // first member's are cgroup(), the others' are made on first use and
  // kept with this launcher. nullptr where there are none.
  WorkerCgroup* member_cgroup(std::size_t index);
  // Their cgroup.procs files, open, to send with the member's request
  // (empty for the first member, which uses the launcher's own).
  const std::vector<int>& member_procs(std::size_t index);

  // Ends this thread's launcher (it died, or a run could not be ended
  // through it); the next run starts a new one.
  static void discard();

 private:
  LauncherClient(pid_t pid, int socket, std::unique_ptr<WorkerCgroup> cgroup,
                 const LaunchHello& hello)
      : pid_(pid), socket_(socket), cgroup_(std::move(cgroup)), hello_(hello) {}

  // A group member's cgroups beside the launcher's own, and their open
  // cgroup.procs files.
  struct MemberCgroup {
    std::unique_ptr<WorkerCgroup> cgroup;
    std::vector<int> procs;
    ~MemberCgroup();
  };

  pid_t pid_;
  int socket_;
  std::unique_ptr<WorkerCgroup> cgroup_;
  LaunchHello hello_;
  std::vector<std::unique_ptr<MemberCgroup>> members_;  // [i - 1]: member i
};

// Lets the calling thread use every CPU crosscheck was given: a thread a
// worker starts (the run store's writer) would otherwise share the worker's
// one CPU with its runs (see keep_thread_on_one_cpu).
void use_every_given_cpu();

}  // namespace crosscheck
