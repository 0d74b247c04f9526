#pragma once

// The data model of a cross-check: per problem its programs resolved to
// commands under its limits, and per test the input's validity and every
// program's run, answer and checker verdict. The matrix fills it in (see
// execute.h); comparing, reporting and part files read it.
//
// Each struct's stored fields are described once, in the Described<> beside
// it (problem/described.h): part files are written and read from that list,
// and the JSON report takes its plain fields from it. A member added here
// gets one line there, or a word there on why it is not stored.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "building/sources.h"
#include "matrix/validity.h"
#include "problem/manifest.h"
#include "running/default_output_validator.h"
#include "running/process.h"
#include "running/process_runner.h"

namespace crosscheck {

// A problem's programs and checker as paths; "" where one is not found.
struct Resolved {
  std::vector<std::string> programs;
  // Per program, why it cannot run ("it does not compile", or the reason it
  // was not found); "" for one that can.
  std::vector<std::string> unavailable;
  // Per program, all its compiler said when it rejected it; "" otherwise.
  std::vector<std::string> compiler_output;
  // Per program, its compiler or interpreter with its version; "" for an executable.
  std::vector<std::string> toolchains;
  std::string checker;
  std::string validator;
  std::map<std::string, Command> commands;  // every program word: how it runs
  double time_limit = 10;
  // A package without a time limit: the runs get time_limit, and the limit
  // their verdicts are judged by is derived from them afterwards
  // (package_time_limit.h), said in time_limit_note.
  bool derive_time_limit = false;
  std::string time_limit_note;
  double memory_limit = kDefaultMemoryLimit;  // MiB
  int process_limit = kDefaultProcessLimit;
  // Bytes a program's run may write (stdout + stderr, and any one file): a
  // package's limits.output, else 64 MiB.
  std::size_t output_limit = RunRequest{}.output_limit;
  // What a run's folder and /tmp may hold together while it runs: bytes
  // (the output limit unless `writelimit`/--write-limit says) and files.
  std::uint64_t write_limit = RunRequest{}.output_limit;
  int write_files = kDefaultWriteFiles;
  std::vector<std::string> env;  // NAME=VALUE added to every run's environment
  // A package's submissions: the wall-clock stop counts this much idle
  // time past the CPU limit at most (0: kWallFactor times the limit).
  double idle_allowance = 0;
  // A package's output validator: its limits.validation_time (CPU
  // seconds), validation_memory and validation_output (MiB); 0 where not given.
  double validation_time = 0, validation_memory = 0, validation_output = 0;
  std::optional<DefaultValidatorOptions> default_validator;  // the problem uses the built-in one
  // A manifest's `checker default`: main's own answer is judged against itself.
  bool default_validator_judges_main = false;
  bool default_validator_args_ok = false;  // its arguments parsed
  std::vector<std::string> errors;
  ProcessRunner* runner = &system_runner();  // starts every run of the problem; never null

  // A request to run one of the problem's programs under its limits; its
  // tools (generators, validator, checker) get at least kToolMemoryLimit.
  RunRequest request(const std::string& program, bool tool = false) const;
};

// Not stored: commands, default_validator and runner say how to run the
// problem's programs, which a stored outcome no longer needs (a part's
// fingerprint holds what the commands were made from).
template <>
struct Described<Resolved> {
  static constexpr const char* name = "resolved programs";
  static void each(auto& r, auto& field) {
    field("programs", r.programs, Text{});
    field("unavailable", r.unavailable, Bytes{});
    field("compiler_output", r.compiler_output, Bytes{});
    field("toolchains", r.toolchains, Bytes{});
    field("checker", r.checker, Text{});
    field("validator", r.validator, Text{});
    field("time_limit", r.time_limit, kSeconds, kInReport);
    field("derive_time_limit", r.derive_time_limit, Flag{});
    field("time_limit_note", r.time_limit_note, Bytes{});
    field("memory_limit_mib", r.memory_limit, Number{1, kMaxMemoryLimit}, kInReport);
    field("process_limit", r.process_limit, Whole{1, kMaxProcessLimit}, kInReport);
    field("write_limit", r.write_limit, Whole{1, std::uint64_t{1} << 40}, kInReport);
    field("write_files", r.write_files, Whole{1, kMaxWriteFiles}, kInReport);
    field("env", r.env, Bytes{});
    field("errors", r.errors, Bytes{});
  }
};

struct CheckVerdict {
  bool accepted = false;
  bool failed = false;  // the checker itself did not work (crash, TL, exit 3)
  std::string comment;  // its one-line comment
  std::string judge_message;  // a package output validator's judgemessage.txt (up to 64 KiB)
  // A package output validator's score for an accepted answer, as a share
  // of the test's worth from 0 to 1 (score_multiplier.txt); nullopt: full.
  std::optional<double> score_share;
  RunResult run;
};

template <>
struct Described<CheckVerdict> {
  static constexpr const char* name = "checker verdict";
  static void each(auto& v, auto& field) {
    field("accepted", v.accepted, Flag{}, kInReport);
    field("failed", v.failed, Flag{}, kInReport);
    field("comment", v.comment, Bytes{}, kInReport);
    field("score_share", v.score_share, Number{0, 1});
    field("judge_message", v.judge_message, Bytes{});
    field("run", v.run, Nested{});
  }
};

// NotRun: outside a `run --programs/--tests` selection and not in the run
// store. It is never stored (a part's shard runs every run it is given), so
// the description's range ends before it.
enum class Skip { None, NotSelected, Unavailable, CompileError, NotRun };

struct ProgramRun {
  std::string program;
  Skip skip = Skip::None;
  RunResult result;
  std::string answer;                 // compared bytes: standard output, or map.out
  bool answer_missing = false;        // map mode: no map.out was written
  std::vector<std::string> progress;  // map mode: the progress lines
  std::optional<CheckVerdict> check;
  // An interactive run: the last bytes the program wrote to the interactor
  // and read from it (at most kConversationKept + 1 each: one more than
  // that says the start was cut off), for a rejected run's description.
  std::string sent, received;
  bool reused = false;  // taken from the run store (run_store.h), not run now

  bool ran() const { return skip == Skip::None; }
};

// Not stored: reused, which says where this crosscheck took the run from,
// not what the run was.
template <>
struct Described<ProgramRun> {
  static constexpr const char* name = "program run";
  static void each(auto& r, auto& field) {
    field("program", r.program, Text{}, kInReport);
    field("skip", r.skip, Enumerator<Skip>{Skip::CompileError});
    field("result", r.result, Nested{});
    field("answer", r.answer, Bytes{});
    field("answer_missing", r.answer_missing, Flag{});
    field("progress", r.progress, Bytes{});
    field("check", r.check, Nested{});
    field("sent", r.sent, Bytes{});
    field("received", r.received, Bytes{});
  }
};

struct TestOutcome {
  const TestCase* test = nullptr;
  std::string error;  // why the input could not be made (nothing ran then)
  std::size_t input_size = 0;
  std::string input;  // the input's first bytes, for messages
  Validity validity;  // the validator's verdict on the input
  std::vector<ProgramRun> runs;  // one per program, in manifest order
};

// Not stored: the test, which is known by its position in the manifest.
template <>
struct Described<TestOutcome> {
  static constexpr const char* name = "test";
  static void each(auto& t, auto& field) {
    field("error", t.error, Bytes{});
    field("input_size", t.input_size, Whole{0, kLargestCount}, kInReport);
    field("input", t.input, Bytes{});
    field("validity", t.validity, Nested{});
    field("runs", t.runs, Nested{});
  }
};

struct ProblemOutcome {
  const Problem* problem = nullptr;
  Resolved resolved;
  std::vector<TestOutcome> tests;
  std::vector<std::string> output_case_errors;  // one per OutputCase: "" when it held

  // Every error: manifest, missing programs, failed tests and checkers.
  std::vector<std::string> errors() const;
};

// Not stored: the problem, which is read again from its manifest.
template <>
struct Described<ProblemOutcome> {
  static constexpr const char* name = "problem outcome";
  static void each(auto& o, auto& field) {
    field("resolved", o.resolved, Nested{});
    field("tests", o.tests, Nested{});
    field("output_case_errors", o.output_case_errors, Bytes{});
  }
};

}  // namespace crosscheck
