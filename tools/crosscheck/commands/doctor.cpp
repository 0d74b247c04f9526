/*
 * Prints a table of this machine's walls and sums up the required ones in the exit status.
 */
#include "commands/doctor.h"

#include <unistd.h>

#include "problem/text.h"
#include "running/walls.h"

namespace crosscheck {

int doctor_command(std::ostream& out, std::ostream& err) {
  (void)err;
  out << "walls around every run, as " << (geteuid() == 0 ? "root" : "user " + std::to_string(geteuid()))
      << ":\n";
  bool all = true;
  for (const auto& w : machine_walls_with_isolation()) {
    const char* state = !w.present ? "missing" : w.partial ? "partial" : "yes";
    std::string name = w.wall + ":";
    // Pads to 12 columns; the max keeps a longer name from being cut.
    name.resize(std::max<std::size_t>(name.size(), 12), ' ');
    out << "  " << name << state << std::string(8 - std::string(state).size(), ' ')
        << escape_controls(w.how) << "\n";
    // A partial wall fails like a missing one; network and filesystem are shown but never change
    // the status.
    if (w.wall != "network" && w.wall != "filesystem") all = all && w.present && !w.partial;
  }
  return all ? 0 : 1;
}

}  // namespace crosscheck
