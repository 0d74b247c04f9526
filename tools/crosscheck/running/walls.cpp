/*
 * Works out which limits hold around a run on this machine, and the resource-limit numbers a run
 * gets beside its cgroup. Both follow the same rule: where the cgroup gives a limit it is used,
 * else a weaker rlimit stands in. machine_walls() builds the list from machine_cgroups(),
 * machine_walls_with_isolation() adds the launcher's reports to it, and missing_walls() shortens
 * it to one line. They share one switch, which has to be cleared before the first run for all runs
 * to be treated alike.
 */
#include "running/walls.h"

#include "running/isolation_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "running/cgroup.h"

namespace crosscheck {
namespace {

// Atomic, so that one thread may read it while another clears it. Nothing here sets it back to
// true.
std::atomic<bool> enabled{true};

// Processes of this user now: RLIMIT_NPROC counts them all, so a run's
// allowance comes on top of them.
std::uint64_t processes_of_this_user() {
  // Counted once, at the first call, and kept for the life of the process: processes the user
  // starts later do not raise it. The static's initialization is safe when several threads get
  // here first.
  static const std::uint64_t count = [] {
    std::uint64_t n = 0;
    // A /proc that cannot be opened sets ec and gives an empty loop, so the count is 0 and not an
    // exception.
    std::error_code ec;
    uid_t me = getuid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      struct stat st{};
      std::string name = entry.path().filename().string();
      // Only the all-digit names in /proc are processes. One that ends between the listing and
      // stat() is left out.
      if (name.find_first_not_of("0123456789") == std::string::npos &&
          stat(entry.path().c_str(), &st) == 0 && st.st_uid == me)
        ++n;
    }
    return n;
  }();
  return count;
}

// A cgroup method makes the wall full; without one, the fallback makes it partial, and no fallback
// makes it missing. For example, an empty how, missing "no cgroup" and fallback "process group"
// give a partial wall described as "process group (no cgroup)".
WallStatus cgroup_wall(const char* name, const std::string& how, const std::string& missing,
                       const std::string& fallback) {
  if (!how.empty()) return {name, true, false, how};
  if (fallback.empty()) return {name, false, false, missing};
  return {name, true, true, fallback + " (" + missing + ")"};
}

}  // namespace

void disable_walls() { enabled = false; }
bool walls_enabled() { return enabled; }

// Rounds up to a whole byte, so 0.1 MiB (104857.6 bytes) becomes 104858. The result must be
// non-negative and fit in 64 bits, or the conversion is undefined.
std::uint64_t mib_to_bytes(double mib) {
  return static_cast<std::uint64_t>(std::ceil(mib * 1024 * 1024));
}

std::vector<WallStatus> machine_walls() {
  if (!enabled) return {{"walls", false, false, "turned off by --no-walls"}};
  const MachineCgroups& m = machine_cgroups();
  bool root = geteuid() == 0;
  std::vector<WallStatus> walls;
  walls.push_back(cgroup_wall("memory", m.memory_how, m.memory_missing,
                              "address-space limit only: an allocation over it fails, "
                              "shown as the program's crash, not ML"));
  // RLIMIT_NPROC does not stop root, so root gets no fallback and the wall counts as missing, not
  // partial. rlimits_for() leaves the limit out for root to match.
  walls.push_back(cgroup_wall("processes", m.pids_how, m.pids_missing,
                              root ? "" : "RLIMIT_NPROC on top of the user's processes"));
  walls.push_back({"files", true, false, "RLIMIT_FSIZE at the output limit, shown as OL"});
  walls.push_back(cgroup_wall("kill", m.kill_how, m.kill_missing,
                              m.trees.empty() ? "process group and the launcher's reaping"
                                              : "kills in rounds over the cgroup's processes"));
  walls.push_back(cgroup_wall("CPU time", m.cpu_how, m.cpu_missing,
                              "every process below the run's launcher, sampled through /proc every "
                              "10 ms: a child nobody waits for counts while it lives (in a group of "
                              "processes each member's own and its reaped children only)"));
  if (!m.memory_how.empty())
    walls.push_back({"leftovers", true, false,
                     "before each run the charge earlier runs left in the cgroup is reclaimed "
                     "and read again (what stays is added to the limit); a memory-limit kill of "
                     "any process of a run makes it ML"});
  // Always partial here; machine_walls_with_isolation() replaces this entry by name when the
  // launcher's tmp wall stands.
  walls.push_back({"writes", true, true,
                   "each file at the output limit (RLIMIT_FSIZE) and /tmp a 2 GiB tmpfs; the "
                   "working folder is measured when the run ends (OL beyond the output limit in bytes or 16384 "
                   "entries), not bounded while it runs"});
  return walls;
}

std::vector<WallStatus> machine_walls_with_isolation() {
  std::vector<WallStatus> walls = machine_walls();
  // Network, filesystem and process isolation, as a launcher built them.
  for (const WallReport& r : probe_isolation()) {
    // "processes" is already the wall on their number, so the launcher's report of that name is
    // listed as "isolation".
    std::string name = r.name == "processes" ? "isolation" : r.name;
    walls.push_back({name, r.stands, false, r.how});
    // The launcher's root holds the run's folder and /tmp in one capped tmpfs.
    if (name == "tmp" && r.stands)
      for (WallStatus& w : walls)
        if (w.wall == "writes")
          w = {"writes", true, false,
               "the working folder and /tmp together one tmpfs of the launcher's, at the write cap "
               "(the output limit unless writelimit or --write-limit says, and 16384 files): a write past it "
               "fails and the run is OL; each file at the output limit (RLIMIT_FSIZE)"};
  }
  return walls;
}

std::string missing_walls() {
  std::string missing;
  for (const auto& w : machine_walls()) {
    // The bound on writes is partial on every machine: doctor says so, not each command.
    if (w.wall == "writes") continue;
    // A partial wall is named like an absent one: memory partial and kill absent give "memory,
    // kill".
    if (!w.present || w.partial) missing += (missing.empty() ? "" : ", ") + w.wall;
  }
  return missing.empty() ? "" : "walls missing on this machine: " + missing + " (see crosscheck doctor)";
}

RunRlimits rlimits_for(double memory_mib, int processes, std::uint64_t file_bytes,
                       const WorkerCgroup* cgroup) {
  RunRlimits r;
  if (!enabled) return r;
  r.file_size = file_bytes;
  if (!cgroup || !cgroup->limits_memory()) r.address_space = mib_to_bytes(memory_mib);
  // The kernel compares the limit with all of the user's processes, so with 120 running and 16
  // allowed the limit is 136. The allowance alone could stop the run's first fork.
  if ((!cgroup || !cgroup->limits_processes()) && geteuid() != 0)
    r.processes = processes_of_this_user() + static_cast<std::uint64_t>(processes);
  return r;
}

}  // namespace crosscheck
