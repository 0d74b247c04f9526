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

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "matrix/run_store.h"

namespace crosscheck {

// The default bound of a store folder, in MiB (--store-size).
inline constexpr std::uint64_t kDefaultStoreMib = 1024;

// CACHE/runs, "" without a cache folder.
std::string runs_folder(const std::string& cache_dir);

class RunStoreFolder : public RunStore {
 public:
  RunStoreFolder(std::string dir, std::uint64_t bound_bytes);

  std::optional<ProgramRun> find_run(const std::string& key) override;
  void keep_run(const std::string& key, const ProgramRun& run) override;
  std::optional<KeptTest> find_test(const std::string& key) override;
  void keep_test(const std::string& key, const KeptTest& test) override;

  // Removes the records used longest ago until the folder holds at most its
  // bound (and left-over temporary files of crosschecks that ended an hour
  // ago or more).
  void trim() const;

 private:
  std::optional<nlohmann::json> read_record(const std::string& key, const char* kind) const;
  void write_record(const std::string& key, const char* kind, nlohmann::json body) const;

  std::string dir_;
  std::uint64_t bound_;
  bool usable_ = false;  // the folder exists or was made
};

// Removes every record of a store folder and its temporary files, nothing
// else (the folder too when that leaves it empty); the number of kept runs
// removed, or why not.
Result<std::size_t> clear_run_store(const std::string& dir);

}  // namespace crosscheck
