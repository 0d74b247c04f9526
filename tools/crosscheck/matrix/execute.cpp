#include "matrix/execute.h"
#include "matrix/package_time_limit.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "matrix/pipeline.h"
#include "problem/program_line.h"
#include "problem/package_yaml.h"
#include "problem/test_file.h"
#include "problem/text.h"
#include "running/job_pool.h"
#include "running/sha256.h"
#include "running/walls.h"

namespace crosscheck {
namespace fs = std::filesystem;

namespace {

std::string where(const Problem& problem, const TestCase& test) {
  return test_place(problem, test) + ": ";
}

}  // namespace

RunRequest Resolved::request(const std::string& program, bool tool) const {
  RunRequest request;
  request.program = program;
  request.time_limit = time_limit;
  request.memory_limit = tool ? std::max(memory_limit, kToolMemoryLimit) : memory_limit;
  request.process_limit = process_limit;
  if (!tool) request.output_limit = output_limit;
  // A tool writes at least what it may print.
  request.write_limit = tool ? std::max<std::uint64_t>(write_limit, request.output_limit) : write_limit;
  request.write_files = write_files;
  request.env = env;
  // Idle time only counts toward the wall-clock stop (time computing or
  // waiting for a CPU does not), so a sleeper is stopped soon without
  // making a busy machine's runs WALL.
  if (!tool && idle_allowance > 0) request.wall_limit = std::min(kWallFactor * time_limit, time_limit + idle_allowance);
  return request;
}

namespace {

// Seconds a package's submission may sit idle past its CPU limit.
constexpr double kPackageIdleAllowance = 2;

// What stands for a file copied without being read: its size and time.
std::string unread_file_key(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  auto time = fs::last_write_time(path, ec).time_since_epoch().count();
  return std::to_string(size) + "@" + std::to_string(time);
}

// An included file with constant sequences goes into builds as a copy with
// them replaced, kept as constants/DIGEST/NAME in the build cache; its name
// in the submission's folder stays.
void included_with_constants_replaced(Problem* problem, const std::string& cache_dir,
                                      std::vector<std::string>* errors) {
  for (auto& [code, files] : problem->included)
    for (auto& [name, path] : files) {
      if (std::find(problem->constant_included.begin(), problem->constant_included.end(), path) ==
          problem->constant_included.end())
        continue;
      Result<std::string> read = read_whole_file(path);
      if (!read) {
        errors->push_back(problem->manifest + ": " + path + ": cannot read it to replace its constants");
        continue;
      }
      std::string bytes = replace_constants(*read, problem->constants, nullptr);
      const std::string file_name = fs::path(name).filename().string();
      fs::path dir = fs::path(cache_dir) / "constants" / sha256_hex(file_name + '\0' + bytes);
      std::error_code ec;
      fs::create_directories(dir, ec);
      if (Status written = replace_whole_file((dir / file_name).string(), bytes, 0644); !written) {
        errors->push_back(problem->manifest + ": " + path + ": cannot write its copy with the constants: " +
                          written.diagnostic().message);
        continue;
      }
      path = (dir / file_name).string();
    }
}

// The programs of a package whose files hold constant sequences are built
// from copies with the constants replaced, kept by their contents' digest
// in the build cache's constants/ folder (where sources may also lie).
void with_constants_replaced(Problem* problem, const std::string& cache_dir, std::vector<std::string>* errors) {
  if (cache_dir.empty()) {
    errors->push_back(problem->manifest + ": its constants need a build cache folder for the programs' copies "
                      "(set HOME or XDG_CACHE_HOME, or give --cache)");
    return;
  }
  for (ProgramDef& def : problem->defined) {
    if (std::find(problem->constant_programs.begin(), problem->constant_programs.end(), def.name) ==
        problem->constant_programs.end())
      continue;
    std::vector<std::pair<std::string, std::string>> files;  // name, replaced bytes
    std::string digest_of;
    for (const std::string& rel : package_program_files(problem->dir, def.file)) {
      std::string bytes;
      // A source is small; what is not (a data file beside it) is copied as it is.
      std::error_code size_ec;
      std::string from = (fs::path(problem->dir) / rel).string();
      if (fs::file_size(from, size_ec) <= kMaxYamlBytes && !size_ec)
        if (Result<std::string> read = read_whole_file(from)) bytes = std::move(*read);
      std::string name = fs::path(rel).filename().string();
      files.emplace_back(name, bytes.empty() ? "" : replace_constants(bytes, problem->constants, nullptr));
      digest_of += name + '\0' + (bytes.empty() ? unread_file_key(from) : sha256_hex(files.back().second)) + '\0';
    }
    fs::path dir = fs::path(cache_dir) / "constants" / sha256_hex(digest_of);
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const auto& [name, bytes] : files) {
      if (bytes.empty()) {
        std::error_code copied;
        fs::copy_file(fs::path(problem->dir) / fs::path(def.file).parent_path() / name, dir / name,
                      fs::copy_options::overwrite_existing, copied);
        continue;
      }
      std::error_code perm;
      bool executable = (fs::status(fs::path(problem->dir) / fs::path(def.file).parent_path() / name, perm).permissions() &
                         fs::perms::owner_exec) != fs::perms::none;
      if (Status written = replace_whole_file((dir / name).string(), bytes, executable ? 0755 : 0644); !written)
        errors->push_back(problem->manifest + ": " + def.name + ": cannot write its copy with the constants: " +
                          written.diagnostic().message);
    }
    def.file = (dir / fs::path(def.file).filename()).string();
  }
  included_with_constants_replaced(problem, cache_dir, errors);
}

}  // namespace

Resolved resolve(const Problem& problem, const Settings& settings) {
  Resolved r;
  if (settings.runner) r.runner = settings.runner;
  r.time_limit = settings.time_limit ? *settings.time_limit
                                     : problem.time_limit.value_or(settings.default_time_limit);
  r.derive_time_limit = !settings.time_limit && problem.derived_time_limit.has_value();
  r.memory_limit = settings.memory_limit.value_or(problem.memory_limit.value_or(kDefaultMemoryLimit));
  r.process_limit = settings.process_limit.value_or(problem.process_limit.value_or(kDefaultProcessLimit));
  const PackageLimits& limits = problem.package_limits;
  if (problem.from_package) {
    r.output_limit = mib_to_bytes(limits.output_mib.value_or(kPackageOutputLimit));
    r.idle_allowance = kPackageIdleAllowance;
  }
  r.write_limit = settings.write_limit ? mib_to_bytes(*settings.write_limit)
                 : problem.write_limit ? mib_to_bytes(*problem.write_limit)
                                       : r.output_limit;
  r.write_files = settings.write_files.value_or(problem.write_files.value_or(kDefaultWriteFiles));
  r.env = problem.env;
  for (const std::string& variable : settings.env) {
    auto same = std::find_if(r.env.begin(), r.env.end(), [&](const std::string& known) {
      return variable_name(known) == variable_name(variable);
    });
    if (same != r.env.end()) *same = variable;
    else r.env.push_back(variable);
  }
  r.validation_time = limits.validation_time.value_or(0);
  r.validation_memory = limits.validation_memory.value_or(0);
  r.validation_output = limits.validation_output.value_or(0);
  SourceSettings sources{settings.bin_dir, settings.cache_dir, settings.jobs,
                         limits.compilation_time.value_or(settings.compile_limit), settings.prefer_prebuilt,
                         r.runner, r.memory_limit};
  sources.compile_memory = limits.compilation_memory.value_or(kToolMemoryLimit);
  if (problem.constant_programs.empty() && problem.constant_included.empty()) {
    r.commands = resolve_commands(problem, sources, &r.errors);
  } else {
    Problem replaced = problem;
    with_constants_replaced(&replaced, settings.cache_dir, &r.errors);
    r.commands = resolve_commands(replaced, sources, &r.errors);
  }
  for (const auto& name : problem.programs) {
    const Command& command = r.commands.at(name);
    r.programs.push_back(command.path);
    std::string why = command.compile_error ? "it does not compile" : command.error;
    if (why.empty() && command.path.empty()) why = "it is not available";
    r.unavailable.push_back(command.path.empty() ? why : "");
    r.compiler_output.push_back(command.compile_error ? command.compiler_output : "");
    r.toolchains.push_back(command.toolchain);
  }
  if (!problem.checker.empty()) r.checker = r.commands.at(problem.checker[0]).path;
  if (!problem.validator.empty()) r.validator = r.commands.at(problem.validator).path;
  if (problem.default_output_validator) {
    auto options = parse_default_validator_args(problem.default_validator_args);
    r.default_validator_judges_main = !problem.from_package;
    if (options) {
      r.default_validator = *options;
      r.default_validator_args_ok = true;
    } else {
      r.default_validator = DefaultValidatorOptions{};
      r.errors.push_back(diagnostic_text({problem.manifest, problem.checker_line, options.diagnostic().message}));
    }
  }
  return r;
}

namespace {

bool judges_missing(const Problem& problem, const Resolved& resolved) {
  auto missing = [&](const std::string& word) {
    const Command& c = resolved.commands.at(word);
    // Without its interactor no run of an interactive problem has a verdict.
    return c.path.empty() && (!c.compile_error || problem.interactive);
  };
  if (!problem.checker.empty() && missing(problem.checker[0])) return true;
  if (!problem.validator.empty() && missing(problem.validator)) return true;
  // A manifest's `checker default` with arguments it does not know judges nothing as meant.
  if (problem.default_output_validator && !problem.from_package && !resolved.default_validator_args_ok) return true;
  return std::any_of(problem.more_validators.begin(), problem.more_validators.end(), missing);
}

// 1 when main ran (first, for the checker) on this test, else 0.
std::size_t main_ran(const Problem& problem, const TestOutcome& to) {
  for (const auto& r : to.runs)
    if (r.program == problem.main_program) return r.ran() ? 1 : 0;
  return 0;
}

// A test made ready for the runs of the second phase.
struct ReadyTest {
  std::string input;
  std::optional<MainAnswer> main;
};

// The second phase of a package that derives its time limit: the programs
// that waited run under the limit derived from the first phase's runs
// times time_limit_to_tle (the run limit when none could be derived).
// Returns the run limit the first phase ran under.
double run_later(ProblemOutcome& o, const TestPipeline& pipeline, const std::vector<bool>& later,
                 const std::vector<std::optional<ReadyTest>>& ready, const Settings& settings, JobPool& pool) {
  const double run_limit = o.resolved.time_limit;
  if (auto limit = derived_lower_limit(o, run_limit))
    o.resolved.time_limit = std::min(run_limit, *limit * o.problem->derived_time_limit->time_limit_to_tle);
  for (std::size_t t = 0; t < o.tests.size(); ++t) {
    if (!ready[t]) continue;
    TestOutcome& to = o.tests[t];
    for (std::size_t i = 0; i < to.runs.size(); ++i) {
      if (!later[i] || to.runs[i].skip == Skip::NotSelected) continue;
      pool.submit([&, t, i] {
        const ReadyTest& r = *ready[t];
        to.runs[i] = pipeline.run_program(i, r.input, r.main ? &*r.main : nullptr, !to.test->invalid, to.test);
        if (settings.progress) settings.progress->done(o.problem->name, 1);
      });
    }
  }
  return run_limit;
}

}  // namespace

namespace {

// How many of a problem's program words are sources to build (before the
// build cache says which are built already): "building 9 sources".
std::size_t source_count(const Problem& problem) {
  std::set<std::string> words;
  auto add = [&](const std::string& word) {
    bool defined = std::any_of(problem.defined.begin(), problem.defined.end(),
                               [&](const ProgramDef& d) { return d.name == word && is_source_word(d.file); });
    if (defined || is_source_word(word)) words.insert(word);
  };
  for (const auto& p : problem.programs) add(p);
  if (!problem.checker.empty()) add(problem.checker[0]);
  if (!problem.validator.empty()) add(problem.validator);
  for (const auto& t : problem.tests)
    if (t.kind == SourceKind::Generator && !t.argv.empty()) add(t.argv[0]);
  return words.size();
}

}  // namespace

std::vector<ProblemOutcome> run_matrix(const std::vector<Problem>& problems,
                                       const Settings& settings, const TempRoot& root) {
  std::vector<ProblemOutcome> outcomes(problems.size());
  // Every slot is in place before any job starts, so jobs write their own
  // slots without locks.
  for (std::size_t p = 0; p < problems.size(); ++p) {
    outcomes[p].problem = &problems[p];
    // A manifest naming an unknown main or expected program still has its
    // programs resolved, so that every error of it is reported at once; but
    // nothing of it runs, and neither does a problem whose checker or
    // validator is missing: no verdict could be trusted.
    if (problems[p].programs.empty()) continue;
    if (std::size_t sources = source_count(problems[p]); sources && settings.progress)
      settings.progress->phase(problems[p].name, "building " + std::to_string(sources) + " source" +
                                                     (sources == 1 ? "" : "s"));
    outcomes[p].resolved = resolve(problems[p], settings);
    if (!problems[p].usable || judges_missing(problems[p], outcomes[p].resolved)) continue;
    outcomes[p].tests.resize(problems[p].tests.size());
    for (std::size_t t = 0; t < problems[p].tests.size(); ++t) {
      TestOutcome& to = outcomes[p].tests[t];
      to.test = &problems[p].tests[t];
      for (const auto& name : problems[p].programs) {
        ProgramRun run;
        run.program = name;
        run.skip = problems[p].runs(*to.test, name) ? Skip::None : Skip::NotSelected;
        to.runs.push_back(std::move(run));
      }
    }
  }

  if (settings.progress) {
    std::size_t cells = 0;
    for (const auto& o : outcomes)
      for (const auto& t : o.tests)
        for (const auto& r : t.runs) cells += r.skip == Skip::None;
    settings.progress->add_total(cells);
  }
  // A package that derives its time limit runs the submissions that bound
  // it from below first; the others (`later`) wait for the limit.
  std::vector<std::vector<bool>> later(problems.size());
  std::vector<std::vector<std::optional<ReadyTest>>> ready(problems.size());
  for (std::size_t p = 0; p < problems.size(); ++p) {
    if (!settings.settle_time_limit || !outcomes[p].resolved.derive_time_limit || outcomes[p].tests.empty()) continue;
    std::vector<bool> lower = lower_bound_programs(problems[p]);
    if (std::find(lower.begin(), lower.end(), true) == lower.end()) continue;
    for (bool first : lower) later[p].push_back(!first);
    ready[p].resize(outcomes[p].tests.size());
  }
  // One pipeline per problem, alive until the pool has finished.
  std::vector<std::unique_ptr<TestPipeline>> pipelines(problems.size());
  for (std::size_t p = 0; p < problems.size(); ++p)
    pipelines[p] = std::make_unique<TestPipeline>(problems[p], outcomes[p].resolved, root);
  JobPool pool(settings.jobs);
  for (std::size_t p = 0; p < problems.size(); ++p) {
    if (!problems[p].usable) continue;
    const TestPipeline& pipeline = *pipelines[p];
    outcomes[p].output_case_errors.resize(problems[p].output_cases.size());
    for (std::size_t c = 0; c < problems[p].output_cases.size(); ++c)
      pool.submit([&, p, c] {
        Status held = pipeline.run_output_case(problems[p].output_cases[c]);
        outcomes[p].output_case_errors[c] = held ? "" : held.diagnostic().message;
      });
    for (std::size_t t = 0; t < outcomes[p].tests.size(); ++t) {
      pool.submit([&, p, t] {
        const Problem& problem = problems[p];
        TestOutcome& to = outcomes[p].tests[t];
        if (settings.progress) settings.progress->running(problem.name);
        Result<std::string> made = pipeline.make_input(*to.test);
        if (!made) {
          to.error = made.diagnostic().message;
          if (settings.progress) {
            std::size_t cells = 0;
            for (const auto& r : to.runs) cells += r.skip == Skip::None;
            settings.progress->done(problem.name, cells);
          }
          return;
        }
        const std::string& input = made.value();
        // Only the size and a prefix are shown: the input may be huge.
        if (auto head = read_file_head(input, 256)) {
          to.input_size = static_cast<std::size_t>(head->size);
          to.input = std::move(head->bytes);
        }
        to.validity = pipeline.validate(input, to.test);
        // A checker that reads main's answer waits for main's run; a
        // package's checker reads the test's answer file instead. On a test
        // marked invalid nothing is judged, so nothing waits.
        bool judge = !to.test->invalid;
        bool main_first = pipeline.main_runs_first(to.test);
        ProgramRun no_main;
        const int number = static_cast<int>(t) + 1;
        if (main_first && settings.progress) settings.progress->run_started(problem.name, problem.main_program, number);
        std::optional<MainAnswer> main =
            pipeline.reference(to.test, input, main_first ? to.runs[pipeline.main_index()] : no_main);
        if (main_first && settings.progress) {
          settings.progress->run_ended(problem.name, problem.main_program, number);
          settings.progress->done(problem.name, main_ran(problem, to));
        }
        if (!ready[p].empty()) ready[p][t] = ReadyTest{input, main};
        for (std::size_t i = 0; i < to.runs.size(); ++i) {
          if (to.runs[i].skip == Skip::NotSelected || (main_first && to.runs[i].program == problem.main_program))
            continue;
          if (!later[p].empty() && later[p][i]) continue;
          pool.submit([&, i, input, main, judge, number] {
            const std::string& program = problem.programs[i];
            if (settings.progress) settings.progress->run_started(problem.name, program, number);
            to.runs[i] = pipeline.run_program(i, input, main ? &*main : nullptr, judge,
                                              problem.from_package ? to.test : nullptr);
            if (settings.progress) {
              settings.progress->run_ended(problem.name, program, number);
              settings.progress->done(problem.name, 1);
            }
          });
        }
      });
    }
  }
  pool.wait();
  std::vector<std::optional<double>> run_limits(problems.size());
  for (std::size_t p = 0; p < problems.size(); ++p)
    if (!later[p].empty()) run_limits[p] = run_later(outcomes[p], *pipelines[p], later[p], ready[p], settings, pool);
  pool.wait();
  if (settings.settle_time_limit)
    for (std::size_t p = 0; p < problems.size(); ++p) settle_package_time_limit(outcomes[p], run_limits[p]);
  return outcomes;
}

std::vector<std::string> ProblemOutcome::errors() const {
  std::vector<std::string> all = problem->errors;
  all.insert(all.end(), resolved.errors.begin(), resolved.errors.end());
  for (const auto& e : output_case_errors)
    if (!e.empty()) all.push_back(problem->manifest + ": " + e);
  for (const auto& t : tests) {
    if (!t.error.empty()) {
      all.push_back(where(*problem, *t.test) + t.error);
      continue;
    }
    if (auto e = validity_error(*problem, *t.test, t.validity); !e.empty())
      all.push_back(where(*problem, *t.test) + e);
    for (const auto& r : t.runs) {
      std::string at = where(*problem, *t.test);
      if (r.ran() && r.result.end == End::NotStarted)
        all.push_back(at + r.program + ": " + r.result.error);
      if (r.check && r.check->failed)
        all.push_back(at + "checker failed on the output of " + r.program + ": " + r.check->comment);
    }
  }
  return all;
}

}  // namespace crosscheck
