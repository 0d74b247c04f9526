#include "commands/stress_add.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "problem/text.h"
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

namespace {

// The 0-based index of the manifest line before which a test of `group`
// ("": of no group) goes; nullopt when there is no such group.
std::optional<std::size_t> insertion_line(const std::string& text, const std::string& where,
                                          const std::string& group, std::size_t line_count) {
  Problem parsed = parse_manifest(text, where);
  const auto& groups = parsed.groups;
  if (group.empty()) return groups.empty() ? line_count : static_cast<std::size_t>(groups.front().line - 1);
  int g = group_index(groups, group);
  if (g < 0) return std::nullopt;
  auto next = static_cast<std::size_t>(g) + 1;
  return next < groups.size() ? static_cast<std::size_t>(groups[next].line - 1) : line_count;
}

}  // namespace

Result<int> add_to_manifest(const std::string& manifest, const std::string& comment,
                            const std::string& line, const std::string& group) {
  // Through a symbolic link to its target: the link stays a link.
  std::error_code ec;
  const std::string real = std::filesystem::canonical(manifest, ec).string();
  if (ec) return Diagnostic{"", 0, "cannot read " + manifest + ": " + ec.message()};
  const std::string dir = std::filesystem::path(real).parent_path().string();
  FolderLock lock(dir);
  if (!lock.held()) return Diagnostic{"", 0, "cannot lock " + dir + ": " + std::strerror(errno)};
  // Read under the lock: another run's line, added meanwhile, is kept.
  auto read = read_whole_file(real);
  struct stat st {};
  if (!read || stat(real.c_str(), &st) != 0) return Diagnostic{"", 0, "cannot read " + real};
  const std::string& text = *read;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  auto at = insertion_line(text, manifest, group, lines.size());
  if (!at) return Diagnostic{"", 0, "'" + escape_controls(group) + "' is not a group of " + manifest};
  lines.insert(lines.begin() + static_cast<long>(*at), {comment, line});
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  Status replaced = replace_whole_file(real, joined, st.st_mode & 07777);
  if (!replaced) return replaced.diagnostic();
  return static_cast<int>(*at) + 2;
}

Status append_to_manifest(const std::string& manifest, const std::string& comment,
                          const std::string& line) {
  Result<int> added = add_to_manifest(manifest, comment, line);
  if (!added) return added.diagnostic();
  return Done{};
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
