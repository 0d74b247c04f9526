// crosscheck: runs every program of a problem over the problem's test set and
// shows, per test, which programs agree (the invocation matrix), or searches
// random tests for one that separates them.
//
//   crosscheck run [PROBLEM...] [--html FILE] [--fresh] [--programs NAME,...] [--tests SEL]
//                  [--shard K/N --part FILE] [--plan N]
//   crosscheck build [PROBLEM...]
//   crosscheck approve [PROBLEM...]
//   crosscheck stress PROBLEM [--seed S] [--runs N] [--between A,B] [--exact]
//                    [--sizes LO..HI] [--add [--group NAME]] [--shard K/N --part FILE] [--build-only] [--plan N]
//   crosscheck export PROBLEM DIR [--layout numbered|data|package] [--force]
//   crosscheck generate PACKAGE
//   crosscheck new DIR
//   crosscheck clean-cache
//   crosscheck doctor
//   crosscheck merge PART... [--html FILE]
//
// PROBLEM is a folder of --problems or a path to a problem's folder. `run`
// takes the runs kept in the run store (the cache's runs/) whose keys are
// unchanged; --fresh makes every run again.
//
// Exit status: run: 0, 1 when a cell moved since its approval or a program
// did not earn its expected verdict, 2 when anything
// could not be run as the manifests ask (the rest still runs); approve: 0, or
// 2 when a problem had errors (its file is left alone); build: 0 when every
// program is ready to run, else 2; stress: 1 when a
// separating test was found, 0 when none was, 2 on errors; export: 0, or 2
// when nothing was written; merge: as the merged command, 2 when the parts do
// not merge; a shard (--shard): 0 when its part was written, else 2; --plan: 0
// with the plan, 2 when a shard would fail; 128 +
// the signal after an interrupt. A failed write of standard output is 2 for
// every command.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "commands/approve.h"
#include "commands/build.h"
#include "commands/doctor.h"
#include "commands/export.h"
#include "commands/generate.h"
#include "commands/install_toolchains.h"
#include "commands/merge.h"
#include "commands/shard_plan.h"
#include "commands/new_problem.h"
#include "commands/stress.h"
#include "comparing/approval.h"
#include "comparing/compare.h"
#include "problem/manifest.h"
#include "problem/missing_toolchains.h"
#include "problem/text.h"
#include "problem/run_limits.h"
#include "problem/time_limit.h"
#include "problem/verdicts.h"
#include "reporting/progress.h"
#include "reporting/render_html.h"
#include "reporting/report.h"
#include "reporting/run_store_files.h"
#include "commands/run_selection.h"
#include "building/build_cache.h"
#include "matrix/execute.h"
#include "running/interrupt.h"
#include "running/temp_dir.h"
#include "running/walls.h"

#ifndef CROSSCHECK_PROBLEMS_DIR
#define CROSSCHECK_PROBLEMS_DIR "problems"
#endif

namespace crosscheck {
namespace {

// The options every command shares, before the command's name.
struct Common {
  int jobs = 1;
  std::optional<double> time_limit;     // --tl: overrides the manifests
  std::optional<double> memory_limit;   // --ml
  std::optional<int> process_limit;     // --pl
  std::optional<double> write_limit;    // --write-limit
  std::optional<int> write_files;       // --write-files
  std::vector<std::string> env;         // --env NAME=VALUE, in order
  double compile_limit = 60;            // --compile-tl
  bool no_walls = false;
  bool json = false;
  std::string problems_dir = CROSSCHECK_PROBLEMS_DIR;
  std::string bin_dir;
  std::string cache_dir = default_cache_dir();
  std::string colour = "auto";
  std::string html;          // run, merge --html: also write the page to this file
  std::string command_line;  // the arguments, for the page's header
  std::string shard;         // run, stress: --shard K/N
  std::string part;          // ... and the part file it writes
  int plan = 0;              // run, stress: --plan N (0: none)
  std::vector<std::string> toolchains;  // --toolchain NAME=PROGRAM, checked before any command
  bool install_toolchains = false;      // --install-toolchains
  bool fresh = false;        // run: --fresh
  std::string programs;      // run: --programs NAME,...
  std::string tests;         // run: --tests SEL
  std::uint64_t store_mib = kDefaultStoreMib;  // --store-size
};

struct ExportArguments {
  std::string problem;
  std::string layout = "numbered";
  ExportOptions options;
};

struct StressArguments {
  std::string problem;
  std::string between;  // --between A,B
  std::string sizes;    // --sizes LO..HI
  bool build_only = false;
  StressOptions options;
};

// Everything the command line sets: the shared options, then each command's
// own (a command reads only its own and the shared ones).
struct Arguments {
  Common common;
  std::vector<std::string> problems;  // run, build, approve
  ExportArguments exporting;
  StressArguments stress;
  std::string new_dir;
  std::string new_language = "cpp";
  bool new_interactive = false;
  std::string generate_problem;
  std::vector<std::string> part_files;  // merge
};

std::string own_directory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

bool use_colour(const Common& c) {
  if (c.json || c.colour == "never") return false;
  if (c.colour == "always") return true;
  return isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR");
}

Settings settings_from(const Common& c) {
  Settings s;
  s.bin_dir = c.bin_dir;
  s.cache_dir = c.cache_dir;
  s.jobs = c.jobs;
  s.time_limit = c.time_limit;
  s.memory_limit = c.memory_limit;
  s.process_limit = c.process_limit;
  s.write_limit = c.write_limit;
  s.write_files = c.write_files;
  s.env = c.env;
  s.compile_limit = c.compile_limit;
  return s;
}

// With --install-toolchains, the packages of what the problem cannot run
// for want of a toolchain are installed and the problem is read again; a
// failed install stops the problem.
void install_what_it_needs(const Common& c, const std::string& name, Problem* p) {
  if (!c.install_toolchains) return;
  std::vector<std::string> packages = missing_packages(*p);
  if (packages.empty()) return;
  Status installed = install_debian_packages(packages, system_runner(), std::cerr);
  if (installed) {
    *p = load_problem(c.problems_dir, name);
    return;
  }
  p->errors.push_back(installed.diagnostic().message);
  p->usable = false;
}

// A problem, its warnings (what is left aside) said on standard error.
Problem load_and_warn(const Common& c, const std::string& name) {
  Problem p = load_problem(c.problems_dir, name);
  install_what_it_needs(c, name, &p);
  for (const auto& w : p.warnings) std::cerr << "crosscheck: warning: " << escape_controls(w) << "\n";
  return p;
}

// The named problems, or all of them; empty (after a message) when there are none.
std::vector<Problem> load_problems(const Common& c, std::vector<std::string> names) {
  if (names.empty()) names = list_problems(c.problems_dir);
  if (names.empty()) std::cerr << "crosscheck: no problems (no */manifest) in " << c.problems_dir << "\n";
  std::vector<Problem> problems;
  for (const auto& n : names) problems.push_back(load_and_warn(c, n));
  return problems;
}

ReportOptions report_options(const Common& c) {
  ReportOptions r;
  r.json = c.json;
  r.colour = use_colour(c);
  r.html = c.html;
  return r;
}

// --shard and --part, which go together; nullopt (after a message) when wrong.
std::optional<Shard> shard_option(const Common& c) {
  if (c.shard.empty() && c.part.empty()) return Shard{};
  auto shard = parse_shard(c.shard);
  if (c.shard.empty() || c.part.empty()) std::cerr << "crosscheck: --shard and --part go together\n";
  else if (!shard) std::cerr << "crosscheck: --shard takes K/N, 1 <= K <= N\n";
  else return shard;
  return std::nullopt;
}

// True when everything written to standard output reached it.
bool standard_output_written() {
  std::cout.flush();
  bool ok = static_cast<bool>(std::cout);
  if (std::fflush(stdout) != 0) ok = false;
  return ok && !std::ferror(stdout);
}

// What a command that runs programs (or, as merge, reports runs) runs in: the
// missing walls said once (not by merge, which starts nothing), interrupts
// watched, a temporary folder, and an internal error said as "crosscheck:
// MESSAGE". The exit status of `body`, 2 on an error, 128 + the signal after
// an interrupt.
int run_framed(bool starts_programs, const std::function<int(const TempRoot&)>& body) {
  if (starts_programs)
    if (std::string missing = missing_walls(); !missing.empty()) std::cerr << "crosscheck: " << missing << "\n";
  start_interrupt_watch();
  int status = 2;
  try {
    auto root = TempRoot::make();
    if (root) status = body(*root);
    else std::cerr << "crosscheck: " << root.diagnostic().message << "\n";
  } catch (const std::exception& e) {
    std::cerr << "crosscheck: " << e.what() << "\n";
    status = 2;
  }
  stop_interrupt_watch();
  if (interrupted()) {
    std::cerr << "crosscheck: interrupted\n";
    return 128 + interrupt_signal();
  }
  return status;
}

// How a matrix uses the run store: `run` takes kept runs (all made again
// with --fresh) and only the selected ones are made; approve makes every run.
struct StoreUse {
  bool fresh = true;
  std::vector<RunSelection> selections;
};

// The matrix of the problems, with a progress line while it runs, every
// finished run kept in the run store; nullopt when crosscheck was interrupted.
std::optional<std::vector<ProblemOutcome>> run_with_progress(const Common& c,
                                                             const std::vector<Problem>& problems,
                                                             const TempRoot& root, StoreUse use = {}) {
  Progress progress(Progress::wanted(c.json));
  Settings settings = settings_from(c);
  settings.progress = &progress;
  RunStoreFolder store(runs_folder(c.cache_dir), c.store_mib << 20);
  if (c.store_mib > 0 && !c.cache_dir.empty()) settings.store = &store;
  settings.fresh = use.fresh;
  settings.selections = std::move(use.selections);
  auto outcomes = run_matrix(problems, settings, root);
  store.trim();
  progress.erase();
  if (interrupted()) return std::nullopt;
  return outcomes;
}

// ---- The commands: each one's options, and what runs it. ----

void problems_option(CLI::App& command, Arguments& a) {
  command.add_option("problem", a.problems, "problem names (folders of --problems) or folders");
}

void html_option(CLI::App& command, Arguments& a) {
  command.add_option("--html", a.common.html, "also write the matrix as one self-contained HTML page to FILE");
}

void run_options(CLI::App& command, Arguments& a) {
  problems_option(command, a);
  html_option(command, a);
  command.add_option("--shard", a.common.shard, "run only shard K of N (K/N) of the tests, for merge");
  command.add_option("--part", a.common.part, "with --shard: write the shard's results to FILE");
  command.add_option("--plan", a.common.plan, "check what N shards need and print their plan; run nothing")
      ->check(CLI::PositiveNumber);
  command.add_flag("--fresh", a.common.fresh, "make every run again instead of taking kept ones (and keep them)");
  command.add_option("--programs", a.common.programs,
                     "make only the runs of these programs (NAME,...); the others are kept ones or not run");
  command.add_option("--tests", a.common.tests,
                     "make only the runs of these tests: numbers, ranges N-M and group names, as 3,5-9,small");
}

int run_command(const Arguments& a) {
  const Common& c = a.common;
  return run_framed(true, [&](const TempRoot& root) {
    auto shard = shard_option(c);
    if (!shard) return 2;
    // A package's data made by its generators.yaml is brought up to date first.
    bool generated = generate_stale_data({settings_from(c), root, std::cout, std::cerr}, c.problems_dir, a.problems);
    std::vector<Problem> problems = load_problems(c, a.problems);
    if (problems.empty()) return 2;
    if ((!c.programs.empty() || !c.tests.empty() || c.fresh) && (shard->count > 0 || c.plan > 0)) {
      std::cerr << "crosscheck: --programs, --tests and --fresh do not go with --shard or --plan "
                   "(a shard keeps no runs)\n";
      return 2;
    }
    if (c.plan > 0) return plan_run_shards({settings_from(c), root, std::cout, std::cerr}, problems, c.plan);
    if (shard->count > 0) {
      Settings settings = settings_from(c);
      settings.prefer_prebuilt = true;
      return run_shard({settings, root, std::cout, std::cerr}, std::move(problems),
                       run_part_header(*shard, c.problems_dir, c.bin_dir), c.part);
    }
    auto selections = run_selections(problems, c.programs, c.tests);
    if (!selections) {
      std::cerr << "crosscheck: " << selections.diagnostic().message << "\n";
      return 2;
    }
    auto outcomes = run_with_progress(c, problems, root, {c.fresh, std::move(*selections)});
    if (!outcomes) return 2;
    ReportOptions options = report_options(c);
    options.header = html_header(c.bin_dir, c.problems_dir, c.command_line);
    return std::max(report_matrix(*outcomes, options, std::cout, std::cerr), generated ? 0 : 2);
  });
}

int build_command(const Arguments& a) {
  return run_framed(true, [&](const TempRoot& root) {
    std::vector<Problem> problems = load_problems(a.common, a.problems);
    if (problems.empty()) return 2;
    return build_problems({settings_from(a.common), root, std::cout, std::cerr}, problems);
  });
}

int approve_command(const Arguments& a) {
  return run_framed(true, [&](const TempRoot& root) {
    std::vector<Problem> problems = load_problems(a.common, a.problems);
    if (problems.empty()) return 2;
    auto outcomes = run_with_progress(a.common, problems, root);
    if (!outcomes) return 2;
    return approve(*outcomes, std::cout, std::cerr);
  });
}

void export_options(CLI::App& command, Arguments& a) {
  ExportArguments& e = a.exporting;
  command.add_option("problem", e.problem, "problem name")->required();
  command.add_option("dir", e.options.dir, "directory to write (made, or replaced with --force)")
      ->required();
  command.add_option("--layout", e.layout,
                     "numbered (tests/01, 01.a), data (data/secret/01.in, 01.ans) or package "
                     "(a complete problem package)")
      ->check(CLI::IsMember({"numbered", "data", "package"}))
      ->capture_default_str();
  command.add_flag("--force", e.options.force, "replace an existing DIR");
}

int export_command(const Arguments& a) {
  const Common& c = a.common;
  ExportOptions options = a.exporting.options;
  options.layout = a.exporting.layout == "data"      ? Layout::Data
                   : a.exporting.layout == "package" ? Layout::Package
                                                     : Layout::Numbered;
  return run_framed(true, [&](const TempRoot& root) {
    Progress progress(Progress::wanted(c.json));
    Settings settings = settings_from(c);
    settings.progress = &progress;
    return run_export({settings, root, std::cout, std::cerr}, load_and_warn(c, a.exporting.problem),
                      options);
  });
}

void stress_options(CLI::App& command, Arguments& a) {
  StressArguments& s = a.stress;
  command.add_option("problem", s.problem, "problem name")->required();
  command.add_option("--seed", s.options.seed, "random seed")->capture_default_str();
  command.add_option("--runs", s.options.runs, "number of random tests")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  command.add_option("--between", s.between, "compare only these two programs, as A,B");
  command.add_flag("--exact", s.options.exact, "tell apart answers that differ only in white space");
  command.add_option("--sizes", s.sizes, "sizes of the random tests, LO..HI (default 1..20 for a generator)");
  command.add_flag("--add", s.options.add,
                   "add the test found to the problem's manifest, before its first group line");
  command.add_option("--group", s.options.group, "with --add: put the test at the end of this group");
  command.add_flag("--build-only", s.build_only,
                   "make the builds the search uses (as crosscheck build does) and search nothing");
  command.add_option("--shard", a.common.shard, "make only shard K of N (K/N) of the runs, for merge");
  command.add_option("--part", a.common.part, "with --shard: write the shard's finding to FILE");
  command.add_option("--plan", a.common.plan, "check what N shards need and print their plan; search nothing")
      ->check(CLI::PositiveNumber);
  command.footer(
      "Random tests come from the manifest's 'stress random NAME' (built in) or 'stress gen PROGRAM\n"
      "ARGS...': the generator is run as PROGRAM ARGS... SEED SIZE and writes one test on standard\n"
      "output. SEED is a 64-bit number, SIZE grows from LO to HI over the runs (--sizes, default\n"
      "1..20); the same arguments must always give the same test. By default main and the programs\n"
      "expected accepted are compared (all programs when that is fewer than two).");
}

std::vector<std::string> split_pair(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

int stress_command(const Arguments& a) {
  const Common& c = a.common;
  StressOptions options = a.stress.options;
  if (!a.stress.between.empty()) options.between = split_pair(a.stress.between);
  if (!a.stress.sizes.empty()) {
    auto range = parse_sizes(a.stress.sizes);
    if (!range) {
      std::cerr << "crosscheck: " << range.diagnostic().message << "\n";
      return 2;
    }
    options.min_size = range->lo;
    options.max_size = range->hi;
  }
  return run_framed(true, [&](const TempRoot& root) {
    auto shard = shard_option(c);
    if (!shard) return 2;
    options.shard = *shard;
    options.part = c.part;
    options.problems_dir = c.problems_dir;
    if (!options.group.empty() && (!options.add || shard->count > 0)) {
      std::cerr << "crosscheck: --group goes with --add, and not with --shard\n";
      return 2;
    }
    Problem problem = load_and_warn(c, a.stress.problem);
    if (c.plan > 0)
      return plan_stress_shards({settings_from(c), root, std::cout, std::cerr}, problem, options, c.plan);
    if (a.stress.build_only)
      return build_problems({settings_from(c), root, std::cout, std::cerr}, {problem});
    options.json = c.json;
    options.colour = use_colour(c);
    Progress progress(Progress::wanted(c.json));
    Settings settings = settings_from(c);
    settings.progress = &progress;
    settings.prefer_prebuilt = shard->count > 0;
    return run_stress({settings, root, std::cout, std::cerr}, problem, options);
  });
}

void new_options(CLI::App& command, Arguments& a) {
  command.add_option("dir", a.new_dir, "folder to write (new or empty)")->required();
  command.add_option("--language", a.new_language,
                     "the language of its solutions: cpp (default), c, python3, java, kotlin, rust, go, javascript");
  command.add_flag("--interactive", a.new_interactive,
                   "an interactive problem: guess the number, with an interactor (C++ and Python)");
}

int new_command(const Arguments& a) {
  return write_new_problem(a.new_dir, std::cout, std::cerr, a.new_language, a.new_interactive);
}

void generate_options(CLI::App& command, Arguments& a) {
  command.add_option("problem", a.generate_problem, "the package (a folder of --problems or a path)")->required();
}

int generate_command_of(const Arguments& a) {
  return run_framed(true, [&](const TempRoot& root) {
    return generate_command({settings_from(a.common), root, std::cout, std::cerr}, a.common.problems_dir,
                            a.generate_problem);
  });
}

void no_options(CLI::App&, Arguments&) {}

// The builds, then the run store's records.
int clean_cache_command(const Arguments& a) {
  int status = clean_cache(a.common.cache_dir, std::cout, std::cerr);
  const std::string runs = runs_folder(a.common.cache_dir);
  std::error_code ec;
  if (runs.empty() || !std::filesystem::is_directory(runs, ec)) return status;
  Result<std::size_t> removed = clear_run_store(runs);
  if (!removed) {
    std::cerr << "crosscheck: " << removed.diagnostic().message << "\n";
    return 2;
  }
  std::cout << "removed " << *removed << " kept run" << (*removed == 1 ? "" : "s") << " from " << runs << "\n";
  return status;
}

int doctor_command_of(const Arguments&) { return doctor_command(std::cout, std::cerr); }

void merge_options(CLI::App& command, Arguments& a) {
  command.add_option("part", a.part_files, "the part files, one per shard")->required();
  html_option(command, a);
}

int merge_command_of(const Arguments& a) {
  return run_framed(false, [&](const TempRoot&) {
    return merge_command(a.part_files, report_options(a.common), a.common.command_line, std::cout,
                         std::cerr);
  });
}

// One row per command, in the order `--help` lists them.
struct CommandRow {
  const char* name;
  const char* help;
  void (*add_options)(CLI::App& command, Arguments& arguments);
  int (*run)(const Arguments& arguments);  // the exit status
};

constexpr CommandRow kCommands[] = {
    {"run", "the matrix of the named problems (default: all)", run_options, run_command},
    {"build", "make every build the problems use (default: all), for shards on nodes without a compiler",
     problems_option, build_command},
    {"approve", "run the matrix and write its approved outcomes", problems_option, approve_command},
    {"export", "write the test set with main's answers, for a judge", export_options, export_command},
    {"stress", "random tests until two programs disagree", stress_options, stress_command},
    {"new", "write a problem skeleton that runs as it stands", new_options, new_command},
    {"generate", "write a package's data/ from its generators/generators.yaml", generate_options,
     generate_command_of},
    {"clean-cache", "remove the cached builds of sources and the kept runs", no_options, clean_cache_command},
    {"doctor", "what walls this machine puts around runs, and how", no_options, doctor_command_of},
    {"merge", "the report of a run or stress search from its shards' parts", merge_options,
     merge_command_of},
};

// A limit option, checked by the parser of the manifest's line for that
// limit, so that both refuse the same values with the same words.
template <typename Value, typename Parsed>
void add_limit_option(CLI::App& app, const char* name, Value& value, const char* help,
                      Parsed (*parse)(std::string_view), const char* unit) {
  app.add_option(name, value, help)
      ->check(CLI::Validator(
          [parse](std::string& text) {
            auto limit = parse(text);
            return limit ? std::string() : limit.diagnostic().message;
          },
          unit));
}

void shared_options(CLI::App& app, Common& c) {
  app.add_option("-j,--jobs", c.jobs, "runs in parallel (default: the number of cores)")
      ->check(CLI::PositiveNumber);
  add_limit_option(app, "--tl", c.time_limit,
                   "CPU-time limit per run in seconds (user + system), at most 86400; the wall clock "
                   "stops a run at 3 times it (default: the manifest's, else 10)",
                   parse_time_limit, "SECONDS");
  add_limit_option(app, "--ml", c.memory_limit,
                   "memory limit per run in MiB, 1 to 1048576 (default: the manifest's, else 1024)",
                   parse_memory_limit, "MB");
  add_limit_option(app, "--pl", c.process_limit,
                   "processes and threads per run at once, 1 to 100000 (default: the manifest's, "
                   "else 64)",
                   parse_process_limit, "N");
  add_limit_option(app, "--write-limit", c.write_limit,
                   "what a run's working folder and /tmp may hold together in MiB, 1 to 1048576; "
                   "writes fail there and the run is OL (default: the manifest's, else the output cap)",
                   parse_write_limit, "MB");
  add_limit_option(app, "--write-files", c.write_files,
                   "files and folders a run may make there, 1 to 1000000 (default: the manifest's, "
                   "else 16384)",
                   parse_write_files, "N");
  app.add_option("--env", c.env,
                 "NAME=VALUE added to every run's environment (again for more; over the manifest's "
                 "of that NAME; never PATH, HOME or LANG)")
      ->check(CLI::Validator(
          [](std::string& text) {
            auto variable = parse_run_variable(text);
            return variable ? std::string() : variable.diagnostic().message;
          },
          "NAME=VALUE"))
      ->allow_extra_args(false);
  add_limit_option(app, "--compile-tl", c.compile_limit,
                   "CPU-time limit per compile in seconds, at most 86400 (default 60)",
                   parse_time_limit, "SECONDS");
  app.add_option("--toolchain", c.toolchains,
                 "NAME=PROGRAM: run PROGRAM as the compiler or interpreter NAME of the language table "
                 "(python3=pypy3, javac=/opt/jdk/bin/javac); repeatable, over a manifest's `toolchain` line")
      ->type_name("NAME=PROGRAM");
  app.add_flag("--install-toolchains", c.install_toolchains,
               "install (apt-get, as root or through sudo -n) the Debian packages of the languages a "
               "problem's programs need and this machine lacks, then run them");
  app.add_flag("--no-walls", c.no_walls,
               "run without cgroups and resource limits (to measure what they cost)");
  app.add_flag("--json", c.json, "write JSON instead of the table");
  app.add_option("--problems", c.problems_dir, "folder of the problems")->capture_default_str();
  app.add_option("--bin", c.bin_dir, "folder of the programs")->capture_default_str();
  app.add_option("--cache", c.cache_dir, "folder of the builds of sources (and of the kept runs, in runs/)")
      ->capture_default_str();
  app.add_option("--store-size", c.store_mib, "MiB the kept runs may take at most, 0 to keep none (default 1024)")
      ->check(CLI::Range(std::uint64_t{0}, std::uint64_t{1} << 30));
  app.add_option("--color", c.colour, "colour the table: auto, always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}));
}

// The --toolchain choices checked and kept for the whole run; false after
// a message naming the first unusable one.
bool choose_command_line_toolchains(const std::vector<std::string>& values) {
  std::vector<ToolchainChoice> choices;
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  for (const std::string& value : values) {
    const std::size_t equals = value.find('=');
    Result<ToolchainChoice> chosen =
        equals == std::string::npos
            ? Result<ToolchainChoice>(Diagnostic{"", 0, "takes NAME=PROGRAM (python3=/usr/bin/pypy3)"})
            : choose_toolchain(value.substr(0, equals), value.substr(equals + 1), here);
    for (const ToolchainChoice& c : choices)
      if (chosen && c.name == chosen->name) chosen = Diagnostic{"", 0, "'" + c.name + "' chosen twice"};
    if (!chosen) {
      std::cerr << "crosscheck: --toolchain " << escape_controls(value) << ": " << chosen.diagnostic().message << "\n";
      return false;
    }
    choices.push_back(std::move(*chosen));
  }
  set_command_line_toolchains(std::move(choices));
  return true;
}

// A folder as an absolute path: the programs run in folders of their own.
std::string absolute_folder(const std::string& dir) {
  std::error_code ec;
  if (dir.empty()) return dir;
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  return ec ? dir : absolute.lexically_normal().string();
}

// The verdicts a run can get, from their one table: label, meaning and the
// `expect` word that covers it.
std::string verdicts_help() {
  std::string text = "Verdicts (table label, JSON name, expect word):\n";
  for (const auto& v : verdict_table())
    text += fmt::format("  {:<5} {:<14} {:<8} {}\n", v.table, v.json,
                        v.expect.empty() ? "-" : v.expect, v.html);
  return text + "  (expect fails: any of wrong, tl, ml, crash)";
}

}  // namespace
}  // namespace crosscheck

int main(int argc, char** argv) {
  using namespace crosscheck;
  Arguments arguments;
  Common& c = arguments.common;
  c.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  c.bin_dir = own_directory();
  for (int i = 1; i < argc; ++i) c.command_line += (i > 1 ? " " : "") + std::string(argv[i]);

  CLI::App app{"Runs every program of a problem over its tests and shows where they separate."};
  app.require_subcommand(1);
  app.footer(verdicts_help());
  app.fallthrough();
  shared_options(app, c);
  std::vector<CLI::App*> subcommands;
  for (const CommandRow& row : kCommands) {
    subcommands.push_back(app.add_subcommand(row.name, row.help));
    row.add_options(*subcommands.back(), arguments);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return e.get_exit_code() == 0 ? 0 : 2;
  }
  c.cache_dir = absolute_folder(c.cache_dir);
  if (!choose_command_line_toolchains(c.toolchains)) return 2;
  if (c.no_walls) disable_walls();
  int status = 2;  // CLI11 requires one command: one of the rows runs
  for (std::size_t i = 0; i < subcommands.size(); ++i)
    if (subcommands[i]->parsed()) status = kCommands[i].run(arguments);
  // Whatever the command, a report that did not reach standard output is a failure.
  if (!interrupted() && !standard_output_written()) {
    std::cerr << "crosscheck: cannot write standard output: " << std::strerror(errno) << "\n";
    status = 2;
  }
  return status;
}
