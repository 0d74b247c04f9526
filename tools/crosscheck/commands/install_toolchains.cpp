#include "commands/install_toolchains.h"

#include <unistd.h>

#include "problem/language.h"
#include "problem/text.h"
#include "running/process.h"

namespace crosscheck {
namespace {

std::string joined_packages(const std::vector<std::string>& packages) {
  std::string text;
  for (const std::string& p : packages) text += (text.empty() ? "" : " ") + p;
  return text;
}

// One apt-get step (install, or update), its end in words when it failed.
Status apt_step(const std::vector<std::string>& prefix, const std::string& apt, std::vector<std::string> args,
                ProcessRunner& runner) {
  RunRequest request;
  request.program = prefix.front();
  request.args.assign(prefix.begin() + 1, prefix.end());
  request.args.push_back(apt);
  request.args.insert(request.args.end(), args.begin(), args.end());
  // Unwalled: it needs the network and root; bounded all the same.
  request.walled = false;
  request.time_limit = 3600;
  request.wall_limit = 7200;
  request.memory_limit = 4096;
  request.process_limit = 1024;
  RunResult r = runner.run(request);
  if (r.ok()) return Done{};
  std::string said;
  for (const auto& line : lines(r.err.empty() ? r.out : r.err))
    if (!trim(line).empty()) said = std::string(trim(line));  // the last line says why
  return Diagnostic{"", 0, "apt-get " + args.front() + " ended with " +
                               (r.end == End::NotStarted ? r.error : describe_end(r)) +
                               (said.empty() ? "" : ": " + show_bytes(said, 160))};
}

// Whether sudo runs the install without asking for a password: `sudo -n -l`
// of the very command line says so and runs nothing. The diagnostic is
// sudo's last line.
Status sudo_may_install(const std::string& sudo, const std::vector<std::string>& command, ProcessRunner& runner) {
  RunRequest request;
  request.program = sudo;
  request.args = {"-n", "-l"};
  request.args.insert(request.args.end(), command.begin(), command.end());
  request.walled = false;  // it asks the system's sudo policy
  request.time_limit = 30;
  request.wall_limit = 60;
  RunResult r = runner.run(request);
  if (r.ok()) return Done{};
  std::string said;
  for (const auto& line : lines(r.err.empty() ? r.out : r.err))
    if (!trim(line).empty()) said = std::string(trim(line));
  if (said.empty()) said = r.end == End::NotStarted ? r.error : describe_end(r);
  return Diagnostic{"", 0, show_bytes(said, 160)};
}

// What stops an install by one who is neither root nor allowed sudo without
// a password, and the command that installs by hand.
Diagnostic needs_root(const std::string& names, const std::string& why, const std::string& by_hand) {
  return Diagnostic{"", 0, "cannot install " + names + ": installing needs root or sudo without a password (sudo -n), " +
                               why + "; " + by_hand + "apt-get install -y " + names};
}

}  // namespace

Status install_debian_packages(const std::vector<std::string>& packages, ProcessRunner& runner, std::ostream& err) {
  const std::string names = joined_packages(packages);
  const std::string apt = find_on_path("apt-get");
  if (apt.empty()) return Diagnostic{"", 0, "cannot install " + names + ": no apt-get on PATH"};
  std::string env = find_on_path("env");
  if (env.empty()) env = "/usr/bin/env";
  std::vector<std::string> prefix = {env, "DEBIAN_FRONTEND=noninteractive"};
  std::vector<std::string> install = {"install", "-y", "-qq"};
  install.insert(install.end(), packages.begin(), packages.end());
  if (geteuid() != 0) {
    const std::string sudo = find_on_path("sudo");
    if (sudo.empty()) return needs_root(names, "and there is no sudo", "as root, run: ");
    std::vector<std::string> command = prefix;
    command.push_back(apt);
    command.insert(command.end(), install.begin(), install.end());
    if (Status allowed = sudo_may_install(sudo, command, runner); !allowed)
      return needs_root(names, "and sudo -n refused (" + allowed.diagnostic().message + ")",
                        "run by hand: sudo ");
    prefix.insert(prefix.begin(), {sudo, "-n"});
  }
  err << "crosscheck: installing " << names << " for the programs set aside (apt-get install -y " << names << ")\n";
  if (apt_step(prefix, apt, install, runner)) return Done{};
  // Stale package lists are the usual cause: refreshed once, then again.
  if (Status updated = apt_step(prefix, apt, {"update", "-qq"}, runner); !updated)
    return Diagnostic{"", 0, "cannot install " + names + ": " + updated.diagnostic().message};
  if (Status again = apt_step(prefix, apt, install, runner); !again)
    return Diagnostic{"", 0, "cannot install " + names + ": " + again.diagnostic().message};
  return Done{};
}

}  // namespace crosscheck
