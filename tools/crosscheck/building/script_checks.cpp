/*
 * Keeps an empty-handed lookup cheap: each passed check is one file under python-checked in the
 * cache folder, named by a hash that recording and lookup both recompute, so an edited script
 * finds no record.
 */
#include "building/script_checks.h"

#include <filesystem>

#include "running/sha256.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace {

// The record's path, or "" when there is no cache or the script cannot be read.
std::string script_check_record(const std::string& cache_dir, const std::string& python, const std::string& script) {
  if (cache_dir.empty()) return "";
  Result<std::string> bytes = read_whole_file(script);
  if (!bytes) return "";
  // The script's own path is not hashed, so identical scripts share a record; the NUL, which no
  // path can contain, ends the interpreter's path.
  return cache_dir + "/python-checked/" + sha256_hex(python + '\0' + sha256_hex(*bytes));
}

}  // namespace

bool script_check_recorded(const std::string& cache_dir, const std::string& python, const std::string& script) {
  std::string record = script_check_record(cache_dir, python, script);
  std::error_code ec;
  // An error here reads as not recorded, which costs only a repeated check.
  return !record.empty() && std::filesystem::is_regular_file(record, ec);
}

void record_script_check(const std::string& cache_dir, const std::string& python, const std::string& script) {
  std::string record = script_check_record(cache_dir, python, script);
  if (record.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(record).parent_path(), ec);
  // Lookup tests only that the file exists, never its text.
  if (!ec) (void)write_whole_file(record, script + "\n");
}

bool remove_script_checks(const std::string& cache_dir) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(cache_dir) / "python-checked";
  std::error_code ec;
  // symlink_status does not follow links, so a linked folder is left alone; a missing one counts
  // as success.
  if (cache_dir.empty() || !fs::is_directory(fs::symlink_status(folder, ec))) return true;
  bool all = true;
  // Only records go (64 hex digits), and the folder when that empties it.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() != 64 || name.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    std::error_code rm;
    // The removal stands before && so that an earlier failure does not skip it.
    all = fs::remove(entry.path(), rm) && all;
  }
  fs::remove(folder, ec);  // only when empty
  return all && !ec;
}

}  // namespace crosscheck
