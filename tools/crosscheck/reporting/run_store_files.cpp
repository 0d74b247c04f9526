#include "reporting/run_store_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "reporting/part_file.h"
#include "running/launcher_client.h"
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
// At most this much of records waits for the writer thread, and at most
// this many: what an interrupt's short grace must still write.
constexpr std::size_t kMostQueuedBytes = std::size_t{64} << 20;
constexpr std::size_t kMostQueuedRecords = 256;
// A temporary file this old belongs to a crosscheck that is gone.
constexpr auto kStaleTemporary = std::chrono::hours(1);
// The folder's tally: the bytes its records hold and when it was last
// walked. A crosscheck adds what it wrote and walks the folder (a stat per
// record: seconds for a full store) only when the tally passes the bound, or
// a day after the last walk (for the temporaries of crosschecks killed).
constexpr const char* kTallyName = "tally";
constexpr std::time_t kWalkAtLeastEvery = 24 * 60 * 60;
// A walk over the bound removes records until this share of it is left, so
// that a full store is not walked again by the next crosscheck's few records.
constexpr std::uint64_t kKeepPercentAfterTrim = 90;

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

struct StoreTally {
  std::uint64_t bytes = 0;
  std::time_t walked = 0;
};

// "BYTES WALKED\n" from the open tally file; nullopt when it is not that.
std::optional<StoreTally> read_tally(int fd) {
  char text[64] = {};
  ssize_t got = pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return std::nullopt;
  unsigned long long bytes = 0;
  long long walked = 0;
  char end = 0;
  if (std::sscanf(text, "%llu %lld%c", &bytes, &walked, &end) != 3 || end != '\n') return std::nullopt;
  return StoreTally{bytes, static_cast<std::time_t>(walked)};
}

void write_tally(int fd, const StoreTally& tally) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "%llu %lld\n", static_cast<unsigned long long>(tally.bytes),
                        static_cast<long long>(tally.walked));
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, text, static_cast<std::size_t>(n), 0);
}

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

RunStoreFolder::~RunStoreFolder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

std::optional<json> RunStoreFolder::read_record(const std::string& key, const char* kind) {
  if (!usable_ || !is_store_key(key)) return std::nullopt;
  const std::string path = dir_ + "/" + key + "." + kind;
  Record queued;
  {
    std::lock_guard lock(mutex_);
    auto it = queued_.find(path);
    if (it != queued_.end()) queued = it->second;
  }
  if (queued) return json::parse(*queued).at(kind);  // our own text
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

void RunStoreFolder::write_record(const std::string& key, const char* kind, json body) {
  if (!usable_ || !is_store_key(key)) return;
  json record = {{"crosscheck_runs", kStoreFormat}, {"key", key}, {kind, std::move(body)}};
  auto text = std::make_shared<const std::string>(record.dump() + "\n");
  if (text->size() > bound_ / kRecordShareOfBound) return;
  const std::string path = dir_ + "/" + key + "." + kind;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_bytes_ < kMostQueuedBytes && queued_.size() < kMostQueuedRecords; });
  if (!writer_.joinable()) writer_ = std::thread([this] {
      use_every_given_cpu();  // not the CPU of the worker that started it
      write_queued();
    });
  // queued_bytes_ is the size of what queued_ holds.
  queued_bytes_ += text->size();
  auto it = queued_.find(path);
  if (it == queued_.end()) {
    queued_.emplace(path, std::move(text));
    order_.push_back(path);
  } else {
    queued_bytes_ -= it->second->size();
    it->second = std::move(text);
  }
  changed_.notify_all();
}

// The writer thread: every queued record, until the store ends.
void RunStoreFolder::write_queued() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !order_.empty(); });
    if (order_.empty()) return;
    std::string path = std::move(order_.front());
    order_.pop_front();
    Record record = queued_.at(path);
    lock.unlock();
    write_now(path, *record);
    lock.lock();
    // A newer record of the same path came meanwhile: it is written next.
    auto it = queued_.find(path);
    if (it->second == record) {
      queued_bytes_ -= record->size();
      queued_.erase(it);
    } else {
      order_.push_back(path);
    }
    changed_.notify_all();
  }
}

// True when the file at `path` holds exactly `text` (a test kept again by
// `run --fresh`: the same input makes the same record). Read without
// waiting on a FIFO put there in place of a record, never past text's size.
static bool holds_exactly(const std::string& path, const std::string& text) {
  Result<std::optional<std::string>> kept = read_regular_file(path, text.size());
  return kept && *kept && **kept == text;
}

void RunStoreFolder::write_now(const std::string& path, const std::string& text) {
  // The same record again is only touched: a file written on a disk costs
  // as much as a short run.
  if (holds_exactly(path, text)) {
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    return;
  }
  // The old record goes first: ext4 writes a file's data out at once when a
  // rename replaces another file (a disk write per run under --fresh), and
  // a reader that finds no record between the two steps makes the run again.
  unlink(path.c_str());
  // A record that cannot be written is a run made again next time: no error.
  if (replace_whole_file(path, text, 0600)) written_ += text.size();
}

void RunStoreFolder::wait_for_writes() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_.empty(); });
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

void RunStoreFolder::trim() {
  if (!usable_) return;
  wait_for_writes();
  const std::string tally_path = dir_ + "/" + kTallyName;
  int fd = open(tally_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    walk_and_trim();
    return;
  }
  // One crosscheck at a time counts: the others wait their turn, a short
  // while (past it, what this one wrote is counted by the next walk).
  bool locked = false;
  for (int tries = 0; tries < 200 && !(locked = flock(fd, LOCK_EX | LOCK_NB) == 0); ++tries)
    usleep(10 * 1000);
  if (!locked) {
    close(fd);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::optional<StoreTally> tally = read_tally(fd);
  const std::uint64_t written = written_;
  if (tally && tally->bytes + written <= bound_ && now - tally->walked < kWalkAtLeastEvery && now >= tally->walked) {
    write_tally(fd, {tally->bytes + written, tally->walked});
  } else {
    write_tally(fd, {walk_and_trim(), now});
  }
  close(fd);
}

std::uint64_t RunStoreFolder::walk_and_trim() const {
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
  if (total <= bound_) return total;
  const std::uint64_t keep = bound_ / 100 * kKeepPercentAfterTrim;
  std::sort(records.begin(), records.end(), [](const StoreEntry& a, const StoreEntry& b) { return a.used < b.used; });
  for (const StoreEntry& r : records) {
    if (total <= keep) break;
    std::error_code rm;
    fs::remove(r.path, rm);
    total -= r.size;
  }
  return total;
}

Result<std::size_t> clear_run_store(const std::string& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(fs::symlink_status(dir, ec))) return removed;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    bool record = is_record_name(name);
    if (!record && !is_record_temporary(name) && name != kTallyName) continue;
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
