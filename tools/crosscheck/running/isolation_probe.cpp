/*
 * Turns what a launcher says in its LaunchHello into reports with a name, a state and an
 * explanation. probe_isolation takes the hello of this thread's launcher and joins the lists of
 * walls_of and clean_start_of with the report of run_user_of. Nothing is measured here: a wall
 * stands when the launcher set its bit, and the reason for a missing one is the errno it sent.
 * Without a launcher the same lists are built with that absence as the reason.
 */
#include "running/isolation_probe.h"

#include <unistd.h>

#include <cstring>

#include "running/launcher_client.h"

namespace crosscheck {
namespace {

struct WallText {
  LaunchWall wall;
  const char* name;
  const char* how;
};

// Entries must stay in the bit order of LaunchWall, because the same index also picks the errno in
// hello.why: kWallTmp is bit 2, so its entry and its reason are both at index 2.
constexpr WallText kWalls[kWallCount] = {
    {kWallNetwork, "network",
     "a network namespace of its own per launcher, without interfaces (no loopback either)"},
    {kWallFilesystem, "filesystem",
     "an allow-list root per launcher (chroot): /usr, /bin, /lib* read-only, a minimal /etc (no "
     "shadow), /dev with null, zero, random, urandom; per run its folder (writable, nosuid, "
     "nodev) and its program and the files its arguments name (read-only); the input on standard "
     "input only"},
    {kWallTmp, "tmp",
     "a private tmpfs on /tmp in that root, nosuid and nodev, holding the run's folder too, at the "
     "run's write cap (2 GiB for a compile), made anew after a run that wrote in it (one that "
     "wrote only in its folder has the folder emptied instead)"},
    {kWallProcesses, "processes",
     "a pid namespace and /proc of its own per launcher, whose server is its pid 1; in a user "
     "namespace where the runs hold no capability"},
};

}  // namespace

std::vector<WallReport> walls_of(const LaunchHello& hello) {
  std::vector<WallReport> walls;
  for (int i = 0; i < kWallCount; ++i) {
    WallReport w;
    w.name = kWalls[i].name;
    w.stands = (hello.walls & kWalls[i].wall) != 0;
    // why[i] is read only for a wall whose bit is clear.
    w.how = w.stands ? kWalls[i].how : std::string("missing: ") + std::strerror(hello.why[i]);
    walls.push_back(std::move(w));
  }
  return walls;
}

// The report always stands; only its text tells the three cases apart.
WallReport run_user_of(const LaunchHello& hello) {
  WallReport r{"run user", true, ""};
  std::string uid = "host uid " + std::to_string(hello.run_uid);
  // A reason for having no uid of their own is looked at first, since the uid comparison below
  // could not show it.
  if (hello.run_uid_why != 0)
    r.how = uid + " without capabilities: no idmapped mounts here (" +
            std::strerror(hello.run_uid_why) + ")";
  else if (hello.run_uid != getuid())
    r.how = uid + ", the worker's own, unprivileged; root's files show as its through idmapped "
                  "mounts";
  else
    r.how = uid + ", crosscheck's own";
  return r;
}

// A null hello means there is no launcher; the first three entries do not depend on one and always
// stand.
std::vector<WallReport> clean_start_of(const LaunchHello* hello) {
  std::vector<WallReport> walls = {
      {"fds", true, "only 0, 1 and 2: whatever crosscheck inherited is closed"},
      {"env", true,
       "only PATH, LANG=C.UTF-8 and HOME at the run's folder, and what env lines and --env add"},
      {"folder", true,
       "a fresh working folder per run: one given back changed (not empty, its mode, an extended "
       "attribute) is removed"},
  };
  std::string none = std::string("missing: no ") + kLauncherName + " beside crosscheck";
  walls.push_back({"keyring", hello != nullptr,
                   hello ? "a session keyring of its own per run" : none});
  // Testing hello first keeps a null pointer from being followed here and in the choice of text
  // below, where ipc being true implies a hello.
  bool ipc = hello && hello->ipc_why == 0;
  walls.push_back({"ipc", ipc,
                   ipc && hello->ipc_emptied
                       ? "an IPC namespace of its own per launcher, emptied after each run: every SysV object "
                         "and POSIX queue a run made is removed before the next starts; the members of an "
                         "interactive run each have one of their own"
                   : ipc ? "an IPC namespace of its own per run: SysV objects and POSIX queues end with it"
                   : hello ? std::string("missing: ") + std::strerror(hello->ipc_why)
                           : none});
  return walls;
}

std::vector<WallReport> probe_isolation() {
  LauncherClient* launcher = LauncherClient::for_this_thread();
  if (launcher) {
    std::vector<WallReport> walls = walls_of(launcher->hello());
    for (auto& w : clean_start_of(&launcher->hello())) walls.push_back(w);
    walls.push_back(run_user_of(launcher->hello()));
    return walls;
  }
  // A default hello has no wall bit set, so every wall comes out missing, in the usual order. Its
  // errnos are all 0 and explain nothing, which is why the next line replaces each text.
  std::vector<WallReport> walls = walls_of(LaunchHello{});
  for (auto& w : walls) w.how = std::string("missing: no ") + kLauncherName + " beside crosscheck";
  for (auto& w : clean_start_of(nullptr)) walls.push_back(w);
  // No run user is listed here, as the uid is known only from a hello.
  return walls;
}

std::string missing_walls(const LaunchHello& hello) {
  std::string text;
  for (int i = 0; i < kWallCount; ++i) {
    if (hello.walls & kWalls[i].wall) continue;
    // The separator goes before every entry but the first, so the text stays empty when all walls
    // stand.
    text += (text.empty() ? "" : ", ") + std::string(kWalls[i].name) + " (" +
            std::strerror(hello.why[i]) + ")";
  }
  return text;
}

}  // namespace crosscheck
