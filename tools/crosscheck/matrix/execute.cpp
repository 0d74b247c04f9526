#include "matrix/execute.h"
#include "matrix/package_time_limit.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "matrix/pipeline.h"
#include "matrix/run_key.h"
#include "running/interrupt.h"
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


// What the run store's keys of a problem share: its part and each
// program's, made once; and which runs this `run` makes.
struct StoreKeys {
  std::string problem;
  std::vector<std::string> programs;  // by index; "" where the program cannot run
  RunSelection selection;
  bool fresh = false;
};

StoreKeys store_keys(const ProblemOutcome& o, const Settings& settings, std::size_t p) {
  StoreKeys k;
  if (settings.store) {
    k.problem = problem_key_part(*o.problem, o.resolved);
    for (std::size_t i = 0; i < o.problem->programs.size(); ++i)
      k.programs.push_back(o.resolved.programs[i].empty() ? "" : program_key_part(o.resolved, o.problem->programs[i]));
  }
  if (p < settings.selections.size()) k.selection = settings.selections[p];
  k.fresh = settings.fresh;
  return k;
}

// Keeps run i of test t in the store, where it is worth keeping.
void keep_in_store(const ProblemOutcome& o, const StoreKeys& keys, RunStore* store, std::size_t t, std::size_t i,
                   const std::string& test_part, const std::string& input_sha, const std::string& main_key) {
  const ProgramRun& run = o.tests[t].runs[i];
  if (!store || keys.programs[i].empty() || input_sha.empty() || !worth_keeping(run)) return;
  store->keep_run(run_key(keys.problem, keys.programs[i], test_part, input_sha, main_key), run);
}

std::string answer_key(const std::optional<MainAnswer>& main, const ProgramRun& main_run) {
  if (!main) return "";
  return main->path.empty() ? "none: " + main->missing : sha256_hex(main_run.answer);
}

// A test made ready for the runs of the second phase.
struct ReadyTest {
  std::string input;
  std::optional<MainAnswer> main;
  std::string input_sha;  // for the run store's keys; "" without a store
};

// The second phase of a package that derives its time limit: the programs
// that waited run under the limit derived from the first phase's runs
// times time_limit_to_tle (the run limit when none could be derived).
// Returns the run limit the first phase ran under.
double run_later(ProblemOutcome& o, const TestPipeline& pipeline, const std::vector<bool>& later,
                 const std::vector<std::optional<ReadyTest>>& ready, const Settings& settings, JobPool& pool,
                 StoreKeys& keys) {
  const double run_limit = o.resolved.time_limit;
  if (auto limit = derived_lower_limit(o, run_limit))
    o.resolved.time_limit = std::min(run_limit, *limit * o.problem->derived_time_limit->time_limit_to_tle);
  // The runs of this phase get another limit: their keys say so.
  if (settings.store) keys.problem = problem_key_part(*o.problem, o.resolved);
  for (std::size_t t = 0; t < o.tests.size(); ++t) {
    if (!ready[t]) continue;
    TestOutcome& to = o.tests[t];
    const int number = static_cast<int>(t) + 1;
    const std::string test_part = settings.store ? test_run_part(*o.problem, *to.test) : "";
    for (std::size_t i = 0; i < to.runs.size(); ++i) {
      if (!later[i] || to.runs[i].skip != Skip::None) continue;
      const ReadyTest& r = *ready[t];
      if (settings.store && !keys.fresh && !keys.programs[i].empty()) {
        auto found = settings.store->find_run(run_key(keys.problem, keys.programs[i], test_part, r.input_sha, ""));
        if (found && found->program == o.problem->programs[i] && found->skip == Skip::None) {
          to.runs[i] = std::move(*found);
          to.runs[i].reused = true;
          if (settings.progress) settings.progress->done(o.problem->name, 1);
          continue;
        }
      }
      if (!o.resolved.programs[i].empty() && !keys.selection.takes(o.problem->programs[i], number)) {
        to.runs[i].skip = Skip::NotRun;
        if (settings.progress) settings.progress->done(o.problem->name, 1);
        continue;
      }
      pool.submit([&, t, i, test_part] {
        const ReadyTest& r = *ready[t];
        to.runs[i] = pipeline.run_program(i, r.input, r.main ? &*r.main : nullptr, !to.test->invalid, to.test);
        keep_in_store(o, keys, settings.store, t, i, test_part, r.input_sha, "");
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

// One test of the matrix: its input made and validated (or taken from the
// store), main run first where the checker needs its answer, then every
// other program's run submitted to the pool, each taken from the store
// where its key is kept, or left not run outside the selection.
void run_test(ProblemOutcome& o, const TestPipeline& pipeline, const StoreKeys& keys, std::size_t t,
              std::vector<std::optional<ReadyTest>>& ready, const std::vector<bool>& later,
              const Settings& settings, JobPool& pool) {
  const Problem& problem = *o.problem;
  TestOutcome& to = o.tests[t];
  const int number = static_cast<int>(t) + 1;
  RunStore* store = settings.store;
  auto done = [&](std::size_t cells) {
    if (settings.progress) settings.progress->done(problem.name, cells);
  };
  auto cells_left = [&] {
    std::size_t cells = 0;
    for (const auto& r : to.runs) cells += r.skip == Skip::None;
    return cells;
  };
  if (settings.progress) settings.progress->running(problem.name);
  const std::string test_part = store ? test_run_part(problem, *to.test) : "";
  auto available = [&](std::size_t i) { return !o.resolved.programs[i].empty(); };
  const bool main_first = pipeline.main_runs_first(to.test);
  const std::size_t main_at = main_first ? pipeline.main_index() : to.runs.size();
  // Main's run is what the others are judged by: a test with any other run
  // made or kept has main's too.
  const auto main_word = std::find(problem.programs.begin(), problem.programs.end(), problem.main_program);
  const std::size_t reference_at = static_cast<std::size_t>(main_word - problem.programs.begin());
  bool pull_main = false;
  auto wanted = [&](std::size_t i) {
    return to.runs[i].skip == Skip::None && available(i) &&
           (keys.selection.takes(problem.programs[i], number) || (i == reference_at && pull_main));
  };
  // A kept run of program i on this input, against main's answer (`main_key`).
  auto kept_run = [&](std::size_t i, const std::string& input_sha, const std::string& main_key) -> std::optional<ProgramRun> {
    if (!store || keys.fresh || keys.programs[i].empty() || to.runs[i].skip != Skip::None) return std::nullopt;
    auto found = store->find_run(run_key(keys.problem, keys.programs[i], test_part, input_sha, main_key));
    if (!found || found->program != problem.programs[i] || found->skip != Skip::None) return std::nullopt;
    found->reused = true;
    return found;
  };

  // The test itself: kept, or made and validated now.
  const std::string test_key_text = store ? test_key(keys.problem, problem, o.resolved, *to.test) : "";
  std::optional<KeptTest> kept;
  if (store && !keys.fresh && !test_key_text.empty()) kept = store->find_test(test_key_text);
  // What the store has of main's run and of the others', given the input's digest.
  std::vector<std::optional<ProgramRun>> found(to.runs.size());
  auto settle_pull = [&] {
    for (std::size_t i = 0; i < found.size(); ++i)
      if (i != reference_at && (wanted(i) || found[i])) pull_main = true;
  };
  auto look_up = [&](const std::string& input_sha) {
    std::string main_key;
    if (main_first) {
      found[main_at] = kept_run(main_at, input_sha, "");
      if (!found[main_at] && to.runs[main_at].skip == Skip::None) {
        for (std::size_t i = 0; i < found.size(); ++i)
          if (i != main_at) found[i].reset();
        return;
      }
      // Main's kept answer, as the reference would make it.
      ProgramRun main_run = found[main_at] ? *found[main_at] : to.runs[main_at];
      std::string fault = main_answer_fault(problem, main_run, MainUse::Reference);
      main_key = fault.empty() ? sha256_hex(main_run.answer) : "none: " + fault;
    }
    for (std::size_t i = 0; i < found.size(); ++i)
      if (i != main_at) found[i] = kept_run(i, input_sha, main_key);
    settle_pull();
  };
  auto must_run = [&] {
    if (!store) return true;
    if (!later.empty()) return true;  // the second phase runs on this input
    for (std::size_t i = 0; i < found.size(); ++i)
      if (wanted(i) && !found[i]) return true;
    return false;
  };
  std::string input_sha;
  std::string input;
  bool have_input = false;
  if (kept) {
    look_up(kept->input_sha256);
    if (must_run()) {
      Result<std::string> made = pipeline.make_input(*to.test);
      // A generator that now writes another test: the test is new.
      if (!made || input_sha256(*made) != kept->input_sha256) kept.reset();
      else {
        input = *made;
        have_input = true;
      }
    }
  }
  if (kept) {
    input_sha = kept->input_sha256;
    to.input_size = kept->input_size;
    to.input = kept->input;
    to.validity = kept->validity;
  } else {
    Result<std::string> made = pipeline.make_input(*to.test);
    if (!made) {
      to.error = made.diagnostic().message;
      done(cells_left());
      return;
    }
    input = *made;
    have_input = true;
    // Only the size and a prefix are shown: the input may be huge.
    if (auto head = read_file_head(input, 256)) {
      to.input_size = static_cast<std::size_t>(head->size);
      to.input = std::move(head->bytes);
    }
    to.validity = pipeline.validate(input, to.test);
    if (store) {
      input_sha = input_sha256(input);
      if (!test_key_text.empty() && !input_sha.empty() && to.validity.verdict != Validity::Verdict::Failed &&
          !interrupted())
        store->keep_test(test_key_text, {input_sha, to.input_size, to.input, to.validity});
      look_up(input_sha);
    }
  }
  // A checker that reads main's answer waits for main's run; a package's
  // checker reads the test's answer file instead. On a test marked invalid
  // nothing is judged, so nothing waits.
  // A program that cannot run says so without an input.
  for (std::size_t i = 0; i < to.runs.size(); ++i)
    if (to.runs[i].skip == Skip::None && !available(i) && i != main_at) {
      to.runs[i] = pipeline.run_program(i, "");
      done(1);
    }
  settle_pull();
  bool judge = !to.test->invalid;
  std::optional<MainAnswer> main;
  std::string main_key;
  if (main_first) {
    ProgramRun& main_run = to.runs[main_at];
    bool others_run = false;
    for (std::size_t i = 0; i < found.size(); ++i) others_run = others_run || (i != main_at && wanted(i) && !found[i]);
    if (found[main_at]) {
      main_run = *found[main_at];
      if (others_run) main = pipeline.reference(to.test, input, main_run, false);
      done(1);
    } else if (main_run.skip == Skip::None && available(main_at) && !wanted(main_at) && !others_run) {
      main_run.skip = Skip::NotRun;
      done(1);
    } else {
      if (settings.progress) settings.progress->run_started(problem.name, problem.main_program, number);
      main = pipeline.reference(to.test, input, main_run);
      if (settings.progress) settings.progress->run_ended(problem.name, problem.main_program, number);
      done(main_run.ran() ? 1 : 0);
      keep_in_store(o, keys, store, t, main_at, test_part, input_sha, "");
    }
    main_key = answer_key(main, main_run);
  } else {
    ProgramRun no_main;
    main = pipeline.reference(to.test, input, no_main);
  }
  if (!ready.empty()) ready[t] = ReadyTest{input, main, input_sha};
  for (std::size_t i = 0; i < to.runs.size(); ++i) {
    if (to.runs[i].skip != Skip::None || i == main_at) continue;
    if (!later.empty() && later[i]) continue;
    if (found[i]) {
      to.runs[i] = std::move(*found[i]);
      done(1);
      continue;
    }
    if (!wanted(i) || !have_input) {
      to.runs[i].skip = Skip::NotRun;
      done(1);
      continue;
    }
    pool.submit([&o, &pipeline, &keys, &settings, t, i, input, main, judge, number, test_part, input_sha, main_key] {
      const Problem& problem = *o.problem;
      TestOutcome& to = o.tests[t];
      const std::string& program = problem.programs[i];
      if (settings.progress) settings.progress->run_started(problem.name, program, number);
      to.runs[i] = pipeline.run_program(i, input, main ? &*main : nullptr, judge, problem.from_package ? to.test : nullptr);
      if (settings.progress) settings.progress->run_ended(problem.name, program, number);
      keep_in_store(o, keys, settings.store, t, i, test_part, input_sha, main_key);
      if (settings.progress) settings.progress->done(problem.name, 1);
    });
  }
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
  std::vector<StoreKeys> keys(problems.size());
  for (std::size_t p = 0; p < problems.size(); ++p)
    if (!outcomes[p].tests.empty()) keys[p] = store_keys(outcomes[p], settings, p);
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
    for (std::size_t t = 0; t < outcomes[p].tests.size(); ++t)
      pool.submit([&, p, t] { run_test(outcomes[p], pipeline, keys[p], t, ready[p], later[p], settings, pool); });
  }
  pool.wait();
  std::vector<std::optional<double>> run_limits(problems.size());
  for (std::size_t p = 0; p < problems.size(); ++p)
    if (!later[p].empty()) run_limits[p] = run_later(outcomes[p], *pipelines[p], later[p], ready[p], settings, pool, keys[p]);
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
