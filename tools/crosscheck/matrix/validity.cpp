/*
 * Runs validator programs on a test's input and turns the way each one ends into a Validity.
 * run_validators calls run_validator for one program after another and hands back the last result
 * it got. The functions after it start nothing: they set that Validity against the test's invalid
 * mark to word errors and labels, or word it alone for export and JSON.
 */
#include "matrix/validity.h"

#include "problem/text.h"

namespace crosscheck {

Validity run_validator(ProcessRunner& runner, const Command& validator,
                       const std::string& input_path, double time_limit, const TempRoot& root, ExitConvention convention,
                       const std::vector<std::string>& extra_args) {
  Validity v;
  RunRequest request;
  request.program = validator.path;
  request.args = validator.args;
  request.args.insert(request.args.end(), extra_args.begin(), extra_args.end());
  request.visible = tool_folders(validator);
  request.stdin_path = input_path;
  Result<std::string> folder = root.make_folder("validate");
  request.time_limit = time_limit;
  request.memory_limit = kToolMemoryLimit;
  // Without a folder the validator is not started, and the verdict is Failed, so the input itself
  // is not blamed.
  if (!folder) {
    v.verdict = Validity::Verdict::Failed;
    v.message = "cannot make a working directory";
    return v;
  }
  request.cwd = *folder;
  RunResult r = runner.run(request);
  // The folder goes before the exit is sorted out, so none of the three returns below has to clean
  // up.
  remove_tree(request.cwd);
  std::string said = show_bytes(first_nonblank_line(r.err), 200);
  // Under the package convention each normal exit is a verdict on the input: 42 is Valid, while 0
  // or 1 is Invalid. Only a run that did not exit normally goes on to the Failed case at the end.
  if (convention == ExitConvention::Package && r.end == End::Exited) {
    v.verdict = r.code == 42 ? Validity::Verdict::Valid : Validity::Verdict::Invalid;
    // The exit code stands in for the message only when the validator said nothing and the code is
    // neither 42 nor 43: a silent exit 1 gives "exit 1", a silent 43 an empty message.
    v.message = said.empty() && r.code != 42 && r.code != 43 ? "exit " + std::to_string(r.code) : said;
    return v;
  }
  // Other codes, 42 among them, fall through to Failed here, so a validator run under the wrong
  // convention does not pass for one that accepts.
  if (r.end == End::Exited && (r.code == 0 || r.code == 1)) {
    v.verdict = r.code == 0 ? Validity::Verdict::Valid : Validity::Verdict::Invalid;
    v.message = said;
    return v;
  }
  v.verdict = Validity::Verdict::Failed;
  v.message = r.end == End::NotStarted ? r.error : describe_end(r);
  if (!said.empty()) v.message += ": " + said;
  return v;
}

namespace {

// A package test's input_validator_args for the validator `name`
// (input_validators/NAME): the list for all, or its own by its file name,
// with or without ending; none for a validator the mapping leaves out.
std::vector<std::string> input_validator_args(const TestCase* test, const std::string& name) {
  if (!test) return {};
  if (!test->config.input_args_by_name) return test->config.input_validator_args;
  // With no slash, find gives npos and adding 1 wraps to 0, so the whole name is kept.
  // "input_validators/check.py" gives the file "check.py" and the stem "check"; a name without a
  // dot is its own stem.
  std::string file = name.substr(name.find('/') + 1);
  std::string stem = file.substr(0, file.rfind('.'));
  for (const auto& [validator, args] : test->config.input_validator_args_by_name)
    if (validator == file || validator == stem) return args;
  return {};
}

}  // namespace

Validity run_validators(ProcessRunner& runner, const Problem& problem,
                        const std::map<std::string, Command>& commands,
                        const std::string& input_path, double time_limit, const TempRoot& root,
                        const TestCase* test) {
  std::vector<std::string> all = {problem.validator};
  all.insert(all.end(), problem.more_validators.begin(), problem.more_validators.end());
  Validity v;
  for (const auto& name : all) {
    // Each name must have an entry in commands, since at() throws for a missing one.
    v = run_validator(runner, commands.at(name), input_path, time_limit, root,
                      problem.validator_convention, input_validator_args(test, name));
    // Left empty for a single validator; validity_error then falls back on problem.validator.
    if (all.size() > 1) v.validator = name;
    // Later validators do not run once one rejects or fails, so v keeps that one's name and
    // message.
    if (v.verdict != Validity::Verdict::Valid) break;
  }
  return v;
}

std::string validity_error(const Problem& problem, const TestCase& test, const Validity& v) {
  // After a Valid verdict v.validator holds just the last name run, though all of them agreed,
  // hence "every validator" when there are several.
  const std::string who = v.verdict == Validity::Verdict::Valid && !problem.more_validators.empty()
                              ? "every validator"
                              : "validator '" + (v.validator.empty() ? problem.validator : v.validator) + "'";
  switch (v.verdict) {
    case Validity::Verdict::Unchecked: return "";
    case Validity::Verdict::Failed: return who + " failed (" + v.message + ")";
    case Validity::Verdict::Valid:
      return test.invalid ? who + " accepts this test, which is marked 'invalid'" : "";
    case Validity::Verdict::Invalid:
      return test.invalid ? "" : who + " rejects this test, which is not marked 'invalid': " +
                                     v.message;
  }
  return "";
}

std::string validity_label(const TestCase& test, const Validity& v) {
  switch (v.verdict) {
    case Validity::Verdict::Unchecked: return test.invalid ? "invalid" : "-";
    case Validity::Verdict::Failed: return "FAIL";
    case Validity::Verdict::Valid: return test.invalid ? "valid!" : "valid";
    case Validity::Verdict::Invalid: return test.invalid ? "invalid" : "invalid!";
  }
  return "-";
}

std::string left_out_reason(const Validity& v) {
  // Only a rejection's message explains the mark; a Failed message tells how the validator broke
  // down.
  if (v.verdict == Validity::Verdict::Invalid && !v.message.empty())
    return "marked invalid: " + v.message;
  return "marked invalid";
}

bool shows_validity(const Problem& problem) {
  if (!problem.validator.empty()) return true;
  for (const auto& t : problem.tests)
    if (t.invalid) return true;
  return false;
}

// These words ignore the test's mark, unlike those of validity_label.
const char* verdict_name(Validity::Verdict verdict) {
  switch (verdict) {
    case Validity::Verdict::Unchecked: return "unchecked";
    case Validity::Verdict::Valid: return "valid";
    case Validity::Verdict::Invalid: return "invalid";
    case Validity::Verdict::Failed: return "failed";
  }
  return "unchecked";
}

}  // namespace crosscheck
