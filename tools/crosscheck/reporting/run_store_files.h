#pragma once

// The run store (matrix/run_store.h) as files: the folder runs/ of the build
// cache, one record per key (KEY.run: a kept run; KEY.test: a kept test),
// JSON written by the model's one description (part_file.h). A record is
// written to a temporary file beside it and renamed into place, so that
// crosschecks sharing the folder never read a half-written one; a record
// that is damaged, forged, of another format or larger than its bound is
// ignored as if it were not there (and replaced by the next run's). A record
// taken is touched, and the folder is kept within its bound by removing the
// records used longest ago first.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "matrix/run_store.h"

namespace crosscheck {

// The default bound of a store folder, in MiB (--store-size).
inline constexpr std::uint64_t kDefaultStoreMib = 1024;

// CACHE/runs, "" without a cache folder.
std::string runs_folder(const std::string& cache_dir);

// Records are written by a thread of their own, off the runs' path (a new
// file on a disk costs as much as a short run); one being written is found
// as if it were in the folder, and trim() and the end of the store wait for
// every one.
class RunStoreFolder : public RunStore {
 public:
  RunStoreFolder(std::string dir, std::uint64_t bound_bytes);
  ~RunStoreFolder() override;
  RunStoreFolder(const RunStoreFolder&) = delete;
  RunStoreFolder& operator=(const RunStoreFolder&) = delete;

  std::optional<ProgramRun> find_run(const std::string& key) override;
  void keep_run(const std::string& key, const ProgramRun& run) override;
  std::optional<KeptTest> find_test(const std::string& key) override;
  void keep_test(const std::string& key, const KeptTest& test) override;

  // Keeps the folder within its bound: adds what this crosscheck wrote to
  // the folder's tally, and when that passes the bound (or a day after the
  // last walk) walks the folder, removing the records used longest ago until
  // 90% of the bound is left (and left-over temporary files of crosschecks
  // that ended an hour ago or more).
  void trim();

 private:
  using Record = std::shared_ptr<const std::string>;  // a record's text
  std::optional<nlohmann::json> read_record(const std::string& key, const char* kind);
  void write_record(const std::string& key, const char* kind, nlohmann::json body);
  void write_queued();
  void write_now(const std::string& path, const std::string& text);
  void wait_for_writes();
  // The walk of trim(): the bytes the records hold after it.
  std::uint64_t walk_and_trim() const;

  std::string dir_;
  std::uint64_t bound_;
  bool usable_ = false;  // the folder exists or was made
  std::atomic<std::uint64_t> written_{0};  // bytes of records written by this crosscheck

  // The records waiting for the writer, by path, in the order they came.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Record> queued_;
  std::deque<std::string> order_;
  std::size_t queued_bytes_ = 0;  // a bound on what waits: a slow disk holds the runs back
  bool stopping_ = false;
  std::thread writer_;
};

// Removes every record of a store folder and its temporary files, nothing
// else (the folder too when that leaves it empty); the number of kept runs
// removed, or why not.
Result<std::size_t> clear_run_store(const std::string& dir);

}  // namespace crosscheck
