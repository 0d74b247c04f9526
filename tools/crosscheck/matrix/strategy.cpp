#include "matrix/strategy.h"

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "problem/text.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace fs = std::filesystem;

std::string RunStrategy::describe(const ProgramRun& run) const {
  return "\"" + show_bytes(run.answer, 60) + "\"";
}

std::string answer_parts_text(const RunStrategy& strategy, const std::string& separator) {
  std::string text;
  for (const auto& part : strategy.answer_parts()) text += (text.empty() ? "" : separator) + part;
  return text;
}

namespace {

// The last lines of one direction of a conversation, quoted and escaped:
// `"? 3" "! 6"`, `... "<" ">"` when earlier lines are left out, `nothing`.
std::string conversation_lines(const std::string& tail) {
  bool cut = tail.size() > kConversationKept;  // its first line is a part of one
  std::vector<std::string> said = lines(std::string_view(tail).substr(cut ? 1 : 0));
  if (cut && !said.empty()) said.erase(said.begin());
  if (said.empty()) return cut ? "..." : "nothing";
  std::size_t from = said.size() > kConversationLines ? said.size() - kConversationLines : 0;
  std::string text = cut || from > 0 ? "..." : "";
  for (std::size_t i = from; i < said.size(); ++i)
    text += (text.empty() ? "\"" : " \"") + show_bytes(said[i], kConversationLineShown) + "\"";
  return text;
}

// The test on standard input, the answer on standard output.
class StdinStrategy final : public RunStrategy {
 public:
  const char* name() const override { return "stdin"; }

  void run(ProcessRunner& runner, RunRequest request, const std::string& input,
           ProgramRun& run) const override {
    request.stdin_path = input;
    run.result = runner.run(request);
    run.answer = run.result.out;
  }
};

// The map problem: the test as map.in in the run's folder, the answer in
// map.out, and the progress lines the program writes on standard error.
class MapStrategy final : public RunStrategy {
 public:
  const char* name() const override { return "map"; }

  void run(ProcessRunner& runner, RunRequest request, const std::string& input,
           ProgramRun& run) const override {
    std::error_code ec;
    fs::copy_file(input, request.cwd + "/map.in", ec);
    if (ec) {
      run.result.error = "cannot copy the test to map.in";
      return;
    }
    run.result = runner.run(request);
    // map.out is the program's: only a regular file counts, read up to the
    // same cap as standard output; a run stopped at a write cap is not read.
    auto map_out = run.result.end == End::OutputLimit
                       ? Result<std::optional<std::string>>(std::optional<std::string>(std::string()))
                       : read_regular_file(request.cwd + "/map.out", request.output_limit);
    if (!map_out) {
      run.answer.clear();
      if (run.result.end != End::NotStarted && run.result.end != End::Interrupted)
        run.result.end = End::OutputLimit;
    } else if (!*map_out) {
      run.answer.clear();
      run.answer_missing = true;
    } else {
      run.answer = std::move(**map_out);
    }
    run.progress = lines(run.result.err);
  }

  std::vector<std::string> answer_parts() const override { return {"map.out", "progress lines"}; }

  std::string cell_note(const ProgramRun& run) const override {
    std::string word = run.answer_missing ? "none" : shorten(trim(run.answer), 4);
    return word + "/" + std::to_string(run.progress.size());
  }

  std::string describe(const ProgramRun& run) const override {
    std::string text = run.answer_missing ? "no map.out" : RunStrategy::describe(run);
    text += " after " + std::to_string(run.progress.size()) + " progress line" +
            (run.progress.size() == 1 ? "" : "s");
    if (!run.progress.empty()) text += " (last: " + show_bytes(run.progress.back(), 40) + ")";
    return text;
  }

  std::string missing_answer(const ProgramRun& run) const override {
    return run.answer_missing ? "wrote no map.out" : "";
  }
};

// The interactive problem: the program and the interactor (the checker)
// run together, each one's standard output the other's standard input. Each
// is measured apart; the interactor gets at least the tool limits and its
// time never counts for the program. The verdict when both have ended:
// - the program's own abnormal end (TL, ML, OL, a crash, a non-zero exit)
//   is its verdict, unless the interactor ended first with a rejection or a
//   failure of its own, which stands;
// - a program the group stopped after the interactor ended (it waited on),
//   or killed by SIGPIPE writing to the ended interactor, is judged by the
//   interactor's exit, as one that ended normally;
// - two that wait on each other for ever end at the group's wall clock: WALL.
// The multi-pass problem (interactive or not) runs the program again while
// the checker accepts and writes nextpass.in in the feedback folder, which
// persists between passes; the last pass's run and verdict are the run's.
class PassesStrategy final : public RunStrategy {
 public:
  PassesStrategy(bool interactive, bool multi_pass) : interactive_(interactive), multi_pass_(multi_pass) {}

  const char* name() const override {
    return interactive_ ? (multi_pass_ ? "interactive multi-pass" : "interactive") : "multi-pass";
  }

  void run(ProcessRunner&, RunRequest, const std::string&, ProgramRun& run) const override {
    run.result.error = "this run needs its checker";
  }

  bool judges_in_run() const override { return true; }

  void run_judged(ProcessRunner& runner, RunRequest request, const JudgeCall& call,
                  ProgramRun& run) const override {
    // Without main (or an answer file) the checker is given an empty answer
    // file. It stays beside the run's folder for the runs after this one:
    // the same file again is a mount the launcher keeps, where a new one
    // each run would cost an unmount each run.
    std::string answer = call.main && !call.main->path.empty() ? call.main->path : call.dir + ".empty";
    bool own_empty = answer != (call.main ? call.main->path : "");
    std::error_code seen;
    bool empty_there = fs::is_regular_file(fs::symlink_status(answer, seen)) && fs::file_size(answer, seen) == 0;
    if (own_empty && !empty_there && !write_whole_file(answer, "")) {
      run.result.error = "cannot write " + answer;
      return;
    }
    // The feedback folder lies beside the run's folder, where the program is
    // shown nothing: only the checker sees it (feedback_request_for). An
    // interactor's lies in its judge folder, with its input and answer.
    std::string judge = call.dir + ".judge";
    std::string feedback = interactive_ ? judge + "/feedback" : call.dir + ".feedback";
    std::error_code ec;
    fs::create_directories(feedback, ec);
    if (ec) run.result.error = "cannot make a feedback folder: " + ec.message();
    else all_passes(runner, request, call, answer, feedback, run);
    remove_tree(feedback);
    remove_tree(judge);
    remove_tree(call.dir + "/judge");
    remove_tree(call.dir + ".pass");
  }

  std::vector<std::string> answer_parts() const override {
    return {interactive_ ? "the interactor's word" : "the output validator's word"};
  }

  std::string pass_note(const ProgramRun& run) const override {
    if (!multi_pass_) return "";
    return run.answer.substr(0, run.answer.find(' ')) + "p";
  }

  std::string conversation(const ProgramRun& run) const override {
    if (!interactive_ || !run.ran() || run.result.end == End::NotStarted) return "";
    if (run.result.ok() && run.check && run.check->accepted) return "";
    return "last sent: " + conversation_lines(run.sent) + "; last received: " + conversation_lines(run.received);
  }

  std::string describe(const ProgramRun& run) const override {
    std::string what = interactive_ ? "talked with the interactor" : "judged pass by pass";
    if (multi_pass_) what += " (" + run.answer.substr(0, run.answer.find(':')) + ")";
    return run.check ? what : "no word of the " + std::string(interactive_ ? "interactor" : "output validator");
  }

 private:
  bool interactive_;
  bool multi_pass_;

  void all_passes(ProcessRunner& runner, const RunRequest& request, const JudgeCall& call,
                  const std::string& answer, const std::string& feedback, ProgramRun& run) const {
    int most = std::max(1, call.problem.validation_passes);
    std::string input = call.input_path;
    std::string next = feedback + "/nextpass.in";
    std::string pass_input = call.dir + ".pass";
    int pass = 1;
    for (;; ++pass) {
      run.check.reset();
      if (interactive_) interact(runner, request, input, call, answer, feedback, run);
      else batch_pass(runner, request, input, call, answer, feedback, run);
      std::error_code seen;
      bool written = fs::exists(fs::symlink_status(next, seen));
      if (!run.check) break;  // the program's own end is the verdict
      CheckVerdict& check = *run.check;
      bool exit42 = check.run.end == End::Exited && check.run.code == 42;
      if (written && !exit42 && !check.failed) {
        check.failed = true;
        check.accepted = false;
        check.comment = "wrote nextpass.in and ended with " + describe_end(check.run) + ", not exit 42";
      }
      if (!written || !check.accepted) break;
      if (pass == most) {
        check.failed = true;
        check.accepted = false;
        check.comment = "asked for pass " + std::to_string(pass + 1) + ", more than validation_passes (" +
                        std::to_string(most) + ")";
        break;
      }
      // The next pass's input, out of the feedback folder before it starts.
      std::error_code ec;
      fs::remove(pass_input, ec);
      fs::rename(next, pass_input, ec);
      if (ec) {
        check.failed = true;
        check.accepted = false;
        check.comment = "cannot take nextpass.in: " + ec.message();
        break;
      }
      input = pass_input;
    }
    if (!run.check) return;
    if (multi_pass_ && !run.check->comment.empty())
      run.check->comment = "pass " + std::to_string(pass) + ": " + run.check->comment;
    // Nothing of the conversation is kept: the checker's word is the answer,
    // so that runs it judged alike are grouped together.
    run.answer = interactor_word(*run.check);
    if (multi_pass_) run.answer = std::to_string(pass) + (pass == 1 ? " pass: " : " passes: ") + run.answer;
  }

  static void batch_pass(ProcessRunner& runner, RunRequest request, const std::string& input,
                         const JudgeCall& call, const std::string& answer, const std::string& feedback,
                         ProgramRun& run) {
    request.stdin_path = input;
    run.result = runner.run(request);
    if (!run.result.ok()) return;
    std::string output = call.dir + ".output";
    if (!write_whole_file(output, run.result.out)) {
      CheckVerdict failed;
      failed.failed = true;
      failed.comment = "cannot write " + output;
      run.check = failed;
      return;
    }
    // The program has ended: the validator alone runs, in the feedback folder
    // as its working folder, the one folder it may write.
    RunRequest validator = checker_request_for(call, call.input_path, answer, feedback, request);
    validator.cwd = feedback;
    validator.stdin_path = output;
    run.check = feedback_verdict(runner.run(validator), feedback);
    remove_tree(output);
  }

  // One conversation; in a later pass the interactor's input_file is the
  // nextpass.in the last pass left (the program has no input file of its own).
  static void interact(ProcessRunner& runner, RunRequest request, const std::string& input, const JudgeCall& call,
                       const std::string& answer, const std::string& feedback, ProgramRun& run) {
    GroupRequest group;
    request.stdin_path.clear();
    group.members.push_back(request);
    // The interactor sees its judge folder (copies of the test's input and
    // answer, and the feedback folder) at `shown`, an empty folder of the
    // run's folder, in a mount of its own; the program shares the interactor's
    // root but sees only the empty folder there: neither the input nor the
    // answer, and what it writes there is nobody's feedback. Copies, never
    // links: the interactor may write in its folder, not in the test's files.
    std::string judge = fs::path(feedback).parent_path().string();
    std::string shown = call.dir + "/judge";
    remove_tree(shown);  // what the program wrote there in an earlier pass
    std::error_code ec;
    fs::create_directory(shown, ec);
    for (const auto& [from, name] : {std::pair{input, "input"}, std::pair{answer, "answer"}}) {
      fs::copy_file(from, judge + "/" + name, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        run.result.error = std::string("cannot give the interactor its ") + name + ": " + ec.message();
        return;
      }
    }
    RunRequest interactor =
        checker_request_for(call, shown + "/input", shown + "/answer", shown + "/feedback", request);
    interactor.own_folder = judge;
    interactor.own_folder_at = shown;
    group.members.push_back(interactor);
    group.pipes = {{0, 1}, {1, 0}};
    group.judge = 1;
    group.keep_tail = kConversationKept + 1;  // one byte more tells a cut start
    GroupResult result = runner.run_group(group);
    run.result = result.runs.at(0);
    run.sent = result.tails.size() == 2 ? result.tails[0] : "";
    run.received = result.tails.size() == 2 ? result.tails[1] : "";
    decide(result, feedback_verdict(result.runs.at(1), feedback), run);
  }

  static RunRequest checker_request_for(const JudgeCall& call, const std::string& input, const std::string& answer,
                                        const std::string& feedback, const RunRequest& program) {
    RunRequest request = checker_request(call);
    request.args.push_back(input);
    request.args.push_back(answer);
    request.args.push_back(feedback + "/");
    if (call.own_args) request.args.insert(request.args.end(), call.own_args->begin(), call.own_args->end());
    else request.args.insert(request.args.end(), call.problem.checker.begin() + 1, call.problem.checker.end());
    // At least the tool limits, and never less than the program it judges.
    request.time_limit = std::max(request.time_limit, program.time_limit);
    request.memory_limit = std::max(request.memory_limit, program.memory_limit);
    request.stdin_path.clear();
    return request;
  }

  static std::string interactor_word(const CheckVerdict& check) {
    std::string word = check.failed ? "failed" : check.accepted ? "accepted" : "rejected";
    return check.comment.empty() ? word : word + ": " + check.comment;
  }

  // How a program ends when its partner has gone: SIGPIPE on a write, or
  // an exit of its own on reading the end.
  static bool partner_gone_end(const RunResult& program) {
    return (program.end == End::Signaled && program.code == SIGPIPE) ||
           (program.end == End::Exited && program.code != 0);
  }

  static void decide(const GroupResult& group, CheckVerdict check, ProgramRun& run) {
    const RunResult& program = run.result;
    if (program.end == End::NotStarted || program.end == End::Interrupted) return;
    // Ends within a moment of each other are one moment: then the program's
    // end is put down to the interactor's when it is how a program ends
    // without its partner.
    bool program_first = ended_before(group, 0, 1);
    bool interactor_first = ended_before(group, 1, 0) || (!program_first && partner_gone_end(program));
    bool waited_on = group.ends.at(0).stop == GroupStop::AfterJudge ||
                     (program.end == End::Signaled && program.code == SIGPIPE && !program_first);
    bool interactor_says_no = !check.accepted;
    if (waited_on || (interactor_first && interactor_says_no && !program.ok())) {
      // The interactor's exit is the verdict: the program's end is a normal one.
      run.result.end = End::Exited;
      run.result.code = 0;
      run.check = std::move(check);
      return;
    }
    if (program.ok()) run.check = std::move(check);
  }
};

}  // namespace

const RunStrategy& strategy_of(const Problem& problem) {
  static const PassesStrategy interactive_strategy(true, false);
  static const PassesStrategy interactive_passes(true, true);
  static const PassesStrategy batch_passes(false, true);
  if (problem.interactive) return problem.validation_passes ? interactive_passes : interactive_strategy;
  if (problem.validation_passes) return batch_passes;
  return strategy_of(problem.mode);
}

const RunStrategy& strategy_of(RunMode mode) {
  static const StdinStrategy stdin_strategy;
  static const MapStrategy map_strategy;
  if (mode == RunMode::Map) return map_strategy;
  return stdin_strategy;
}

}  // namespace crosscheck
