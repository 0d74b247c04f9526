#include "matrix/run_key.h"

#include <elf.h>
#include <link.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "matrix/fingerprint.h"
#include "matrix/judge.h"
#include "matrix/shard.h"
#include "matrix/strategy.h"
#include "problem/test_file.h"
#include "matrix/run_store.h"
#include "running/interrupt.h"
#include "running/sha256.h"
#include "running/temp_dir.h"
#include "running/walls.h"

namespace crosscheck {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A store's format: a new one makes every key new.
constexpr int kKeyFormat = 1;

// The most files of a folder artefact (Java's classes) hashed for its key;
// a larger folder is keyed by its path alone, which still names its build.
constexpr std::size_t kMostKeyedFiles = 4096;
// The most program files whose digests one crosscheck keeps (known_artefact_sha256).
constexpr std::size_t kMostKnownArtefacts = 4096;

// A file's SHA-256, "" past the test data cap (or unreadable): a test of
// more than 1 GiB is never kept, rather than hashed on every run.
std::string keyed_file(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > kTestDataCap) return "";
  return file_sha256(path);
}

// A program file's SHA-256, each file once per crosscheck (as long as it
// stays the same file with the same size and time): a generator's or a
// validator's is part of every test's key.
std::string known_artefact_sha256(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return file_sha256(path);
  const std::string id = path + '\0' + std::to_string(st.st_dev) + ' ' + std::to_string(st.st_ino) + ' ' +
                         std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
                         std::to_string(st.st_mtim.tv_nsec);
  static std::mutex guard;
  static std::map<std::string, std::string> known;
  {
    std::lock_guard lock(guard);
    if (auto found = known.find(id); found != known.end()) return found->second;
  }
  std::string sha = file_sha256(path);
  std::lock_guard lock(guard);
  if (known.size() < kMostKnownArtefacts) known.emplace(id, sha);
  return sha;
}

// A folder's files, each by its path below it and its SHA-256, in order.
std::string keyed_folder(const std::string& dir) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (entries.size() >= kMostKeyedFiles) return "folder " + dir;
    std::error_code type_ec;
    if (it->is_symlink(type_ec)) entries.push_back(fs::relative(it->path(), dir, type_ec).string() + " -> link");
    else if (it->is_regular_file(type_ec))
      entries.push_back(fs::relative(it->path(), dir, type_ec).string() + " " + known_artefact_sha256(it->path().string()));
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const auto& e : entries) all += e + '\n';
  return sha256_hex(all);
}

// What stands for an artefact or a script: its bytes, or a folder's files.
std::string keyed_artefact(const std::string& path) {
  if (path.empty()) return "";
  std::error_code ec;
  if (fs::is_directory(path, ec)) return keyed_folder(path);
  return known_artefact_sha256(path);
}

// The command a program word runs: its path and artefact (a script's own
// file; its interpreter by its version), its leading arguments, its
// language (the row's limits fitting) and what its runs see beside it.
json keyed_command(const Command& command) {
  json visible = json::array();
  for (const auto& v : command.visible) visible.push_back(keyed_artefact(v));
  // The path too: a program sees the name it was started by.
  return {{"path", command.path},
          {"artefact", keyed_artefact(command.path)},
          {"script", keyed_artefact(command.script)},
          {"args", command.args},
          {"toolchain", command.toolchain},
          {"language", command.language ? std::string(command.language->code) : std::string()},
          {"visible", visible}};
}

// The walls runs stand behind on this machine, as the doctor lists them.
const json& keyed_walls() {
  static const json walls = [] {
    json all = json::array();
    // Which walls stand, not where (`how` names this crosscheck's cgroups).
    for (const WallStatus& w : machine_walls_with_isolation()) all.push_back({w.wall, w.present, w.partial});
    return json{{"enabled", walls_enabled()}, {"walls", all}};
  }();
  return walls;
}

// The CPUs of the machine and those crosscheck may use: a run may use every
// one, and a program may look how many there are.
const std::string& keyed_cpus() {
  static const std::string cpus = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::string("unknown");
    std::string list = std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " online: ";
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) list += std::to_string(c) + ",";
    return list;
  }();
  return cpus;
}


const std::string& keyed_launcher() {
  static const std::string sha = [] {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : file_sha256((exe.parent_path() / "crosscheck_launch").string());
  }();
  return sha;
}

std::string keyed_default_validator(const Resolved& resolved, const Problem& problem) {
  if (!resolved.default_validator) return "";
  json args = problem.default_validator_args;
  return args.dump() + (resolved.default_validator_judges_main ? " main" : "");
}

// A package test's own settings that reach a run or its judge.
json keyed_test_settings(const Problem& problem, const TestCase& test) {
  const PackageTestConfig& c = test.config;
  json own = c.output_validator_args ? json(*c.output_validator_args) : json(nullptr);
  std::string files;
  if (!c.files.empty()) files = keyed_artefact((fs::path(problem.dir) / c.files).string());
  std::string answer;
  if (!test.answer_path.empty()) {
    auto real = check_test_file(problem.dir, test.answer_path);
    answer = real ? keyed_file(*real) : "";
  }
  return {{"args", c.args}, {"files", files}, {"output_validator_args", own}, {"answer", answer}};
}

}  // namespace


std::string input_sha256(const std::string& path) { return keyed_file(path); }

ReuseCounts reuse_counts(const ProblemOutcome& outcome) {
  ReuseCounts c;
  for (const auto& t : outcome.tests)
    for (const auto& r : t.runs) {
      bool counted = r.ran() || r.skip == Skip::NotRun;
      c.runs += counted;
      c.reused += r.ran() && r.reused;
      c.not_run += r.skip == Skip::NotRun;
    }
  return c;
}

std::string reuse_note(const ProblemOutcome& outcome) {
  ReuseCounts c = reuse_counts(outcome);
  if (c.reused == 0 && c.not_run == 0) return "";
  std::string note = std::to_string(c.reused) + " of " + std::to_string(c.runs) + " run" + (c.runs == 1 ? "" : "s") +
                     " reused";
  if (c.not_run > 0) note += ", " + std::to_string(c.not_run) + " not run";
  return note;
}

bool worth_keeping(const ProgramRun& run) {
  if (!run.ran() || interrupted()) return false;
  const RunResult& r = run.result;
  if (r.end == End::NotStarted || r.end == End::Interrupted || r.machine_busy) return false;
  if (run.check && (run.check->failed || run.check->run.machine_busy)) return false;
  return true;
}

std::string problem_key_part(const Problem& problem, const Resolved& resolved) {
  json checker = nullptr;
  if (!problem.checker.empty()) {
    const Command& c = resolved.commands.at(problem.checker[0]);
    checker = {{"command", keyed_command(c)}, {"words", problem.checker},
               {"convention", static_cast<int>(problem.checker_convention)}};
  }
  json p = {{"format", kKeyFormat},
            {"crosscheck", own_binary_identity()},
            {"launcher", keyed_launcher()},
            {"walls", keyed_walls()},
            {"cpus", keyed_cpus()},
            {"folder", resolved_folder(problem.dir)},
            {"strategy", strategy_of(problem).name()},
            {"judge", judge_of(problem).who()},
            {"mode", static_cast<int>(problem.mode)},
            {"interactive", problem.interactive},
            {"passes", problem.validation_passes},
            {"package", problem.from_package},
            {"main", problem.main_program},
            {"limits",
             {resolved.time_limit, resolved.memory_limit, resolved.process_limit, resolved.output_limit,
              resolved.idle_allowance, resolved.validation_time, resolved.validation_memory,
              resolved.validation_output}},
            {"writes", {resolved.write_limit, resolved.write_files}},
            {"env", resolved.env},
            {"checker", checker},
            {"default_validator", keyed_default_validator(resolved, problem)}};
  return sha256_hex(p.dump());
}

std::string program_key_part(const Resolved& resolved, const std::string& program) {
  return sha256_hex(keyed_command(resolved.commands.at(program)).dump());
}

std::string test_run_part(const Problem& problem, const TestCase& test) {
  json settings = keyed_test_settings(problem, test);
  if (!test.answer_path.empty() && settings["answer"] == "") return "";
  return sha256_hex(json{{"judged", !test.invalid}, {"test", settings}}.dump());
}

std::string run_key(const std::string& problem_part, const std::string& program_part, const std::string& test_part,
                    const std::string& input_sha, const std::string& main_answer_sha) {
  if (input_sha.empty() || test_part.empty() || program_part.empty()) return "";
  json k = {{"problem", problem_part},
            {"program", program_part},
            {"test", test_part},
            {"input", input_sha},
            {"main_answer", main_answer_sha}};
  return sha256_hex(k.dump());
}

std::string test_key(const std::string& problem_part, const Problem& problem, const Resolved& resolved,
                     const TestCase& test) {
  json source;
  switch (test.kind) {
    case SourceKind::Inline: source = {"bytes", sha256_hex(test.bytes)}; break;
    case SourceKind::File: {
      auto real = check_test_file(problem.dir, test.path);
      if (!real) return "";
      source = {"file", keyed_file(*real)};
      if (source[1] == "") return "";
      break;
    }
    case SourceKind::Generator: {
      auto at = resolved.commands.find(test.argv.empty() ? "" : test.argv[0]);
      if (at == resolved.commands.end() || at->second.path.empty()) return "";
      source = {"generator", keyed_command(at->second),
                std::vector<std::string>(test.argv.begin() + 1, test.argv.end())};
      break;
    }
  }
  json validators = json::array();
  std::vector<std::string> words;
  if (!problem.validator.empty()) words.push_back(problem.validator);
  words.insert(words.end(), problem.more_validators.begin(), problem.more_validators.end());
  for (const auto& word : words) {
    auto at = resolved.commands.find(word);
    validators.push_back({word, at == resolved.commands.end() ? json(nullptr) : keyed_command(at->second)});
  }
  const PackageTestConfig& c = test.config;
  json k = {{"problem", problem_part},
            {"source", source},
            {"validators", validators},
            {"validator_args", c.input_validator_args},
            {"validator_args_by_name", c.input_validator_args_by_name},
            {"by_name", c.input_args_by_name},
            {"invalid", test.invalid},
            {"convention", static_cast<int>(problem.validator_convention)}};
  return sha256_hex(k.dump());
}

}  // namespace crosscheck
