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
//
// Every object of a part is written and read from the one description of
// its fields (problem/described.h): the outcome's structs in matrix/outcome.h,
// the header and the stress part below. Reading checks each object against
// it: every field there, nothing else, each of its type and in its range.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/outcome.h"
#include "matrix/run_store.h"
#include "matrix/shard.h"

namespace crosscheck {

inline constexpr long long kMostShards = 1000000;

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

// Beside these, a header holds the part format's number, "crosscheck_part".
template <>
struct Described<PartHeader> {
  static constexpr const char* name = "header";
  static void each(auto& h, auto& field) {
    field("kind", h.kind, Text{});
    field("shard", h.shard.index, Whole{1, kMostShards});
    field("shards", h.shard.count, Whole{1, kMostShards});
    field("problems_dir", h.problems_dir, Text{});
    field("bin_dir", h.bin_dir, Text{});
    field("cwd", h.cwd, Text{});
    field("fingerprint", h.fingerprint, Verbatim{});
    field("walls", h.walls, Text{});
    field("stopped", h.stopped, Flag{});
  }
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

template <>
struct Described<StressPart::Addition> {
  static constexpr const char* name = "addition";
  static void each(auto& a, auto& field) {
    field("comment", a.comment, Bytes{});
    field("line", a.line, Bytes{});
  }
};

// The fields beside the header's.
template <>
struct Described<StressPart> {
  static constexpr const char* name = "stress part";
  static void each(auto& p, auto& field) {
    field("found", p.found, Flag{});
    field("size", p.size, Whole{0, 1000000000});
    field("run", p.run, Whole{0, 2147483647});
    field("text", p.text, Bytes{});
    field("json", p.json, Bytes{});
    field("add", p.add, Nested{});
  }
};

// The working directory, for PartHeader::cwd.
std::string current_folder();

nlohmann::json run_part_json(const PartHeader& header, const std::vector<ProblemOutcome>& outcomes,
                             const std::vector<std::vector<std::size_t>>& positions);
nlohmann::json stress_part_json(const StressPart& part);

// On a malformed part, a diagnostic (without file) saying which field and
// why: a missing or unknown field, a wrong type, a number out of its range.
Result<PartHeader> part_header(const nlohmann::json& j);
Result<RunPart> run_part_from_json(const nlohmann::json& j);
Result<StressPart> stress_part_from_json(const nlohmann::json& j);

// A run store's records (reporting/run_store_files.h), by the same
// description as a part's: a kept run, a kept test. Reading checks them as a
// part is checked.
nlohmann::json kept_run_json(const ProgramRun& run);
Result<ProgramRun> kept_run_from_json(const nlohmann::json& j);
nlohmann::json kept_test_json(const KeptTest& test);
Result<KeptTest> kept_test_from_json(const nlohmann::json& j);

// JSON of a regular file of at most `cap` bytes, nested at most as deep as
// a part; a FIFO or a device is refused without waiting on it.
Result<nlohmann::json> read_json_file(const std::string& path, std::size_t cap);

// Written to a temporary file beside `path`, then renamed into place.
Status write_part_file(const std::string& path, const nlohmann::json& part);
// Only a regular file of at most 1 GiB, nested at most 64 deep, is read; a
// FIFO or a device is refused without waiting on it.
Result<nlohmann::json> read_part_file(const std::string& path);

}  // namespace crosscheck
