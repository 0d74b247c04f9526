#include "matrix/execute.h"
#include "matrix/package_time_limit.h"

#include <charconv>
#include <unistd.h>

#include <filesystem>

#include "problem/test_file.h"
#include "problem/text.h"
#include "running/job_pool.h"

namespace crosscheck {
namespace fs = std::filesystem;

namespace {

// The first non-blank line a program wrote, escaped for the terminal.
std::string first_line(const std::string& text) {
  return escape_controls(first_nonblank_line(text));
}

std::string where(const Problem& problem, const TestCase& test) {
  return test_place(problem, test) + ": ";
}

}  // namespace

Result<std::string> make_input(const Problem& problem, const TestCase& test,
                               const Resolved& resolved, const TempRoot& root) {
  auto failed = [](std::string why) {
    return Result<std::string>(Diagnostic{"", 0, std::move(why)});
  };
  // A folder of its own: problems named by path may share a name.
  const std::string folder = root.make_dir("input");
  const std::string made =
      folder.empty() ? "" : folder + "/" + problem.name + "-" + std::to_string(test.line) + ".in";
  switch (test.kind) {
    case SourceKind::Inline:
      if (Status written = write_whole_file(made, test.bytes); !written)
        return failed(written.diagnostic().message);
      return made;
    case SourceKind::File: {
      // Checked again here: the file system may have changed since loading.
      std::error_code ec;
      Result<std::string> checked = check_test_file(problem.dir, test.path);
      if (!checked) return failed(escape_controls(checked.diagnostic().message));
      const std::string& path = *checked;
      if (fs::file_size(path, ec) == 0)
        return failed("test file " + path + " is empty (write an empty test as a 'bytes' line)");
      return path;
    }
    case SourceKind::Generator: {
      const Command& generator = resolved.commands.at(test.argv[0]);
      if (generator.path.empty())
        return failed(generator.compile_error ? "generator '" + test.argv[0] +
                                                    "' does not compile (line " +
                                                    std::to_string(generator.line) + ")"
                                              : generator.error);
      std::string dir = root.make_dir("gen");
      RunRequest request = resolved.request(generator.path, true);
      request.args = generator.args;
      request.args.insert(request.args.end(), test.argv.begin() + 1, test.argv.end());
      request.cwd = dir;
      RunResult r = resolved.runner->run(request);
      remove_tree(dir);
      if (!r.ok()) {
        std::string how = r.end == End::NotStarted ? r.error : describe_end(r);
        std::string said = first_line(r.err);
        return failed("generator '" + test.argv[0] + "' failed (" + how + ")" +
                      (said.empty() ? "" : ": " + said));
      }
      if (r.out.empty()) return failed("generator '" + test.argv[0] + "' wrote no test");
      if (Status written = write_whole_file(made, r.out); !written)
        return failed(written.diagnostic().message);
      return made;
    }
  }
  return failed("unknown kind of test");
}

namespace {

// True when a file in the run's folder reached the file size limit: a
// process of the run was stopped there (or ignored SIGXFSZ), even when the
// program itself then ended well.
bool file_at_size_limit(const std::string& dir, std::size_t output_limit) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec) && it->file_size(size_ec) > output_limit && !size_ec) return true;
  }
  return false;
}

// The share of a test's points an output validator gave in the feedback
// folder: score_multiplier.txt, else score.txt, one number from 0 to 1.
// What is wrong with the file, or "" (also when there is none).
std::string read_score_share(const std::string& feedback, std::optional<double>* share) {
  for (const char* name : {"score_multiplier.txt", "score.txt"}) {
    std::string text;
    FileRead r = read_regular_file(feedback + "/" + name, 256, &text);
    if (r == FileRead::Missing) continue;
    std::string_view number = trim(text);
    double value = -1;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (r != FileRead::Ok || ec != std::errc() || end != number.data() + number.size() || !(value >= 0 && value <= 1))
      return std::string(name) + " must hold one number from 0 to 1, not '" + escape_controls(shorten(text, 40)) + "'";
    *share = value;
    return "";
  }
  return "";
}

// A checker of the package convention: INPUT ANSWER FEEDBACK_DIR/ ARGS with
// the output on standard input; 42 accepts, 43 rejects, anything else is a
// failure of the checker; judgemessage.txt in the feedback folder is its comment.
CheckVerdict run_package_checker(const Resolved& resolved, const Problem& problem,
                                 const std::string& input_path, const std::string& output_path,
                                 const std::string& answer_path, const std::string& dir) {
  CheckVerdict v;
  // Inside the checker's working folder: the only one it may write.
  std::string feedback = dir + "/feedback";
  std::error_code ec;
  fs::create_directory(feedback, ec);
  if (ec) {
    v.failed = true;
    v.comment = "cannot make a feedback folder: " + ec.message();
    return v;
  }
  RunRequest request = resolved.request(resolved.checker, true);
  request.args = resolved.commands.at(problem.checker[0]).args;
  request.args.push_back(input_path);
  request.args.push_back(answer_path);
  request.args.push_back(feedback + "/");
  request.args.insert(request.args.end(), problem.checker.begin() + 1, problem.checker.end());
  request.stdin_path = output_path;
  request.cwd = dir;
  v.run = resolved.runner->run(request);
  std::string message;
  if (read_regular_file(feedback + "/judgemessage.txt", 1 << 16, &message) == FileRead::Ok)
    v.comment = first_line(message);
  std::string score_problem = read_score_share(feedback, &v.score_share);
  remove_tree(feedback);
  if (v.comment.empty()) v.comment = first_line(v.run.err);
  v.accepted = v.run.end == End::Exited && v.run.code == 42;
  v.failed = !(v.run.end == End::Exited && (v.run.code == 42 || v.run.code == 43));
  if (v.accepted && !score_problem.empty()) {
    v.failed = true;
    v.comment = score_problem;
    return v;
  }
  if (v.failed) {
    std::string how = v.run.end == End::NotStarted ? v.run.error
                      : v.run.end == End::Exited  ? "exit " + std::to_string(v.run.code) + ", not 42 or 43"
                                                  : describe_end(v.run);
    v.comment = v.comment.empty() ? how : how + ": " + v.comment;
  }
  return v;
}

// The built-in default output validator against the answer file.
CheckVerdict run_default_validator(const DefaultValidatorOptions& options,
                                   const std::string& output, const std::string& answer_path) {
  CheckVerdict v;
  std::string answer;
  if (!read_whole_file(answer_path, &answer)) {
    v.failed = true;
    v.comment = "cannot read the answer " + answer_path;
    return v;
  }
  DefaultValidatorVerdict d = default_output_validate(answer, output, options);
  v.accepted = d.accepted;
  v.comment = escape_controls(d.message);
  v.run.end = End::Exited;
  return v;
}

CheckVerdict run_checker(const Resolved& resolved, const Problem& problem,
                         const std::string& input_path, const std::string& answer,
                         const std::string& dir, const MainAnswer* main) {
  CheckVerdict v;
  if (resolved.default_validator)
    return run_default_validator(*resolved.default_validator, answer, main->path);
  std::string answer_path = dir + ".answer";
  if (Status written = write_whole_file(answer_path, answer); !written) {
    v.comment = written.diagnostic().message;
    v.failed = true;
    return v;
  }
  if (problem.checker_convention == ExitConvention::Package) {
    // Main's own answer is the answer it is checked against; without main
    // (or an answer file), the answer given is an empty file.
    bool own = !main && checker_needs_main(problem);
    bool empty = !main && !own;
    std::string expected = main ? main->path : own ? answer_path : dir + ".empty";
    Status written = empty ? write_whole_file(expected, "") : Status(Done{});
    if (!written) {
      v.comment = written.diagnostic().message;
      v.failed = true;
      remove_tree(answer_path);
      return v;
    }
    v = run_package_checker(resolved, problem, input_path, answer_path, expected, dir);
    remove_tree(answer_path);
    if (empty) remove_tree(expected);
    return v;
  }
  RunRequest request = resolved.request(resolved.checker, true);
  request.args = resolved.commands.at(problem.checker[0]).args;
  request.args.insert(request.args.end(), problem.checker.begin() + 1, problem.checker.end());
  request.args.push_back(input_path);
  request.args.push_back(answer_path);
  // Main's own answer is the answer it is checked against.
  if (main || checker_needs_main(problem)) request.args.push_back(main ? main->path : answer_path);
  request.cwd = dir;
  v.run = resolved.runner->run(request);
  remove_tree(answer_path);
  // The usual convention: the comment on standard error, else standard output.
  v.comment = first_line(v.run.err);
  if (v.comment.empty()) v.comment = first_line(v.run.out);
  // Exit 0 accepts; 1 and 2 reject (wrong answer, presentation error); any
  // other end means the checker itself failed.
  v.accepted = v.run.ok();
  v.failed = !(v.run.end == End::Exited && v.run.code <= 2);
  if (v.failed && v.comment.empty()) v.comment = v.run.end == End::NotStarted ? v.run.error : describe_end(v.run);
  return v;
}

std::string absolute_below(const Problem& problem, const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(problem.dir) / path, ec);
  return (ec ? fs::path(problem.dir) / path : p).lexically_normal().string();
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
                                 settings.compile_limit, settings.prefer_prebuilt, r.runner},
                                &r.errors);
  for (const auto& name : problem.programs) r.programs.push_back(r.commands.at(name).path);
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

MainAnswer package_answer(const Problem& problem, const TestCase& test) {
  if (test.answer_path.empty()) return {"", "the test has no answer file"};
  return {absolute_below(problem, test.answer_path), ""};
}

std::string run_output_case(const Problem& problem, const Resolved& resolved,
                            const OutputCase& c, const TempRoot& root) {
  std::string output;
  if (!read_whole_file(absolute_below(problem, c.output), &output))
    return "cannot read " + c.output;
  MainAnswer answer{absolute_below(problem, c.answer), ""};
  std::string dir = root.make_dir("outcase");
  if (dir.empty()) return "cannot make a working directory";
  if (!resolved.default_validator && resolved.checker.empty()) return "the output validator is unavailable";
  CheckVerdict v = run_checker(resolved, problem, absolute_below(problem, c.input), output, dir, &answer);
  remove_tree(dir);
  std::string who = resolved.default_validator ? "the default output validator" : "the output validator";
  if (v.failed) return who + " failed on " + c.output + ": " + v.comment;
  if (v.accepted == c.must_accept) return "";
  return who + (c.must_accept ? " rejects " : " accepts ") + c.output + ", which " +
         (c.must_accept ? "is a valid output" : "is an invalid output") +
         (v.comment.empty() ? "" : ": " + v.comment);
}

ProgramRun run_program(const Problem& problem, const Resolved& resolved, std::size_t index,
                       const std::string& input_path, const TempRoot& root,
                       const MainAnswer* main, bool judge) {
  ProgramRun run;
  run.program = problem.programs[index];
  const Command& command = resolved.commands.at(run.program);
  if (resolved.programs[index].empty()) {
    run.skip = command.compile_error ? Skip::CompileError : Skip::Unavailable;
    return run;
  }
  std::string dir = root.take_run_dir();
  RunRequest request = resolved.request(resolved.programs[index]);
  request.args = command.args;
  request.cwd = dir;
  if (dir.empty()) {
    run.result.error = "cannot make a working directory";
    return run;
  }
  if (problem.mode == RunMode::Map) {
    std::error_code ec;
    fs::copy_file(input_path, dir + "/map.in", ec);
    if (ec) {
      run.result.error = "cannot copy the test to map.in";
      root.give_back_run_dir(dir);
      return run;
    }
  } else {
    request.stdin_path = input_path;
  }
  run.result = resolved.runner->run(request);
  if (problem.mode == RunMode::Map) {
    // map.out is the program's: only a regular file counts, read up to the
    // same cap as standard output.
    switch (read_regular_file(dir + "/map.out", request.output_limit, &run.answer)) {
      case FileRead::Ok: break;
      case FileRead::TooLarge:
        run.answer.clear();
        if (run.result.end != End::NotStarted && run.result.end != End::Interrupted)
          run.result.end = End::OutputLimit;
        break;
      case FileRead::Missing: run.answer_missing = true; break;
    }
    run.progress = lines(run.result.err);
  } else {
    run.answer = run.result.out;
  }
  bool judged_end = run.result.end != End::NotStarted && run.result.end != End::Interrupted;
  if (judged_end && !is_empty_directory(dir) && file_at_size_limit(dir, request.output_limit))
    run.result.end = End::OutputLimit;
  // Only an answer from a normal end is judged; any other end is the verdict.
  // Without main's answer (main failed, or does not run the test) there is
  // nothing to judge against.
  bool main_answered = !main || !main->path.empty();
  bool judged = !resolved.checker.empty() || (resolved.default_validator && main);
  if (judge && judged && run.result.ok() && main_answered)
    run.check = run_checker(resolved, problem, input_path, run.answer, dir, main);
  root.give_back_run_dir(dir);
  return run;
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
  JobPool pool(settings.jobs);
  for (std::size_t p = 0; p < problems.size(); ++p) {
    if (!problems[p].usable) continue;
    outcomes[p].output_case_errors.resize(problems[p].output_cases.size());
    for (std::size_t c = 0; c < problems[p].output_cases.size(); ++c)
      pool.submit([&, p, c] {
        outcomes[p].output_case_errors[c] =
            run_output_case(problems[p], outcomes[p].resolved, problems[p].output_cases[c], root);
      });
    for (std::size_t t = 0; t < outcomes[p].tests.size(); ++t) {
      pool.submit([&, p, t] {
        const Problem& problem = problems[p];
        ProblemOutcome& po = outcomes[p];
        TestOutcome& to = po.tests[t];
        if (settings.progress) settings.progress->running(problem.name);
        Result<std::string> made = make_input(problem, *to.test, po.resolved, root);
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
        if (!po.resolved.validator.empty())
          to.validity = run_validators(*po.resolved.runner, problem, po.resolved.commands, input,
                                       po.resolved.time_limit, root);
        // A checker that reads main's answer waits for main's run; a
        // package's checker reads the test's answer file instead. On a test
        // marked invalid nothing is judged, so nothing waits.
        bool judge = !to.test->invalid;
        std::optional<MainAnswer> main;
        if (judge && problem.from_package) {
          main = package_answer(problem, *to.test);
        } else if (judge && checker_needs_main(problem)) {
          main = run_main_first(problem, po.resolved, to, input, root);
          if (settings.progress) settings.progress->done(problem.name, main_ran(problem, to));
        }
        for (std::size_t i = 0; i < to.runs.size(); ++i) {
          if (to.runs[i].skip == Skip::NotSelected || (main && to.runs[i].program == problem.main_program))
            continue;
          pool.submit([&, i, input, main, judge] {
            to.runs[i] = run_program(problem, po.resolved, i, input, root, main ? &*main : nullptr, judge);
            if (settings.progress) settings.progress->done(problem.name, 1);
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
