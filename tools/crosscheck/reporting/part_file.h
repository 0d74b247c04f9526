#pragma once

// Part files: what one shard (shard.h) found, as JSON, for `crosscheck merge`.
// A run part holds the shard's test outcomes in full (every answer's bytes,
// standard error, progress lines, checker verdicts, times), so the merged
// report is built from the same data a whole run would have had. A stress
// part holds the shard's first finding, already rendered both as text and
// as JSON. Both carry a header saying which shard of how many they are and a
// fingerprint of the manifests and programs they were made from.
//
// Byte strings (answers, inputs, anything a program wrote) are stored as JSON
// strings when they are valid UTF-8, else as {"hex": "..."}.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/outcome.h"
#include "matrix/shard.h"

namespace crosscheck {

struct PartHeader {
  std::string kind;  // "run" or "stress"
  Shard shard;
  std::string problems_dir;
  std::string bin_dir;
  std::string cwd;  // where the shard ran: the folders above may be relative to it
  nlohmann::json fingerprint;  // equal in every part of one merge
  std::string walls;  // the walls the shard ran without (missing_walls()), "" when none
  bool stopped = false;  // a signal stopped the shard: the part holds only the tests it finished
};

struct RunPart {
  PartHeader header;
  // Per problem: its outcome (problem and test pointers left null) and the
  // positions of its tests in the manifest's test list.
  std::vector<ProblemOutcome> outcomes;
  std::vector<std::string> names;
  std::vector<std::vector<std::size_t>> positions;
};

struct StressPart {
  PartHeader header;
  bool found = false;
  int size = 0;      // the separating test's size
  int run = 0;       // ... and its 1-based run number in the whole search
  // With --add: what goes into the manifest when this finding is the merge's.
  struct Addition {
    std::string comment;
    std::string line;
  };
  std::optional<Addition> add;
  std::string text;  // what `crosscheck stress` prints for this shard's result
  std::string json;  // ... and with --json
};

// The working directory, for PartHeader::cwd.
std::string current_folder();

nlohmann::json run_part_json(const PartHeader& header, const std::vector<ProblemOutcome>& outcomes,
                             const std::vector<std::vector<std::size_t>>& positions);
nlohmann::json stress_part_json(const StressPart& part);

// Throw std::runtime_error (saying which field and why) on a malformed
// part: a missing or unknown field, a wrong type, a number out of its range.
PartHeader part_header(const nlohmann::json& j);
RunPart run_part_from_json(const nlohmann::json& j);
StressPart stress_part_from_json(const nlohmann::json& j);

// Written to a temporary file beside `path`, then renamed into place.
Status write_part_file(const std::string& path, const nlohmann::json& part);
// Only a regular file of at most 1 GiB, nested at most 64 deep, is read; a
// FIFO or a device is refused without waiting on it.
Result<nlohmann::json> read_part_file(const std::string& path);

}  // namespace crosscheck
