#include "matrix/judge.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "problem/text.h"
#include "running/temp_dir.h"
#include "running/walls.h"

namespace crosscheck {
namespace fs = std::filesystem;

bool checker_needs_main(const Problem& problem) {
  bool judge = !problem.checker.empty() || (problem.default_output_validator && !problem.from_package);
  return judge && !problem.main_program.empty() &&
         std::find(problem.programs.begin(), problem.programs.end(), problem.main_program) !=
             problem.programs.end();
}

namespace {

// The first non-blank line a checker wrote, escaped for the terminal.
std::string first_said_line(const std::string& text) {
  return escape_controls(first_nonblank_line(text));
}

// The share of a test's points an output validator gave in the feedback
// folder: score_multiplier.txt, else score.txt, one number from 0 to 1.
// What is wrong with the file, or "" (also when there is none).
std::string read_score_share(const std::string& feedback, std::optional<double>* share) {
  for (const char* name : {"score_multiplier.txt", "score.txt"}) {
    auto read = read_regular_file(feedback + "/" + name, 256);
    if (read && !*read) continue;
    const std::string text = read ? **read : std::string();
    std::string_view number = trim(text);
    double value = -1;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (!read || ec != std::errc() || end != number.data() + number.size() || !(value >= 0 && value <= 1))
      return std::string(name) + " must hold one number from 0 to 1, not '" + escape_controls(shorten(text, 40)) + "'";
    *share = value;
    return "";
  }
  return "";
}

// A checker that failed: the comment names how it ended.
CheckVerdict failed_check(std::string comment) {
  CheckVerdict v;
  v.failed = true;
  v.comment = std::move(comment);
  return v;
}

// Answers are judged by agreement with main's: nothing runs.
class AgreementJudge final : public Judge {
 public:
  bool checks_answers() const override { return false; }
  bool checks(const Resolved&, const MainAnswer*) const override { return false; }
  CheckVerdict check(const JudgeCall&) const override { return {}; }
  std::string who() const override { return "agreement with main"; }
};

}  // namespace

RunRequest checker_request(const JudgeCall& call) {
  const Resolved& r = call.resolved;
  RunRequest request = r.request(r.checker, true);
  const Command& checker = r.commands.at(call.problem.checker[0]);
  request.args = checker.args;
  request.visible = tool_folders(checker);
  fit_to_language(checker, &request);
  request.cwd = call.dir;
  // A package's guarantees for its output validator, where it gives them.
  if (r.validation_time > 0) request.time_limit = r.validation_time;
  if (r.validation_memory > 0) request.memory_limit = r.validation_memory;
  if (r.validation_output > 0) request.output_limit = mib_to_bytes(r.validation_output);
  return request;
}

CheckVerdict feedback_verdict(RunResult run, const std::string& feedback) {
  CheckVerdict v;
  v.run = std::move(run);
  if (auto message = read_regular_file(feedback + "/judgemessage.txt", 1 << 16); message && *message) {
    v.comment = first_said_line(**message);
    v.judge_message = std::move(**message);
  }
  std::string score_problem = read_score_share(feedback, &v.score_share);
  if (v.comment.empty()) v.comment = first_said_line(v.run.err);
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

namespace {

// A manifest's checker: CHECKER [ARGS] INPUT OUTPUT [ANSWER]; exit 0
// accepts, 1 and 2 reject (wrong answer, presentation error), anything else
// is a failure of the checker. Its comment is on standard error, else
// standard output.
class ExitCodeChecker final : public Judge {
 public:
  bool checks_answers() const override { return true; }
  bool checks(const Resolved& resolved, const MainAnswer*) const override {
    return !resolved.checker.empty();
  }
  std::string who() const override { return "the checker"; }

  CheckVerdict check(const JudgeCall& call) const override {
    std::string answer_path = call.dir + ".answer";
    if (Status written = write_whole_file(answer_path, call.answer); !written)
      return failed_check(written.diagnostic().message);
    RunRequest request = checker_request(call);
    request.args.insert(request.args.end(), call.problem.checker.begin() + 1, call.problem.checker.end());
    request.args.push_back(call.input_path);
    request.args.push_back(answer_path);
    // Main's own answer is the answer it is checked against.
    if (call.main || checker_needs_main(call.problem))
      request.args.push_back(call.main ? call.main->path : answer_path);
    CheckVerdict v;
    v.run = call.resolved.runner->run(request);
    remove_tree(answer_path);
    v.comment = first_said_line(v.run.err);
    if (v.comment.empty()) v.comment = first_said_line(v.run.out);
    v.accepted = v.run.ok();
    v.failed = !(v.run.end == End::Exited && v.run.code <= 2);
    if (v.failed && v.comment.empty())
      v.comment = v.run.end == End::NotStarted ? v.run.error : describe_end(v.run);
    return v;
  }
};

// A package's output validator: INPUT ANSWER FEEDBACK_DIR/ ARGS with the
// output on standard input; 42 accepts, 43 rejects, anything else is a
// failure of the validator; judgemessage.txt in the feedback folder is its
// comment and score_multiplier.txt its share of the test's points.
class FeedbackValidator final : public Judge {
 public:
  bool checks_answers() const override { return true; }
  bool checks(const Resolved& resolved, const MainAnswer*) const override {
    return !resolved.checker.empty();
  }
  std::string who() const override { return "the output validator"; }

  CheckVerdict check(const JudgeCall& call) const override {
    std::string answer_path = call.dir + ".answer";
    if (Status written = write_whole_file(answer_path, call.answer); !written)
      return failed_check(written.diagnostic().message);
    // Main's own answer is the answer it is checked against; without main
    // (or an answer file), the answer given is an empty file.
    bool own = !call.main && checker_needs_main(call.problem);
    bool empty = !call.main && !own;
    std::string expected = call.main ? call.main->path : own ? answer_path : call.dir + ".empty";
    if (empty) {
      if (Status written = write_whole_file(expected, ""); !written) {
        remove_tree(answer_path);
        return failed_check(written.diagnostic().message);
      }
    }
    CheckVerdict v = run_in_feedback_folder(call, answer_path, expected);
    remove_tree(answer_path);
    if (empty) remove_tree(expected);
    return v;
  }

 private:
  static CheckVerdict run_in_feedback_folder(const JudgeCall& call, const std::string& output_path,
                                             const std::string& answer_path) {
    // Inside the checker's working folder: the only one it may write.
    std::string feedback = call.dir + "/feedback";
    std::error_code ec;
    fs::create_directory(feedback, ec);
    if (ec) return failed_check("cannot make a feedback folder: " + ec.message());
    RunRequest request = checker_request(call);
    request.args.push_back(call.input_path);
    request.args.push_back(answer_path);
    request.args.push_back(feedback + "/");
    // A package test's own output_validator_args stand in for the package's.
    if (call.own_args) request.args.insert(request.args.end(), call.own_args->begin(), call.own_args->end());
    else request.args.insert(request.args.end(), call.problem.checker.begin() + 1, call.problem.checker.end());
    request.stdin_path = output_path;
    CheckVerdict v = feedback_verdict(call.resolved.runner->run(request), feedback);
    remove_tree(feedback);
    return v;
  }
};

// The built-in default output validator against the test's answer file.
class DefaultValidatorJudge final : public Judge {
 public:
  bool checks_answers() const override { return true; }
  bool checks(const Resolved& resolved, const MainAnswer* main) const override {
    return main != nullptr || resolved.default_validator_judges_main;
  }
  std::string who() const override { return "the default output validator"; }

  CheckVerdict check(const JudgeCall& call) const override {
    DefaultValidatorOptions options = *call.resolved.default_validator;
    if (call.own_args) {
      auto own = parse_default_validator_args(*call.own_args);
      if (!own) return failed_check("the test's output_validator_args: " + own.diagnostic().message);
      options = *own;
    }
    // Main's own run (a manifest's `checker default`) is judged against itself.
    std::string answer = call.main ? "" : call.answer;
    if (call.main) {
      auto read = read_file_up_to(call.main->path, kTestDataCap);
      if (!read) return failed_check("the answer is too large to compare: " + read.diagnostic().message);
      if (!*read) return failed_check("cannot read the answer " + call.main->path);
      answer = std::move(**read);
    }
    DefaultValidatorVerdict d = default_output_validate(answer, call.answer, options);
    CheckVerdict v;
    v.accepted = d.accepted;
    v.comment = escape_controls(d.message);
    v.judge_message = d.message;  // what it would write in judgemessage.txt
    v.run.end = End::Exited;
    return v;
  }
};

}  // namespace

const Judge& judge_of(const Problem& problem) {
  static const AgreementJudge agreement;
  static const ExitCodeChecker exit_code_checker;
  static const FeedbackValidator feedback_validator;
  static const DefaultValidatorJudge default_validator;
  if (problem.default_output_validator) return default_validator;
  if (problem.checker.empty()) return agreement;
  if (problem.checker_convention == ExitConvention::Package) return feedback_validator;
  return exit_code_checker;
}

}  // namespace crosscheck
