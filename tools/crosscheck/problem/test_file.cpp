/*
 * Decides whether a test path may be used, first by its text and then on the file system.
 * check_test_file resolves folder and file before comparing them, and returns the resolved path
 * rather than the one written.
 */
#include "problem/test_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "problem/path_within.h"

namespace crosscheck {
namespace fs = std::filesystem;

// A failed check's diagnostic: the why is the whole message.
static Diagnostic test_file_refused(std::string why) { return {"", 0, std::move(why)}; }

Status check_test_file_text(const std::string& path) {
  if (path.empty()) return test_file_refused("'file' takes one path");
  if (path.front() == '/')
    return test_file_refused("test file '" + path + "' is absolute (name a file below the problem's folder)");
  // Steps are compared whole: "a..b" passes, while "x/../y" is refused although it stays inside.
  for (const auto& step : fs::path(path))
    if (step == "..") return test_file_refused("test file '" + path + "' leaves the problem's folder ('..')");
  return Done{};
}

Result<std::string> check_test_file(const std::string& dir, const std::string& path) {
  if (auto lexical = check_test_file_text(path); !lexical) return lexical.diagnostic();
  std::error_code ec;
  fs::path root = fs::canonical(dir, ec);
  if (ec) return test_file_refused("cannot resolve the problem's folder " + dir + ": " + ec.message());
  fs::path file = fs::canonical(root / path, ec);
  if (ec) return test_file_refused("missing test file " + (root / path).string());
  // The text check cannot see symlinks; a link inside the folder that points elsewhere is caught
  // here, because both sides are resolved.
  if (!is_strictly_below(root, file))
    return test_file_refused("test file '" + path + "' resolves to " + file.string() +
                             ", outside the problem's folder");
  struct stat st {};
  // Strictly below still allows a subfolder, which fails here.
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return test_file_refused("test file '" + path + "' is not a regular file");
  return file.string();
}

}  // namespace crosscheck
