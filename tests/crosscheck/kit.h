#pragma once

// What the tests of crosscheck against hostile problems share: a problems
// folder with one problem `p` built in a temporary folder, crosscheck run on
// it as a user runs it, and a look for processes left behind.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"

namespace kit {

// A problems folder with one problem `p`: its manifest and its programs
// (scripts and sources, executable by everyone).
struct Kit {
  support::TempDir root;
  std::string problems = root.file("problems");
  std::string dir = problems + "/p";

  explicit Kit(const std::string& manifest,
               const std::vector<std::pair<std::string, std::string>>& files = {}) {
    std::filesystem::create_directories(dir);
    support::write_file(dir + "/manifest", manifest);
    for (const auto& [name, text] : files) script(name, text);
  }

  void script(const std::string& name, const std::string& text) const {
    namespace fs = std::filesystem;
    support::write_file(dir + "/" + name, text);
    fs::permissions(dir + "/" + name, fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
  }

  // crosscheck --problems PROBLEMS -j JOBS ARGS...
  support::RunResult crosscheck(std::vector<std::string> args, const std::string& jobs = "2") const {
    std::vector<std::string> all = {"--problems", problems, "-j", jobs};
    all.insert(all.end(), args.begin(), args.end());
    return support::run("crosscheck", all);
  }
};

// A process's command line ("" once it has gone: a read of a process that
// is ending fails, and many processes here end as they are looked at).
inline std::string command_line(const std::filesystem::path& process) {
  std::string text;
  int fd = open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// True when some process has `marker` in its command line.
inline bool process_with(const std::string& marker) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec))
    if (command_line(entry.path()).find(marker) != std::string::npos) return true;
  return false;
}

}  // namespace kit
