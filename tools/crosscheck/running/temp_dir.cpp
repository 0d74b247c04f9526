#include "running/temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "running/interrupt.h"

namespace crosscheck {
namespace fs = std::filesystem;

// The run folders given back empty, ready for the next runs.
struct TempRoot::IdleDirs {
  std::mutex mutex;
  std::vector<std::string> dirs;
};

TempRoot::TempRoot() : idle_(std::make_unique<IdleDirs>()) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / "crosscheck-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make a temporary directory in " + base.string());
  path_ = templ;
  register_cleanup(path_);
}

TempRoot::~TempRoot() {
  // Removed before the watcher forgets it, so an interrupt in between still
  // finds it (removing twice is harmless).
  remove_tree(path_);
  unregister_cleanup(path_);
}

std::string TempRoot::make_dir(const std::string& stem) const {
  std::string templ = path_ + "/" + stem + "-XXXXXX";
  return mkdtemp(templ.data()) ? templ : std::string();
}

std::string TempRoot::take_run_dir() const {
  {
    std::lock_guard lock(idle_->mutex);
    if (!idle_->dirs.empty()) {
      std::string dir = std::move(idle_->dirs.back());
      idle_->dirs.pop_back();
      return dir;
    }
  }
  return make_dir("run");
}

// A folder given back as it was made: empty, its mode mkdtemp's, no
// extended attribute (a run could leave a note there for the next one).
static bool as_made(const std::string& dir) {
  struct stat st{};
  return is_empty_directory(dir) && stat(dir.c_str(), &st) == 0 && (st.st_mode & 07777) == 0700 &&
         listxattr(dir.c_str(), nullptr, 0) == 0;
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
  std::error_code ec;
  return fs::directory_iterator(dir, ec) == fs::directory_iterator() && !ec;
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = write(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool write_and_close(int fd, const std::string& bytes) {
  bool written = write_all(fd, bytes);
  int failure = errno;
  bool closed = close(fd) == 0;  // a delayed write error shows here
  if (!written) errno = failure;
  return written && closed;
}

// The diagnostic of a failed write of path, from errno.
static Diagnostic cannot_write(const std::string& path) {
  return {"", 0, "cannot write " + path + ": " + std::strerror(errno)};
}

Status write_whole_file(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0 && write_and_close(fd, bytes)) return Done{};
  return cannot_write(path);
}

FileRead read_regular_file(const std::string& path, std::size_t cap, std::string* bytes) {
  bytes->clear();
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileRead::Missing;
  struct stat st {};
  FileRead result = FileRead::Ok;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) result = FileRead::Missing;
  char buf[65536];
  while (result == FileRead::Ok) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = FileRead::Missing;
    if (got <= 0) break;
    bytes->append(buf, static_cast<std::size_t>(got));
    if (bytes->size() > cap) result = FileRead::TooLarge;
  }
  close(fd);
  if (result != FileRead::Ok) bytes->clear();
  return result;
}

bool read_whole_file(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

Status replace_whole_file(const std::string& path, const std::string& bytes, unsigned mode) {
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return cannot_write(path);
  bool moded = fchmod(fd, static_cast<mode_t>(mode)) == 0;
  int why = errno;
  bool written = write_and_close(fd, bytes);  // closes fd in any case
  if (written && !moded) errno = why;
  if (moded && written && std::rename(temp.c_str(), path.c_str()) == 0) return Done{};
  Diagnostic why_not = cannot_write(path);
  unlink(temp.c_str());
  return why_not;
}

}  // namespace crosscheck
