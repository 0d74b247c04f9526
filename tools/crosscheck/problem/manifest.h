#pragma once

// A problem's manifest: problems/<name>/manifest, one statement a line,
// comments starting with a '#' that begins a word.
//
//   programs tableau1 tableau2      the programs that answer the problem
//   program NAME FILE [ARGS...]     one more, built from FILE (see sources.h)
//   main PROGRAM                    the program whose answers `export` writes
//   mode stdin | map                how they run (see RunMode)
//   checker PROGRAM [ARGS...]       judges each output: PROGRAM ARGS INPUT OUTPUT,
//                                   then ANSWER (main's answer) when there is a main
//   checker default [ARGS...]       the built-in default output validator, against main's answer
//   interactor PROGRAM [ARGS...]    talks with each program as it runs: PROGRAM INPUT
//                                   ANSWER FEEDBACK_DIR/ ARGS, 42 accepts, 43 rejects
//   timelimit SECONDS               this problem's CPU-time limit per run
//   memlimit MB                     its memory limit per run, in MiB (ML beyond)
//   proclimit N                     its processes and threads per run at once
//   writelimit MB                   what a run's folder and /tmp may hold, in MiB (OL beyond)
//   writefiles N                    ... and in files
//   env NAME=VALUE                  a variable added to every run's environment
//   stress random NAME              random tests for `crosscheck stress`, built in
//   stress gen PROGRAM [ARGS...]    ... or from PROGRAM ARGS SEED SIZE
//   validator PROGRAM               checks every test's input: exit 0 valid, 1 not
//   validator PROGRAM in GROUP ARGS...  ... with ARGS on GROUP's tests
//   expect PROGRAM VERDICT...       what PROGRAM must do on the valid tests
//   expect PROGRAM in GROUP VERDICT...  ... on the valid tests of GROUP
//   expect PROGRAM score N | LO..HI     the score it must get (see test_group.h)
//   group NAME [score N] [aggregation pass-fail|sum|min] [require GROUP...]
//                                   the tests after it belong to group NAME
//
// and one test a line, optionally restricted to some programs by a prefix
// `[p q]` (only p and q run it) or `[-p]` (all but p):
//
//   input TEXT                      TEXT with escapes decoded, then a line feed
//   bytes TEXT                      exactly the decoded bytes (may be empty)
//   gen PROGRAM [ARGS...]           the standard output of the generator
//   file PATH                       a file, relative to the problem's folder
//
// A test line may carry the mark `invalid` before or after the prefix
// (`invalid [p] input 0`, `[p] invalid input 0`): the test lies outside the
// problem's limits on purpose, and the validator must reject it. The mark
// `sample`, in the same places, makes a valid test one of the examples shown
// with the statement (export puts it in data/sample/).
//
// `checker package PROGRAM [ARGS...]` declares a checker that speaks the
// problem package convention instead: PROGRAM INPUT ANSWER FEEDBACK_DIR/
// ARGS with the output on standard input, exit 42 accepts, 43 rejects, and
// FEEDBACK_DIR/judgemessage.txt is its comment.
//
// Escapes: \n \t \r \s (blank) \\ \# \xHH. A word naming a program (in
// programs, main, checker, validator, gen, stress gen and [...]) is a NAME of
// a 'program' line, else a source file (.cpp .cc .c .py) of the problem's
// folder, else, without a '/', a program of the bin directory, else a path
// relative to the problem's folder (./my_solver).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "problem/expectation.h"
#include "problem/language.h"
#include "problem/package_constants.h"
#include "problem/test_group.h"

namespace crosscheck {

enum class RunMode {
  Stdin,  // test on standard input, answer on standard output
  Map,    // fresh working directory holding the test as map.in; the answer is
          // map.out, the progress lines on standard error are kept beside it
};

enum class SourceKind { Inline, Generator, File };

// The settings of one test of a package, from its NAME.yaml, else the
// nearest test_group.yaml above it that gives them.
struct PackageTestConfig {
  // Arguments of the output validator (or the default one); nullopt: the problem's.
  std::optional<std::vector<std::string>> output_validator_args;
  // Arguments of every input validator, or of each by its name.
  std::vector<std::string> input_validator_args;
  std::vector<std::pair<std::string, std::vector<std::string>>> input_validator_args_by_name;
  bool input_args_by_name = false;
  std::vector<std::string> args;  // passed to the submission
  std::string files;              // NAME.files below the package, copied into the run's folder; "" none
  std::string description, hint;
};

struct TestCase {
  int line = 0;                   // line number in the manifest
  std::string text;               // the line as written, without comment and prefix
  SourceKind kind = SourceKind::Inline;
  std::string bytes;              // Inline: the test itself
  std::vector<std::string> argv;  // Generator: program name and arguments
  std::string path;               // File: path below the problem's folder
  std::vector<std::string> only;  // the programs that run it; empty: all
  bool invalid = false;           // marked `invalid`: outside the limits on purpose
  bool sample = false;            // marked `sample`: an example of the statement
  std::string answer_path;        // a package's .ans below the problem's folder; "" for manifests
  int group = -1;                 // index into Problem::groups; -1: in no group
  // A package test's own settings (package_test_config.h): its NAME.yaml
  // over the test_group.yaml (testdata.yaml) files of the folders above it.
  PackageTestConfig config;
};

// A package's output check (data/invalid_output, data/valid_output): the
// output validator must reject (or accept) `output` as the output for
// `input` with `answer`; paths below the problem's folder.
struct OutputCase {
  std::string input, answer, output;
  bool must_accept = false;
  PackageTestConfig config;
};

// How a checker or validator program says what it found.
enum class ExitConvention {
  Ours,     // checker: 0 accepted, 1 or 2 rejected; validator: 0 valid, 1 not
  Package,  // 42 accepted (valid), 43 rejected; a checker gets a feedback folder
};

struct StressSource {
  enum class Kind { None, Builtin, External } kind = Kind::None;
  std::string builtin;            // Builtin: name of the random test maker
  std::vector<std::string> argv;  // External: program and arguments
};

// A 'program NAME FILE [ARGS...]' line.
struct ProgramDef {
  int line = 0;
  std::string name;
  std::string file;               // relative to the problem's folder
  std::vector<std::string> args;  // passed after the program's own
  std::string language;           // a language code that chooses the row; "": by its ending
  std::string entrypoint;         // the entry point (a class, a file of a folder); "": the default
};

// A package without limits.time_limit: its limit is the smallest multiple
// of `resolution` at least `ac_to_time_limit` times the slowest run of the
// submissions that must be accepted, and its time-limit submissions must
// still need `time_limit_to_tle` times that limit.
struct TimeMultipliers {
  double ac_to_time_limit = 2.0;
  double time_limit_to_tle = 1.5;
  double resolution = 1.0;  // seconds
};

// A package's limits besides time and memory: what a submission may write
// and submit, and what its compiles and output validator are guaranteed.
// nullopt: not given (crosscheck's own figure applies).
struct PackageLimits {
  std::optional<double> output_mib;          // stdout + stderr of a run, and any file it writes
  std::optional<double> code_kib;            // the files of a submission
  std::optional<double> compilation_time;    // CPU seconds per compile
  std::optional<double> compilation_memory;  // MiB per compile
  std::optional<double> validation_time;     // CPU seconds per output validator run
  std::optional<double> validation_memory;   // MiB
  std::optional<double> validation_output;   // MiB of its output and feedback files
};

// A package without limits.output gets this much (the format's typical default).
inline constexpr double kPackageOutputLimit = 8;  // MiB

struct Problem {
  std::string name;
  std::string dir;       // the problem's folder
  std::string manifest;  // path of its manifest, as reported in messages
  std::vector<std::string> programs;
  // A package's include/default/ and include/LANGUAGE/ files, added to every
  // program of that language: language code ("default": all) -> (name in
  // the program's folder, absolute path).
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> included;
  std::vector<int> program_lines;    // where each program was named
  std::vector<ProgramDef> defined;   // the 'program' lines
  std::vector<ToolchainChoice> toolchains;  // the 'toolchain NAME PROGRAM' lines
  // The Debian packages (from the language table) whose toolchains would run
  // what a package's reader set aside for want of one, once each.
  std::vector<std::string> missing_packages;
  std::string main_program;  // empty: no 'main' line
  RunMode mode = RunMode::Stdin;
  std::vector<std::string> checker;  // program and leading arguments; empty: none
  int checker_line = 0;
  ExitConvention checker_convention = ExitConvention::Ours;
  // No checker program: a package's default output validator with these
  // arguments judges each output against the test's answer file.
  bool default_output_validator = false;
  std::vector<std::string> default_validator_args;
  // The checker is an interactor: it talks with each program as it runs
  // (a package's `type: interactive`), and its exit is the verdict.
  bool interactive = false;
  // A multi-pass package (`type: multi-pass`): at most this many runs per
  // test, each on the nextpass.in the checker wrote; 0: one run.
  int validation_passes = 0;
  // A package's data/sample/*.interaction files: (path below the package,
  // text up to kMaxInteractionBytes), shown in the HTML page, never judged.
  std::vector<std::pair<std::string, std::string>> sample_interactions;
  std::optional<double> time_limit;
  std::optional<TimeMultipliers> derived_time_limit;  // a package without time_limit
  std::optional<double> memory_limit;  // MiB
  std::optional<int> process_limit;
  std::optional<double> write_limit;  // MiB
  std::optional<int> write_files;
  std::vector<std::string> env;  // NAME=VALUE, checked; one line per name
  PackageLimits package_limits;  // a package's; empty for a manifest
  std::vector<PackageConstant> constants;  // a package's `constants`
  // The programs (ProgramDef names) whose files hold constant sequences:
  // they are built and run from copies with the constants replaced.
  std::vector<std::string> constant_programs;
  // The included files (their paths in `included`) that hold constant
  // sequences: added to builds as copies with the constants replaced.
  std::vector<std::string> constant_included;
  bool from_package = false;  // read from problem.yaml and its folders, not a manifest
  std::string validator;  // empty: no 'validator' line
  std::vector<std::string> more_validators;  // a package's further input validators
  ExitConvention validator_convention = ExitConvention::Ours;
  StressSource stress;
  std::vector<Expectation> expectations;  // `expect` lines, in manifest order
  int stress_line = 0;
  int validator_line = 0;
  std::vector<TestCase> tests;
  std::vector<TestGroup> groups;  // in manifest order; a test names its own
  std::vector<OutputCase> output_cases;
  std::vector<std::string> errors;  // "manifest:line: message", in line order
  std::vector<std::string> warnings;  // what is left aside, one line each; not errors
  bool usable = true;               // false: the problem cannot run at all

  bool runs(const TestCase& test, const std::string& program) const;
};

// Where a test is written, for messages: "manifest:LINE", or for a
// package's test the path of its .in.
std::string test_place(const Problem& problem, const TestCase& test);

// Parses manifest text; `where` names the file in messages.
Problem parse_manifest(std::string_view text, const std::string& where);

// Reads problems_dir/name/manifest, or name/manifest when name is a path
// (see problem_folder.h); a folder with problem.yaml and no manifest is read
// as a problem package (package_reader.h). A missing folder or manifest
// gives an unusable problem with one error.
Problem load_problem(const std::string& problems_dir, const std::string& name);

// The folders of problems_dir that hold a manifest or a problem.yaml, sorted by name.
std::vector<std::string> list_problems(const std::string& problems_dir);

}  // namespace crosscheck
