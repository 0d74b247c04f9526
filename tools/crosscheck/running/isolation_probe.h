#pragma once

// What the walls around the runs are on this machine, as the resident
// launcher built them (see isolation.h): for `crosscheck doctor` and for the
// one line crosscheck prints when a wall is missing.

#include <string>
#include <vector>

#include "running/launch_protocol.h"

namespace crosscheck {

struct WallReport {
  std::string name;   // "network", "filesystem", "tmp", "processes"
  bool stands = false;
  std::string how;    // how it is built, or why it is missing
};

// Asks this thread's launcher (started when needed). Without a launcher
// every wall is reported missing, with that reason.
std::vector<WallReport> probe_isolation();

// The walls a launcher's hello reports, each with how it is built or why
// it is missing.
std::vector<WallReport> walls_of(const LaunchHello& hello);

// The clean start of every run: descriptors, environment, folder, keyring
// and IPC namespace (the last two need a launcher: nullptr when none).
std::vector<WallReport> clean_start_of(const LaunchHello* hello);

// Which uid the runs have on the host, and why when crosscheck runs as root
// and they could not have one of their own.
WallReport run_user_of(const LaunchHello& hello);

// "network (Operation not permitted), tmp (...)"; "" when all stand.
std::string missing_walls(const LaunchHello& hello);

}  // namespace crosscheck
