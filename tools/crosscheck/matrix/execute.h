#pragma once

// Runs the programs of problems over their tests: every test goes through
// the one per-test pipeline (pipeline.h), its programs' runs spread over a
// pool of -j workers.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "matrix/outcome.h"
#include "problem/diagnostic.h"
#include "matrix/progress_listener.h"
#include "matrix/run_store.h"
#include "problem/manifest.h"
#include "running/temp_dir.h"

namespace crosscheck {

struct Settings {
  std::string bin_dir;
  std::string cache_dir;  // builds of sources (see build_cache.h)
  int jobs = 1;
  std::optional<double> time_limit;  // --tl: overrides the manifests
  double default_time_limit = 10;
  std::optional<double> memory_limit;  // --ml (MiB): overrides the manifests
  std::optional<int> process_limit;    // --pl: overrides the manifests
  std::optional<double> write_limit;   // --write-limit (MiB): overrides the manifests
  std::optional<int> write_files;      // --write-files
  std::vector<std::string> env;        // --env NAME=VALUE, over the manifest's of that name
  double compile_limit = 60;           // CPU seconds per compile
  ProgressListener* progress = nullptr;  // told of every finished run; may be null
  // Sources run as the builds their recipes name (made by `crosscheck
  // build`), without asking for a compiler; compiled only when there is none.
  bool prefer_prebuilt = false;
  ProcessRunner* runner = nullptr;  // starts the runs; null: the system's runner
  // Off for a shard: a package's derived time limit is settled over all its
  // tests when the parts are merged.
  bool settle_time_limit = true;
  // The run store: kept runs are taken from it, finished runs kept in it;
  // null: every run is made and none kept (shards, stress, export).
  RunStore* store = nullptr;
  bool fresh = false;  // --fresh: every run is made (and kept) again
  // Per problem (by position), the runs `run --programs/--tests` makes;
  // empty: all of every problem.
  std::vector<RunSelection> selections;
};

Resolved resolve(const Problem& problem, const Settings& settings);

std::vector<ProblemOutcome> run_matrix(const std::vector<Problem>& problems,
                                       const Settings& settings, const TempRoot& root);

}  // namespace crosscheck
