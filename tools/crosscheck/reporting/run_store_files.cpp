#include "reporting/run_store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>

#include "reporting/part_file.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A record's format: another number is another store, ignored.
constexpr int kStoreFormat = 1;
// No record is read past this (an answer is at most the 64 MiB output cap,
// written as hex at worst, with its standard error).
constexpr std::size_t kLargestRecord = std::size_t{320} << 20;
// A record larger than this share of the bound is not kept: one huge answer
// would push out everything else.
constexpr std::uint64_t kRecordShareOfBound = 8;
// A temporary file this old belongs to a crosscheck that is gone.
constexpr auto kStaleTemporary = std::chrono::hours(1);

bool is_store_key(const std::string& key) {
  return key.size() == 64 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "KEY.run", "KEY.test": a record's file name.
bool is_record_name(const std::string& name) {
  std::size_t dot = name.find('.');
  if (dot == std::string::npos || !is_store_key(name.substr(0, dot))) return false;
  std::string kind = name.substr(dot + 1);
  return kind == "run" || kind == "test";
}

// "KEY.run.XXXXXX": a record being written (replace_whole_file's name).
bool is_record_temporary(const std::string& name) {
  std::size_t last = name.rfind('.');
  return last != std::string::npos && name.size() - last == 7 && is_record_name(name.substr(0, last));
}

struct StoreEntry {
  fs::path path;
  std::uint64_t size = 0;
  fs::file_time_type used;
};

}  // namespace

std::string runs_folder(const std::string& cache_dir) {
  return cache_dir.empty() ? "" : (fs::path(cache_dir) / "runs").string();
}

RunStoreFolder::RunStoreFolder(std::string dir, std::uint64_t bound_bytes)
    : dir_(std::move(dir)), bound_(bound_bytes) {
  std::error_code ec;
  if (dir_.empty() || bound_ == 0) return;
  fs::create_directories(dir_, ec);
  usable_ = !ec && fs::is_directory(dir_, ec);
}

std::optional<json> RunStoreFolder::read_record(const std::string& key, const char* kind) const {
  if (!usable_ || !is_store_key(key)) return std::nullopt;
  const std::string path = dir_ + "/" + key + "." + kind;
  Result<json> read = read_json_file(path, kLargestRecord);
  if (!read) return std::nullopt;
  const json& j = *read;
  // Only a record of this format, under its own key, of its kind.
  if (!j.is_object() || j.size() != 3 || !j.contains("crosscheck_runs") || j.at("crosscheck_runs") != kStoreFormat ||
      !j.contains("key") || j.at("key") != key || !j.contains(kind))
    return std::nullopt;
  // Touched as used: the records used longest ago go first.
  utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  return j.at(kind);
}

void RunStoreFolder::write_record(const std::string& key, const char* kind, json body) const {
  if (!usable_ || !is_store_key(key)) return;
  json record = {{"crosscheck_runs", kStoreFormat}, {"key", key}, {kind, std::move(body)}};
  std::string text = record.dump() + "\n";
  if (text.size() > bound_ / kRecordShareOfBound) return;
  // The old record goes first: ext4 writes a file's data out at once when a
  // rename replaces another file (a disk write per run under --fresh), and
  // a reader that finds no record between the two steps makes the run again.
  const std::string path = dir_ + "/" + key + "." + kind;
  unlink(path.c_str());
  // A record that cannot be written is a run made again next time: no error.
  (void)replace_whole_file(path, text, 0600);
}

std::optional<ProgramRun> RunStoreFolder::find_run(const std::string& key) {
  auto body = read_record(key, "run");
  if (!body) return std::nullopt;
  Result<ProgramRun> run = kept_run_from_json(*body);
  if (!run) return std::nullopt;
  return std::move(*run);
}

void RunStoreFolder::keep_run(const std::string& key, const ProgramRun& run) {
  write_record(key, "run", kept_run_json(run));
}

std::optional<KeptTest> RunStoreFolder::find_test(const std::string& key) {
  auto body = read_record(key, "test");
  if (!body) return std::nullopt;
  Result<KeptTest> test = kept_test_from_json(*body);
  if (!test || !is_store_key(test->input_sha256)) return std::nullopt;
  return std::move(*test);
}

void RunStoreFolder::keep_test(const std::string& key, const KeptTest& test) {
  write_record(key, "test", kept_test_json(test));
}

void RunStoreFolder::trim() const {
  if (!usable_) return;
  std::vector<StoreEntry> records;
  std::uint64_t total = 0;
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    std::string name = entry.path().filename().string();
    std::error_code stat_ec;
    if (!entry.is_regular_file(stat_ec)) continue;
    auto used = entry.last_write_time(stat_ec);
    if (stat_ec) continue;  // gone meanwhile: another crosscheck trims too
    if (is_record_temporary(name)) {
      std::error_code rm;
      if (now - used > kStaleTemporary) fs::remove(entry.path(), rm);
      continue;
    }
    if (!is_record_name(name)) continue;
    std::uint64_t size = entry.file_size(stat_ec);
    if (stat_ec) continue;
    records.push_back({entry.path(), size, used});
    total += size;
  }
  if (total <= bound_) return;
  std::sort(records.begin(), records.end(), [](const StoreEntry& a, const StoreEntry& b) { return a.used < b.used; });
  for (const StoreEntry& r : records) {
    if (total <= bound_) break;
    std::error_code rm;
    fs::remove(r.path, rm);
    total -= r.size;
  }
}

Result<std::size_t> clear_run_store(const std::string& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(fs::symlink_status(dir, ec))) return removed;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    bool record = is_record_name(name);
    if (!record && !is_record_temporary(name)) continue;
    std::error_code rm;
    if (!fs::remove(entry.path(), rm) || rm)
      return Diagnostic{"", 0, "cannot remove " + entry.path().string() + ": " + rm.message()};
    removed += record && name.ends_with(".run") ? 1 : 0;
  }
  if (ec) return Diagnostic{"", 0, "cannot read " + dir + ": " + ec.message()};
  // The folder goes too when nothing else is in it (a cache cleaned is empty).
  std::error_code rm;
  if (fs::is_empty(dir, rm) && !rm) fs::remove(dir, rm);
  return removed;
}

}  // namespace crosscheck
