#pragma once

// The record of Python scripts that passed their syntax check in `crosscheck
// build`, kept in the build cache, so that the check runs once where the
// builds are made and
// shards (which prefer recorded builds) skip it: about a second per shard
// for a few scripts. A record names the interpreter's path and the script's
// bytes by their SHA-256; a script or interpreter changed since is checked
// again.

#include <string>

namespace crosscheck {

// Whether `python` passed the check of `script` as it is now.
bool script_check_recorded(const std::string& cache_dir, const std::string& python, const std::string& script);

// Records a passed check; nothing when the cache cannot be written.
void record_script_check(const std::string& cache_dir, const std::string& python, const std::string& script);

// Removes every record (for clean-cache); false when one cannot be removed.
bool remove_script_checks(const std::string& cache_dir);

}  // namespace crosscheck
