#include "running/temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "running/interrupt.h"

namespace crosscheck {
namespace fs = std::filesystem;

// The run folders given back empty, ready for the next runs.
struct TempRoot::IdleDirs {
  std::mutex mutex;
  std::vector<std::string> dirs;
};

Result<TempRoot> TempRoot::make() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // What crosschecks killed by a signal left here goes first.
  remove_dead_folders(base.string(), "crosscheck-", "");
  std::string templ = (base / "crosscheck-XXXXXX").string();
  if (!mkdtemp(templ.data())) return Diagnostic{"", 0, "cannot make a temporary directory in " + base.string()};
  return TempRoot(templ);
}

TempRoot::TempRoot(std::string path)
    : path_(std::move(path)), idle_(std::make_unique<IdleDirs>()), lock_fd_(claim_folder(path_)) {
  register_cleanup(path_);
}

TempRoot::TempRoot(TempRoot&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      idle_(std::move(other.idle_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)) {}

TempRoot::~TempRoot() {
  if (path_.empty()) return;  // moved from: the root is another object's now
  // Removed before the watcher forgets it, so an interrupt in between still
  // finds it (removing twice is harmless).
  remove_tree(path_);
  unregister_cleanup(path_);
  if (lock_fd_ >= 0) close(lock_fd_);
}

Result<std::string> TempRoot::make_folder(const std::string& stem) const {
  std::string templ = path_ + "/" + stem + "-XXXXXX";
  if (!mkdtemp(templ.data())) return Diagnostic{"", 0, "cannot make a folder in " + path_ + ": " + std::strerror(errno)};
  return templ;
}

Result<std::string> TempRoot::take_run_folder() const {
  {
    std::lock_guard lock(idle_->mutex);
    if (!idle_->dirs.empty()) {
      std::string dir = std::move(idle_->dirs.back());
      idle_->dirs.pop_back();
      return dir;
    }
  }
  return make_folder("run");
}

// True when the open folder `fd` holds nothing but . and .. (read through
// the descriptor: this is on the path of every run).
static bool holds_no_entry(int fd) {
  alignas(8) char names[1024];
  long n;
  while ((n = syscall(SYS_getdents64, fd, names, sizeof names)) > 0) {
    for (long at = 0; at < n;) {
      auto* e = reinterpret_cast<const dirent64*>(names + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) return false;
    }
  }
  return n == 0;
}

// A folder given back as it was made: empty, its mode mkdtemp's, no
// extended attribute (a run could leave a note there for the next one).
static bool as_made(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool made = fstat(fd, &st) == 0 && (st.st_mode & 07777) == 0700 && flistxattr(fd, nullptr, 0) == 0 &&
              holds_no_entry(fd);
  close(fd);
  return made;
}

void TempRoot::give_back_run_dir(const std::string& dir) const {
  if (as_made(dir)) {
    std::lock_guard lock(idle_->mutex);
    idle_->dirs.push_back(dir);
    return;
  }
  remove_tree(dir);
}

bool is_empty_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool empty = holds_no_entry(fd);
  close(fd);
  return empty;
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

int claim_folder(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  // Written after the lock is held: a folder with .owner is claimed.
  write_whole_file(dir + "/.owner", std::to_string(getpid()) + "\n");
  return fd;
}

// Whether a crosscheck claimed the folder: its .owner names a process. Whether
// that process lives is its lock's to say, not the pid: a crosscheck in
// another pid namespace (pid 2 there) names a pid that means another
// process here.
static bool claimed_by_a_crosscheck(const std::string& dir) {
  auto read = read_regular_file(dir + "/.owner", 64);
  if (!read || !*read) return false;
  const std::string& text = **read;
  char* end = nullptr;
  long pid = std::strtol(text.c_str(), &end, 10);
  return pid > 0 && end != text.c_str();
}

void remove_dead_folders(const std::string& parent, std::string_view prefix, std::string_view infix) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || name.find(infix, prefix.size()) == std::string::npos) continue;
    struct stat st {};
    std::string dir = entry.path().string();
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    if (!claimed_by_a_crosscheck(dir)) continue;
    // A live owner holds its lock (claim_folder), wherever it runs.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) remove_tree(dir);
    close(fd);
  }
}

// The diagnostic of a failed system call, from errno: its reason alone.
static Diagnostic system_reason() { return {"", 0, std::strerror(errno)}; }

Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = write(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = ENOSPC;
      return system_reason();
    }
    done += static_cast<std::size_t>(got);
  }
  return Done{};
}

Status write_and_close(int fd, const std::string& bytes) {
  Status written = write_all(fd, bytes);
  if (close(fd) != 0 && written) return system_reason();  // a delayed write error shows here
  return written;
}

// The diagnostic of a failed write of path, with the reason.
static Diagnostic cannot_write(const std::string& path, const std::string& reason) {
  return {"", 0, "cannot write " + path + ": " + reason};
}

Status write_whole_file(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return cannot_write(path, std::strerror(errno));
  Status written = write_and_close(fd, bytes);
  if (!written) return cannot_write(path, written.diagnostic().message);
  return Done{};
}

Result<std::optional<std::string>> read_regular_file(const std::string& path, std::size_t cap) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::optional<std::string>();
  struct stat st {};
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool too_large = false;
  std::string bytes;
  char buf[65536];
  while (regular && !too_large) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) regular = false;
    if (got <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(got));
    too_large = bytes.size() > cap;
  }
  close(fd);
  if (!regular) return std::optional<std::string>();
  if (too_large) return Diagnostic{"", 0, path + ": more than " + std::to_string(cap) + " bytes"};
  return std::optional<std::string>(std::move(bytes));
}

// Up to `limit` bytes from fd appended to bytes; false on a read error.
static bool read_at_most(int fd, std::size_t limit, std::string& bytes) {
  char buf[65536];
  while (bytes.size() < limit) {
    ssize_t got = read(fd, buf, std::min(sizeof buf, limit - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    bytes.append(buf, static_cast<std::size_t>(got));
  }
  return true;
}

// A regular file opened for reading, through links and without blocking on a
// FIFO; its size in *size; -1 with errno set otherwise.
static int open_regular_for_read(const std::string& path, std::uintmax_t* size) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int saved = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = saved;
    return -1;
  }
  *size = static_cast<std::uintmax_t>(st.st_size);
  return fd;
}

static Diagnostic more_than_cap(const std::string& path, std::size_t cap) {
  return {"", 0, path + ": more than " + std::to_string(cap) + " bytes"};
}

Result<std::optional<std::string>> read_file_up_to(const std::string& path, std::size_t cap) {
  std::uintmax_t size = 0;
  int fd = open_regular_for_read(path, &size);
  if (fd < 0) return std::optional<std::string>();
  if (size > cap) {
    close(fd);
    return more_than_cap(path, cap);
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  bool read_ok = read_at_most(fd, cap + 1, bytes);
  close(fd);
  if (!read_ok) return std::optional<std::string>();
  if (bytes.size() > cap) return more_than_cap(path, cap);
  return std::optional<std::string>(std::move(bytes));
}

Result<FileHead> read_file_head(const std::string& path, std::size_t prefix) {
  FileHead head;
  int fd = open_regular_for_read(path, &head.size);
  if (fd < 0) return Diagnostic{"", 0, "cannot read " + path + ": " + std::strerror(errno)};
  bool read_ok = read_at_most(fd, prefix, head.bytes);
  int saved = errno;
  close(fd);
  if (!read_ok) return Diagnostic{"", 0, "cannot read " + path + ": " + std::strerror(saved)};
  return head;
}

Result<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Diagnostic{"", 0, "cannot read " + path + ": " + std::strerror(errno)};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Status replace_whole_file(const std::string& path, const std::string& bytes, unsigned mode) {
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return cannot_write(path, std::strerror(errno));
  bool moded = fchmod(fd, static_cast<mode_t>(mode)) == 0;
  std::string why_not_moded = std::strerror(errno);
  Status written = write_and_close(fd, bytes);  // closes fd in any case
  if (written && !moded) written = Diagnostic{"", 0, why_not_moded};
  if (written && std::rename(temp.c_str(), path.c_str()) != 0) written = system_reason();
  if (written) return Done{};
  unlink(temp.c_str());
  return cannot_write(path, written.diagnostic().message);
}

}  // namespace crosscheck
