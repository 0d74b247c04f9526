#include "commands/stress_add.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "running/temp_dir.h"

namespace crosscheck {
namespace {

bool write_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool append_to_manifest(const std::string& manifest, const std::string& comment,
                        const std::string& line, std::string* error) {
  std::string text;
  struct stat st {};
  if (!read_whole_file(manifest, &text) || stat(manifest.c_str(), &st) != 0) {
    *error = "cannot read " + manifest;
    return false;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += comment + "\n" + line + "\n";
  std::string fresh = manifest + ".stress-XXXXXX";
  int fd = mkstemp(fresh.data());
  if (fd < 0) {
    *error = "cannot write beside " + manifest + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, st.st_mode & 07777) == 0 && write_all(fd, text);
  ok = close(fd) == 0 && ok;
  if (ok && std::rename(fresh.c_str(), manifest.c_str()) == 0) return true;
  *error = "cannot write " + fresh + ": " + std::strerror(errno);
  unlink(fresh.c_str());
  return false;
}

Problem reload_problem(const Problem& problem) {
  std::string text;
  read_whole_file(problem.manifest, &text);
  Problem fresh = parse_manifest(text, problem.manifest);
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
