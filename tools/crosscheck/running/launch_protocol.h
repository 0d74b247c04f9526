#pragma once

// How crosscheck talks to crosscheck_launch, its resident launcher (one per
// worker thread), over a Unix stream socket on the launcher's descriptor 3.
//
// The launcher's arguments are the cgroup.procs files of its worker's
// cgroups (see cgroup.h): each program writes itself into them before it
// starts, so that it and all it starts are limited, measured and killed
// there.
//
// The launcher first sends a LaunchHello: the walls it built around its
// runs. Then crosscheck sends a LaunchRequest and its strings (the program,
// the working directory, the path of the standard input or "", then the
// arguments, the paths it is shown and the variables added to its
// environment, each ending in a NUL byte), with the run's
// standard input, output and error attached as descriptors. The launcher
// answers with a LaunchStarted and, when the program did start, a
// LaunchEnded once the program and everything it left behind have been
// reaped. A program that ends within a few milliseconds has both sent at
// once, at its end; a longer one has its LaunchStarted sent after those few
// milliseconds, so that crosscheck can watch its CPU time. A record that
// never arrives means the launcher died.
//
// A group of processes (process_group.h) is sent as one request per member,
// the first carrying the group's size; crosscheck has wired their
// descriptors to each other already (pipes), and a member with cgroups of
// its own sends their cgroup.procs files after its three streams. The
// launcher starts them all, then sends one LaunchStarted per member, in
// their order, and a LaunchEnded per member as each ends (its `member` says
// which), in the order they ended; the last is sent once everything left
// behind has been reaped. When all end within the few milliseconds, the
// starts and the ends go together. When one member cannot start, none runs:
// every member's LaunchStarted carries an error (ECANCELED for the others).

#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace crosscheck {

constexpr int kLaunchSocketFd = 3;
constexpr const char* kLauncherName = "crosscheck_launch";
constexpr std::uint32_t kMaxLaunchPayload = 8u << 20;  // bytes of strings
constexpr std::uint32_t kMaxGroupMembers = 8;      // processes of one group
constexpr int kMaxSentCgroups = 8;                 // cgroup.procs files sent with a request

// The walls a launcher builds once around all its runs (see isolation.h).
enum LaunchWall : std::uint32_t {
  kWallNetwork = 1u << 0,     // a network namespace of its own, without interfaces
  kWallFilesystem = 1u << 1,  // an allow-list root: system folders read-only, the run's folder
  kWallTmp = 1u << 2,         // a private /tmp in that root, fresh for each run
  kWallProcesses = 1u << 3,   // a pid namespace and /proc of its own
};
constexpr int kWallCount = 4;

struct LaunchHello {
  std::uint32_t walls = 0;          // LaunchWall bits of the walls that stand
  std::int32_t server_pid = 0;      // the process that starts the runs, their parent
  std::int32_t why[kWallCount] = {};  // errno of each missing wall, in bit order
  std::uint32_t run_uid = 0;        // the runs' uid on the host
  std::int32_t run_uid_why = 0;     // as root: errno of why runs have no uid of their own
  std::int32_t root_why = 0;        // errno of why no root could be built: no run starts
  std::int32_t ipc_why = 0;         // errno of why runs share the launcher's IPC namespace
  std::int32_t ipc_emptied = 0;     // 1: the launcher's own, emptied after each run; 0: one per run
};

struct LaunchRequest {
  std::uint32_t payload = 0;  // bytes of strings that follow
  std::uint32_t argc = 0;     // arguments after the program, directory and input
  // Resource limits set in the program before it starts (soft and hard);
  // 0: left as they are.
  std::uint64_t address_space = 0;  // RLIMIT_AS, bytes
  std::uint64_t file_size = 0;      // RLIMIT_FSIZE, bytes
  std::uint64_t processes = 0;      // RLIMIT_NPROC
  std::uint32_t cgroups = 1;        // 0: not placed in the launcher's cgroups;
                                    // kCgroupsSent: in those sent with it
  std::uint32_t visible = 0;        // paths after the arguments, shown read-only
  std::uint32_t group_size = 0;     // the first member of a group: its number of
                                    // members (2 and more); 0 otherwise
  std::uint32_t env = 0;            // NAME=VALUE strings after the shown paths
                                    // (and after the own folder's two, if any)
  // The write cap of the run's folder and /tmp together (one tmpfs), in
  // bytes and files; 0 bytes: its folder is the host's, uncapped (a compile).
  std::uint64_t write_bytes = 0;
  std::uint32_t write_files = 0;
  // 1: two more strings follow the shown paths: a host folder and the path
  // (inside the working folder) where this program alone sees it, writable
  // (process.h, RunRequest::own_folder); 0: none.
  std::uint32_t own_folder = 0;
};
// The most variables a request may add to its run's environment.
constexpr std::uint32_t kMaxRunEnv = 64;
constexpr std::uint32_t kCgroupsSent = 2;

struct LaunchStarted {
  std::int32_t error = 0;     // errno of a failed start; 0: started
  std::int32_t pid = 0;       // the program, leader of its own process group
                              // (as crosscheck sees it, outside the walls)
  std::int64_t start_ns = 0;  // when it was started, on CLOCK_MONOTONIC
};

struct LaunchEnded {
  std::int32_t status = 0;       // wait status of the program, as from wait4
  std::int32_t member = 0;       // in a group: the member that ended
  std::int64_t max_rss_kb = 0;   // its peak resident memory
  std::int64_t cpu_ns = 0;       // user + system time of it and all it started
                                 // (in a group: of it and the children it waited for)
  std::int64_t wall_ns = 0;      // from its start to its end
  std::int32_t write_cap = 0;    // 1: the run's folder and /tmp reached the write cap
                                 // (in a group: set in the last report)
  std::int32_t unused = 0;
};

// Reads exactly `size` bytes; false at the end of the stream or on an error.
inline bool read_exactly(int fd, void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace crosscheck
