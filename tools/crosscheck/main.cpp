// crosscheck: runs every program of a problem over the problem's test set and
// shows, per test, which programs agree (the invocation matrix), or searches
// random tests for one that separates them.
//
//   crosscheck run [PROBLEM...] [--html FILE] [--shard K/N --part FILE] [--plan N]
//   crosscheck build [PROBLEM...]
//   crosscheck approve [PROBLEM...]
//   crosscheck stress PROBLEM [--seed S] [--runs N] [--between A,B] [--exact]
//                    [--sizes LO..HI] [--add] [--shard K/N --part FILE] [--build-only] [--plan N]
//   crosscheck export PROBLEM DIR [--layout numbered|data|package] [--force]
//   crosscheck new DIR
//   crosscheck clean-cache
//   crosscheck doctor
//   crosscheck merge PART... [--html FILE]
//
// PROBLEM is a folder of --problems or a path to a problem's folder.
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
#include <iostream>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "commands/approve.h"
#include "commands/build.h"
#include "commands/doctor.h"
#include "commands/export.h"
#include "commands/merge.h"
#include "commands/shard_plan.h"
#include "commands/new_problem.h"
#include "commands/stress.h"
#include "comparing/approval.h"
#include "comparing/compare.h"
#include "problem/manifest.h"
#include "problem/text.h"
#include "problem/run_limits.h"
#include "problem/time_limit.h"
#include "problem/verdicts.h"
#include "reporting/progress.h"
#include "reporting/render_html.h"
#include "reporting/report.h"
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

struct Common {
  int jobs = 1;
  double time_limit = 0;
  std::optional<double> memory_limit;   // --ml
  std::optional<int> process_limit;     // --pl
  double compile_limit = 60;            // --compile-tl
  bool no_walls = false;
  bool json = false;
  std::string problems_dir = CROSSCHECK_PROBLEMS_DIR;
  std::string bin_dir;
  std::string cache_dir = default_cache_dir();
  std::string colour = "auto";
  std::string html;          // run --html: also write the page to this file
  std::string command_line;  // the arguments, for the page's header
  std::string shard;         // run, stress: --shard K/N
  std::string part;          // ... and the part file it writes
  int plan = 0;              // run, stress: --plan N (0: none)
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

Settings settings_from(const Common& c, bool tl_given) {
  Settings s;
  s.bin_dir = c.bin_dir;
  s.cache_dir = c.cache_dir;
  s.jobs = c.jobs;
  if (tl_given) s.time_limit = c.time_limit;
  s.memory_limit = c.memory_limit;
  s.process_limit = c.process_limit;
  s.compile_limit = c.compile_limit;
  return s;
}

// A problem, its warnings (what is left aside) said on standard error.
Problem load_and_warn(const Common& c, const std::string& name) {
  Problem p = load_problem(c.problems_dir, name);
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

int run_command(const Common& c, bool tl_given, std::vector<std::string> names,
                const TempRoot& root) {
  auto shard = shard_option(c);
  if (!shard) return 2;
  std::vector<Problem> problems = load_problems(c, std::move(names));
  if (problems.empty()) return 2;
  if (c.plan > 0)
    return plan_run_shards({settings_from(c, tl_given), root, std::cout, std::cerr}, problems, c.plan);
  if (shard->count > 0) {
    Settings settings = settings_from(c, tl_given);
    settings.prefer_prebuilt = true;
    return run_shard({settings, root, std::cout, std::cerr}, std::move(problems),
                     run_part_header(*shard, c.problems_dir, c.bin_dir), c.part);
  }

  Progress progress(Progress::wanted(c.json));
  Settings settings = settings_from(c, tl_given);
  settings.progress = &progress;
  auto outcomes = run_matrix(problems, settings, root);
  progress.erase();
  if (interrupted()) return 2;
  ReportOptions options = report_options(c);
  options.header = html_header(c.bin_dir, c.problems_dir, c.command_line);
  return report_matrix(outcomes, options, std::cout, std::cerr);
}

int approve_command(const Common& c, bool tl_given, std::vector<std::string> names,
                    const TempRoot& root) {
  std::vector<Problem> problems = load_problems(c, std::move(names));
  if (problems.empty()) return 2;
  Progress progress(Progress::wanted(c.json));
  Settings settings = settings_from(c, tl_given);
  settings.progress = &progress;
  auto outcomes = run_matrix(problems, settings, root);
  progress.erase();
  if (interrupted()) return 2;
  return approve(outcomes, std::cout, std::cerr);
}

int export_command(const Common& c, bool tl_given, const std::string& name,
                   const std::string& layout, ExportOptions options, const TempRoot& root) {
  options.layout = layout == "data"      ? Layout::Data
                   : layout == "package" ? Layout::Package
                                         : Layout::Numbered;
  Progress progress(Progress::wanted(c.json));
  Settings settings = settings_from(c, tl_given);
  settings.progress = &progress;
  return run_export({settings, root, std::cout, std::cerr}, load_and_warn(c, name), options);
}

int stress_command(const Common& c, bool tl_given, const std::string& name,
                   StressOptions options, bool build_only, const TempRoot& root) {
  auto shard = shard_option(c);
  if (!shard) return 2;
  options.shard = *shard;
  options.part = c.part;
  options.problems_dir = c.problems_dir;
  Problem problem = load_and_warn(c, name);
  if (c.plan > 0)
    return plan_stress_shards({settings_from(c, tl_given), root, std::cout, std::cerr}, problem, options, c.plan);
  if (build_only) return build_problems({settings_from(c, tl_given), root, std::cout, std::cerr}, {problem});
  options.json = c.json;
  options.colour = use_colour(c);
  Progress progress(Progress::wanted(c.json));
  Settings settings = settings_from(c, tl_given);
  settings.progress = &progress;
  settings.prefer_prebuilt = shard->count > 0;
  return run_stress({settings, root, std::cout, std::cerr}, problem, options);
}

int build_command(const Common& c, bool tl_given, std::vector<std::string> names, const TempRoot& root) {
  std::vector<Problem> problems = load_problems(c, std::move(names));
  if (problems.empty()) return 2;
  return build_problems({settings_from(c, tl_given), root, std::cout, std::cerr}, problems);
}

// A folder as an absolute path: the programs run in folders of their own.
std::string absolute_folder(const std::string& dir) {
  std::error_code ec;
  if (dir.empty()) return dir;
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  return ec ? dir : absolute.lexically_normal().string();
}

// True when everything written to standard output reached it.
bool standard_output_written() {
  std::cout.flush();
  bool ok = static_cast<bool>(std::cout);
  if (std::fflush(stdout) != 0) ok = false;
  return ok && !std::ferror(stdout);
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
  Common c;
  c.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  c.bin_dir = own_directory();
  for (int i = 1; i < argc; ++i) c.command_line += (i > 1 ? " " : "") + std::string(argv[i]);

  CLI::App app{"Runs every program of a problem over its tests and shows where they separate."};
  app.require_subcommand(1);
  app.footer(verdicts_help());
  app.fallthrough();
  app.add_option("-j,--jobs", c.jobs, "runs in parallel (default: the number of cores)")
      ->check(CLI::PositiveNumber);
  auto* tl = app.add_option("--tl", c.time_limit,
                            "CPU-time limit per run in seconds (user + system), at most 86400; "
                            "the wall clock stops a run at 3 times it (default: the manifest's, "
                            "else 10)")
                 ->check(CLI::Validator(
                     [](std::string& text) {
                       auto seconds = parse_time_limit(text);
                       return seconds ? std::string() : seconds.diagnostic().message;
                     },
                     "SECONDS"));
  app.add_option("--ml", c.memory_limit,
                 "memory limit per run in MiB, 1 to 1048576 (default: the manifest's, else 1024)")
      ->check(CLI::Validator(
          [](std::string& text) {
            auto mib = parse_memory_limit(text);
            return mib ? std::string() : mib.diagnostic().message;
          },
          "MB"));
  app.add_option("--pl", c.process_limit,
                 "processes and threads per run at once, 1 to 100000 (default: the manifest's, "
                 "else 64)")
      ->check(CLI::Validator(
          [](std::string& text) {
            auto count = parse_process_limit(text);
            return count ? std::string() : count.diagnostic().message;
          },
          "N"));
  app.add_option("--compile-tl", c.compile_limit,
                 "CPU-time limit per compile in seconds, at most 86400 (default 60)")
      ->check(CLI::Validator(
          [](std::string& text) {
            auto seconds = parse_time_limit(text);
            return seconds ? std::string() : seconds.diagnostic().message;
          },
          "SECONDS"));
  app.add_flag("--no-walls", c.no_walls,
               "run without cgroups and resource limits (to measure what they cost)");
  app.add_flag("--json", c.json, "write JSON instead of the table");
  app.add_option("--problems", c.problems_dir, "folder of the problems")->capture_default_str();
  app.add_option("--bin", c.bin_dir, "folder of the programs")->capture_default_str();
  app.add_option("--cache", c.cache_dir, "folder of the builds of sources")->capture_default_str();
  app.add_option("--color", c.colour, "colour the table: auto, always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}));

  auto* run = app.add_subcommand("run", "the matrix of the named problems (default: all)");
  std::vector<std::string> names;
  run->add_option("problem", names, "problem names (folders of --problems) or folders");
  run->add_option("--html", c.html, "also write the matrix as one self-contained HTML page to FILE");
  run->add_option("--shard", c.shard, "run only shard K of N (K/N) of the tests, for merge");
  run->add_option("--part", c.part, "with --shard: write the shard's results to FILE");
  run->add_option("--plan", c.plan, "check what N shards need and print their plan; run nothing")
      ->check(CLI::PositiveNumber);

  auto* building = app.add_subcommand(
      "build", "make every build the problems use (default: all), for shards on nodes without a compiler");
  std::vector<std::string> build_names;
  building->add_option("problem", build_names, "problem names (folders of --problems) or folders");

  auto* approval = app.add_subcommand("approve", "run the matrix and write its approved outcomes");
  std::vector<std::string> approve_names;
  approval->add_option("problem", approve_names, "problem names (folders of --problems) or folders");

  auto* exporting = app.add_subcommand("export", "write the test set with main's answers, for a judge");
  std::string export_problem, layout = "numbered";
  ExportOptions export_options;
  exporting->add_option("problem", export_problem, "problem name")->required();
  exporting->add_option("dir", export_options.dir, "directory to write (made, or replaced with --force)")
      ->required();
  exporting->add_option("--layout", layout,
                        "numbered (tests/01, 01.a), data (data/secret/01.in, 01.ans) or package "
                        "(a complete problem package)")
      ->check(CLI::IsMember({"numbered", "data", "package"}))
      ->capture_default_str();
  exporting->add_flag("--force", export_options.force, "replace an existing DIR");

  auto* stress = app.add_subcommand("stress", "random tests until two programs disagree");
  std::string stress_problem, between;
  StressOptions options;
  stress->add_option("problem", stress_problem, "problem name")->required();
  stress->add_option("--seed", options.seed, "random seed")->capture_default_str();
  stress->add_option("--runs", options.runs, "number of random tests")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  stress->add_option("--between", between, "compare only these two programs, as A,B");
  stress->add_flag("--exact", options.exact, "tell apart answers that differ only in white space");
  std::string sizes;
  stress->add_option("--sizes", sizes, "sizes of the random tests, LO..HI (default 1..20 for a generator)");
  stress->add_flag("--add", options.add, "append the test found to the problem's manifest");
  bool stress_build_only = false;
  stress->add_flag("--build-only", stress_build_only,
                   "make the builds the search uses (as crosscheck build does) and search nothing");
  stress->footer(
      "Random tests come from the manifest's 'stress random NAME' (built in) or 'stress gen PROGRAM\n"
      "ARGS...': the generator is run as PROGRAM ARGS... SEED SIZE and writes one test on standard\n"
      "output. SEED is a 64-bit number, SIZE grows from LO to HI over the runs (--sizes, default\n"
      "1..20); the same arguments must always give the same test. By default main and the programs\n"
      "expected accepted are compared (all programs when that is fewer than two).");

  auto* fresh = app.add_subcommand("new", "write a problem skeleton that runs as it stands");
  std::string new_dir;
  fresh->add_option("dir", new_dir, "folder to write (new or empty)")->required();

  auto* clean = app.add_subcommand("clean-cache", "remove the cached builds of sources");
  auto* doctor = app.add_subcommand("doctor", "what walls this machine puts around runs, and how");
  stress->add_option("--shard", c.shard, "make only shard K of N (K/N) of the runs, for merge");
  stress->add_option("--part", c.part, "with --shard: write the shard's finding to FILE");
  stress->add_option("--plan", c.plan, "check what N shards need and print their plan; search nothing")
      ->check(CLI::PositiveNumber);

  auto* merging = app.add_subcommand("merge", "the report of a run or stress search from its shards' parts");
  std::vector<std::string> part_files;
  merging->add_option("part", part_files, "the part files, one per shard")->required();
  merging->add_option("--html", c.html, "also write the matrix as one self-contained HTML page to FILE");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return e.get_exit_code() == 0 ? 0 : 2;
  }
  c.cache_dir = absolute_folder(c.cache_dir);
  if (!between.empty()) options.between = split_pair(between);
  if (!sizes.empty()) {
    auto range = parse_sizes(sizes);
    if (!range) {
      std::cerr << "crosscheck: " << range.diagnostic().message << "\n";
      return 2;
    }
    options.min_size = range->lo;
    options.max_size = range->hi;
  }
  if (fresh->parsed()) return write_new_problem(new_dir, std::cout, std::cerr);
  if (clean->parsed()) return clean_cache(c.cache_dir, std::cout, std::cerr);
  if (c.no_walls) disable_walls();
  if (doctor->parsed()) return doctor_command(std::cout, std::cerr);
  if (!merging->parsed())
    if (std::string missing = missing_walls(); !missing.empty()) std::cerr << "crosscheck: " << missing << "\n";

  start_interrupt_watch();
  int status = 2;
  try {
    TempRoot root;
    if (run->parsed()) status = run_command(c, tl->count() > 0, names, root);
    else if (building->parsed()) status = build_command(c, tl->count() > 0, build_names, root);
    else if (approval->parsed()) status = approve_command(c, tl->count() > 0, approve_names, root);
    else if (merging->parsed())
      status = merge_command(part_files, report_options(c), c.command_line, std::cout, std::cerr);
    else if (exporting->parsed())
      status = export_command(c, tl->count() > 0, export_problem, layout, export_options, root);
    else status = stress_command(c, tl->count() > 0, stress_problem, options, stress_build_only, root);
  } catch (const std::exception& e) {
    std::cerr << "crosscheck: " << e.what() << "\n";
    status = 2;
  }
  if (!interrupted() && !standard_output_written()) {
    std::cerr << "crosscheck: cannot write standard output: " << std::strerror(errno) << "\n";
    status = 2;
  }
  stop_interrupt_watch();
  if (interrupted()) {
    std::cerr << "crosscheck: interrupted\n";
    return 128 + interrupt_signal();
  }
  return status;
}
