/*
 * Makes the missing folders above a target one at a time, outermost first, and records those it
 * made itself, so that the destructor removes no folder that was there before. A failure stops the
 * walk with the reason in status_.
 */
#include "commands/parent_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace crosscheck {
namespace fs = std::filesystem;

ParentDirs::ParentDirs(const std::string& target) {
  fs::path parent = fs::path(target).parent_path();
  std::string path;
  for (const auto& part : parent) {
    path = path.empty() ? part.string() : (fs::path(path) / part).string();
    if (part == "/" || part.empty()) continue;
    if (mkdir(path.c_str(), 0777) == 0) {
      made_.push_back(path);
    } else if (errno != EEXIST) {
      status_ = Diagnostic{"", 0, "cannot make the directory " + path + ": " + std::strerror(errno)};
      return;
    } else {
      // EEXIST also comes back for a plain file, so the kind is checked; stat follows links, and a
      // link to a folder passes.
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        status_ = Diagnostic{"", 0, "cannot make the directory " + path + ": a file of that name is in the way"};
        return;
      }
    }
  }
}

ParentDirs::~ParentDirs() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) rmdir(it->c_str());
}

}  // namespace crosscheck
