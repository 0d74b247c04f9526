#pragma once

// Runs one program to its end: standard input from a file, standard output
// and error into anonymous files in memory (read after the end, capped at
// the output limit), a CPU-time limit (user + system time of
// the program and all it starts) with a wall-clock stop at kWallFactor times
// it (not counting the time it was computing, on a CPU or waiting for one on
// a busy machine, up to kBusyWallFactor times it), both enforced by killing
// the program's whole process group and its cgroup, behind the walls of
// walls.h (memory, processes, file sizes) and of isolation.h (network,
// filesystem, processes), and peak memory from the kernel's own accounting
// (wait4). Programs are started
// through crosscheck_launch, a resident launcher per worker thread (beside
// the crosscheck executable), which also reaps whatever a program leaves
// behind, so the memory figure is the program's own and no descendant
// outlives its run; without the launcher they are started directly.

#include <cstddef>
#include <string>
#include <cstdint>
#include <vector>

#include "problem/described.h"
#include "problem/run_limits.h"

namespace crosscheck {

// A run that sleeps or waits is stopped at this multiple of its CPU limit,
// in wall-clock time it spent neither on a CPU nor waiting for one.
constexpr double kWallFactor = 3;
// However busy the machine, every run is stopped at this multiple of its CPU
// limit in wall-clock time.
constexpr double kBusyWallFactor = 60;

struct RunRequest {
  std::string program;            // path of the executable
  std::vector<std::string> args;  // arguments after the program name
  std::string stdin_path;         // empty: /dev/null
  std::string cwd;                // empty: the caller's working directory
  double time_limit = 10;         // CPU seconds
  double wall_limit = 0;          // seconds; 0: kWallFactor times time_limit
  std::size_t output_limit = std::size_t{64} << 20;  // bytes of stdout + stderr; also of any file
  std::size_t file_limit = 0;     // bytes of any file it writes, when above output_limit (a compile's object)
  double memory_limit = kDefaultMemoryLimit;  // MiB
  int process_limit = kDefaultProcessLimit;   // processes and threads at once
  // The write cap: what its working folder and /tmp hold together, in bytes
  // (counted in pages) and files, bounded while it runs (one tmpfs of the
  // launcher's); 0 bytes: no cap, the folder is written in place (a compile).
  std::uint64_t write_limit = 0;
  int write_files = 0;
  // NAME=VALUE strings added to the fixed environment (run_environment.h),
  // names checked where they were read.
  std::vector<std::string> env;
  // Behind the launcher's walls (no network, a root of its own with nothing
  // writable but cwd and a private /tmp); false only for asking a compiler
  // its version.
  bool walled = true;
  // Paths the run sees read-only in its root, besides the program and every
  // file or folder an argument names by its absolute path (a compile: the
  // source's folder, for its headers).
  std::vector<std::string> visible;
  // A group's member only (the interactor): a folder only it may see and
  // write, `own_folder` on the host, shown to it at `own_folder_at` (an empty
  // folder inside cwd, which the other members see as it is). Behind the
  // launcher's root it is mounted there in a mount namespace of the
  // member's own; without that wall, own_folder_at becomes a link to it.
  std::string own_folder, own_folder_at;
  // False for a runtime that maps far more than it uses (the JVM): its
  // memory is bounded by the cgroup and its own heap flag instead.
  bool limit_address_space = true;
  // A text of standard error that means the runtime's heap was spent: such
  // a failed run is ML. Empty: none.
  std::string out_of_memory;
};

enum class End {
  Exited,       // ended through exit; code is the status
  Signaled,     // ended by a signal; code is its number
  TimeLimit,    // killed over its CPU-time limit
  WallLimit,    // killed at the wall-clock stop, under its CPU limit
  OutputLimit,  // killed after writing more than the output limit
  MemoryLimit,  // killed by the kernel over its memory limit
  NotStarted,   // could not be started; error says why
  Interrupted,  // killed because crosscheck itself was interrupted
};

struct RunResult {
  End end = End::NotStarted;
  int code = 0;
  std::string out;
  std::string err;
  double seconds = 0;       // CPU time, user + system
  double wall_seconds = 0;  // from start to end
  long max_rss_kb = 0;      // peak resident memory
  double computing_seconds = 0;  // wall time seen on a CPU or waiting for one
  bool machine_busy = false;    // WALL at kBusyWallFactor: the load, not the run
  std::string error;

  bool ok() const { return end == End::Exited && code == 0; }
};

// A run's stored fields (problem/described.h). Not stored: out, which the
// matrix has taken as the answer (ProgramRun::answer) or the checker's
// word, and which nothing reads from an outcome; storing it would store
// every answer twice.
template <>
struct Described<RunResult> {
  static constexpr const char* name = "run result";
  static void each(auto& r, auto& field) {
    field("end", r.end, Enumerator<End>{End::Interrupted});
    field("code", r.code, Whole{0, kLargestCode});
    field("err", r.err, Bytes{});
    field("seconds", r.seconds, kSeconds, kInReport);
    field("wall_seconds", r.wall_seconds, kSeconds, kInReport);
    field("max_rss_kb", r.max_rss_kb, Whole{0, kMostKb}, kInReport);
    field("computing_seconds", r.computing_seconds, kSeconds);
    field("machine_busy", r.machine_busy, Flag{});
    field("error", r.error, Bytes{});
  }
};

RunResult run_process(const RunRequest& request);

// True for the two ends at a time limit, CPU (TL) or wall clock (WALL).
inline bool over_time(End end) { return end == End::TimeLimit || end == End::WallLimit; }

// "exit 0", "exit 2", "SIGABRT", "TL", "WALL", "OL", "ML", "not started", "interrupted".
std::string describe_end(const RunResult& r);

// Short form for table cells: "ok", "exit2", "ABRT", "TL", "WALL", "OL", "ML", "ERR", "INT".
std::string short_end(const RunResult& r);

}  // namespace crosscheck
