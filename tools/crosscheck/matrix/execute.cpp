#include "matrix/execute.h"
#include "matrix/package_time_limit.h"

#include <algorithm>
#include <memory>
#include <set>

#include "matrix/pipeline.h"
#include "problem/program_line.h"
#include "problem/test_file.h"
#include "problem/text.h"
#include "running/job_pool.h"

namespace crosscheck {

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
  return request;
}

Resolved resolve(const Problem& problem, const Settings& settings) {
  Resolved r;
  if (settings.runner) r.runner = settings.runner;
  r.time_limit = settings.time_limit ? *settings.time_limit
                                     : problem.time_limit.value_or(settings.default_time_limit);
  r.derive_time_limit = !settings.time_limit && problem.derived_time_limit.has_value();
  r.memory_limit = settings.memory_limit.value_or(problem.memory_limit.value_or(kDefaultMemoryLimit));
  r.process_limit = settings.process_limit.value_or(problem.process_limit.value_or(kDefaultProcessLimit));
  r.commands = resolve_commands(problem,
                                {settings.bin_dir, settings.cache_dir, settings.jobs,
                                 settings.compile_limit, settings.prefer_prebuilt, r.runner, r.memory_limit},
                                &r.errors);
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
    if (options) {
      r.default_validator = *options;
    } else {
      r.default_validator = DefaultValidatorOptions{};
      r.errors.push_back(diagnostic_text({problem.manifest, 0, options.diagnostic().message}));
    }
  }
  return r;
}

namespace {

bool judges_missing(const Problem& problem, const Resolved& resolved) {
  auto missing = [&](const std::string& word) {
    const Command& c = resolved.commands.at(word);
    return c.path.empty() && !c.compile_error;
  };
  if (!problem.checker.empty() && missing(problem.checker[0])) return true;
  if (!problem.validator.empty() && missing(problem.validator)) return true;
  return std::any_of(problem.more_validators.begin(), problem.more_validators.end(), missing);
}

// 1 when main ran (first, for the checker) on this test, else 0.
std::size_t main_ran(const Problem& problem, const TestOutcome& to) {
  for (const auto& r : to.runs)
    if (r.program == problem.main_program) return r.ran() ? 1 : 0;
  return 0;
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
        outcomes[p].output_case_errors[c] = pipeline.run_output_case(problems[p].output_cases[c]);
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
        std::string bytes;
        read_whole_file(input, &bytes);
        to.input_size = bytes.size();
        to.input = bytes.substr(0, 256);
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
        for (std::size_t i = 0; i < to.runs.size(); ++i) {
          if (to.runs[i].skip == Skip::NotSelected || (main_first && to.runs[i].program == problem.main_program))
            continue;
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
  if (settings.settle_time_limit)
    for (auto& o : outcomes) settle_package_time_limit(o);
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
