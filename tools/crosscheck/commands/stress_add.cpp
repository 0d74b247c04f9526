#include "commands/stress_add.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "running/temp_dir.h"

namespace crosscheck {

namespace {

// Holds an exclusive lock on a folder while it lives; the manifest is
// replaced by a rename, so its own inode cannot carry the lock.
class FolderLock {
 public:
  explicit FolderLock(const std::string& dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

Status append_to_manifest(const std::string& manifest, const std::string& comment,
                          const std::string& line) {
  // Through a symbolic link to its target: the link stays a link.
  std::error_code ec;
  const std::string real = std::filesystem::canonical(manifest, ec).string();
  if (ec) return Diagnostic{"", 0, "cannot read " + manifest + ": " + ec.message()};
  const std::string dir = std::filesystem::path(real).parent_path().string();
  FolderLock lock(dir);
  if (!lock.held()) return Diagnostic{"", 0, "cannot lock " + dir + ": " + std::strerror(errno)};
  // Read under the lock: another run's line, appended meanwhile, is kept.
  auto text = read_whole_file(real);
  struct stat st {};
  if (!text || stat(real.c_str(), &st) != 0) return Diagnostic{"", 0, "cannot read " + real};
  if (!text->empty() && text->back() != '\n') *text += '\n';
  *text += comment + "\n" + line + "\n";
  return replace_whole_file(real, *text, st.st_mode & 07777);
}

Problem reload_problem(const Problem& problem) {
  // An unreadable manifest parses as an empty one.
  auto text = read_whole_file(problem.manifest);
  Problem fresh = parse_manifest(text ? *text : std::string(), problem.manifest);
  fresh.name = problem.name;
  fresh.dir = problem.dir;
  fresh.manifest = problem.manifest;
  return fresh;
}

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace crosscheck
