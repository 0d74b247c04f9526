// The per-test pipeline's seams, through a runner of the test's own: each
// strategy puts the test where its programs read it and collects what they
// answer; each judge turns a checker's exit (and feedback folder) into a
// verdict. No process starts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "matrix/pipeline.h"

namespace crosscheck {
namespace {

namespace fs = std::filesystem;

// Answers every request with what `act` makes of it; `act` may write files
// in the request's folder, as a program would.
class ScriptedRunner final : public ProcessRunner {
 public:
  explicit ScriptedRunner(std::function<RunResult(const RunRequest&)> act) : act_(std::move(act)) {}
  // The request is saved before act runs, so a test can look at it afterwards. Only the latest is
  // kept: when a checker runs after the program, last holds the checker's request.
  RunResult run(const RunRequest& request) override {
    last = request;
    return act_(request);
  }
  RunRequest last;

 private:
  std::function<RunResult(const RunRequest&)> act_;
};

// A normal exit with the given code and output. Fields not set here keep the defaults of
// RunResult.
RunResult exited(int code, std::string out = "", std::string err = "") {
  RunResult r;
  r.end = End::Exited;
  r.code = code;
  r.out = std::move(out);
  r.err = std::move(err);
  return r;
}

void write_file(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
  // file is complete when the function returns. Binary mode keeps the bytes as given.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string input_file(const TempRoot& root, const std::string& bytes) {
  // Some tests call this twice on one root, for the answer and for the input, under the same file
  // name. They rely on make_folder giving a different folder each time, or the second file would
  // overwrite the first.
  std::string path = *root.make_folder("test") + "/test.in";
  write_file(path, bytes);
  return path;
}

// A problem of one program, `solve`, with the given kind and checker.
struct OneProgram {
  Problem problem;
  Resolved resolved;

  // The problem's program names and the resolved paths run in parallel, so index 0 means solve in
  // both, and commands is keyed by the name. Only the address of the runner is stored, so it must
  // outlive this object; the tests declare it first. The /bin paths are mere labels, since the
  // runner answers without starting anything.
  explicit OneProgram(RunMode mode, ScriptedRunner& runner) {
    problem.name = "p";
    problem.mode = mode;
    problem.programs = {"solve"};
    resolved.programs = {"/bin/solve"};
    resolved.commands["solve"] = Command{};
    resolved.commands["solve"].path = "/bin/solve";
    resolved.runner = &runner;
  }

  // The checker has to be set on both sides: its words and convention in the problem, its path and
  // command in resolved, keyed by the same word "check".
  void with_checker(ExitConvention convention) {
    problem.checker = {"check"};
    problem.checker_convention = convention;
    resolved.checker = "/bin/check";
    resolved.commands["check"] = Command{};
    resolved.commands["check"].path = "/bin/check";
  }
};

TEST(RunStrategy, StandardInputGivesTheTestAndTakesTheOutput) {
  TempRoot root = std::move(*TempRoot::make());
  ScriptedRunner runner([](const RunRequest&) { return exited(0, "42\n"); });
  OneProgram p(RunMode::Stdin, runner);
  std::string input = input_file(root, "1 2\n");
  // The 0 is the program's index. No main answer is passed, as this problem has no checker to read
  // one.
  ProgramRun run = TestPipeline(p.problem, p.resolved, root).run_program(0, input);
  EXPECT_EQ(runner.last.stdin_path, input);
  EXPECT_EQ(run.answer, "42\n");
  EXPECT_EQ(strategy_of(p.problem).name(), std::string("stdin"));
  EXPECT_EQ(strategy_of(p.problem).cell_note(run), "");
  EXPECT_EQ(answer_parts_text(strategy_of(p.problem), "/"), "");
}

TEST(RunStrategy, TheMapProblemReadsMapInAndAnswersInMapOut) {
  struct Case {
    const char* what;
    const char* map_out;  // nullptr: none written
    std::string answer, note, missing;
    End end;
  } cases[] = {
      {"answered", "Yes\n", "Yes\n", "Yes/2", "", End::Exited},
      {"no map.out", nullptr, "", "none/2", "wrote no map.out", End::Exited},
  };
  for (const Case& c : cases) {
    TempRoot root = std::move(*TempRoot::make());
    std::string seen_input;
    // The input is read inside the runner because map.in must be in place at the moment the
    // program would start. getline drops the newline, so "3 1\n" is seen as "3 1".
    ScriptedRunner runner([&](const RunRequest& r) {
      std::ifstream in(r.cwd + "/map.in");
      std::getline(in, seen_input);
      if (c.map_out) write_file(r.cwd + "/map.out", c.map_out);
      return exited(0, "", "check 1\ncheck 2\n");
    });
    OneProgram p(RunMode::Map, runner);
    ProgramRun run = TestPipeline(p.problem, p.resolved, root).run_program(0, input_file(root, "3 1\n"));
    const RunStrategy& map = strategy_of(p.problem);
    EXPECT_EQ(runner.last.stdin_path, "") << c.what;
    EXPECT_EQ(seen_input, "3 1") << c.what;
    // A missing map.out does not change how the run ended: it is still Exited, and the fault is
    // told by missing_answer alone.
    EXPECT_EQ(run.result.end, c.end) << c.what;
    EXPECT_EQ(run.answer, c.answer) << c.what;
    EXPECT_EQ(run.progress, (std::vector<std::string>{"check 1", "check 2"})) << c.what;
    // The note joins the answer and the number of progress lines: "Yes\n" with two lines on
    // standard error gives "Yes/2", and without map.out it is "none/2".
    EXPECT_EQ(map.cell_note(run), c.note) << c.what;
    EXPECT_EQ(map.missing_answer(run), c.missing) << c.what;
  }
  EXPECT_EQ(answer_parts_text(strategy_of(RunMode::Map), " / "), "map.out / progress lines");
}

TEST(RunStrategy, AMapOutOverTheOutputLimitIsOL) {
  TempRoot root = std::move(*TempRoot::make());
  ScriptedRunner runner([](const RunRequest& r) {
    // One byte over the limit carried by the request itself. The program exits with 0, so the
    // OutputLimit verdict can come only from the size of the file, and the oversized answer is
    // dropped rather than cut.
    write_file(r.cwd + "/map.out", std::string(r.output_limit + 1, 'x'));
    return exited(0);
  });
  OneProgram p(RunMode::Map, runner);
  ProgramRun run = TestPipeline(p.problem, p.resolved, root).run_program(0, input_file(root, "1\n"));
  EXPECT_EQ(run.result.end, End::OutputLimit);
  EXPECT_EQ(run.answer, "");
}

// What each checker convention makes of a checker's exit, with what it said.
TEST(Judge, EachConventionTurnsTheCheckersExitIntoAVerdict) {
  // In our convention 0 accepts, 1 rejects and 3 is a failure of the checker; in the package one
  // 42 accepts, 43 rejects and 1 is a failure. A failed check is never an accepted one.
  struct Case {
    ExitConvention convention;
    int code;
    const char* judge_message;  // written to the feedback folder; nullptr: none
    bool accepted, failed;
    std::string comment;
  } cases[] = {
      {ExitConvention::Ours, 0, nullptr, true, false, "said on stderr"},
      {ExitConvention::Ours, 1, nullptr, false, false, "said on stderr"},
      {ExitConvention::Ours, 3, nullptr, false, true, "said on stderr"},
      {ExitConvention::Package, 42, "fine\n", true, false, "fine"},
      {ExitConvention::Package, 43, "wrong at 3\n", false, false, "wrong at 3"},
      {ExitConvention::Package, 1, nullptr, false, true, "exit 1, not 42 or 43: said on stderr"},
  };
  for (const Case& c : cases) {
    TempRoot root = std::move(*TempRoot::make());
    ScriptedRunner runner([&](const RunRequest& r) {
      // One runner plays both the program and its checker, told apart by path.
      if (r.program == "/bin/solve") return exited(0, "7\n");
      // For a package checker the third argument is the feedback folder. The file name is appended
      // directly, so the argument must end with a slash.
      if (c.judge_message) write_file(r.args[2] + "judgemessage.txt", c.judge_message);
      // Standard error is filled in every case, so the comments "fine" and "wrong at 3" show that
      // the judge's message is preferred to it when there is one.
      return exited(c.code, "", "said on stderr\n");
    });
    OneProgram p(RunMode::Stdin, runner);
    p.with_checker(c.convention);
    std::string answer = input_file(root, "7\n");
    MainAnswer main{answer, "", ""};
    ProgramRun run = TestPipeline(p.problem, p.resolved, root).run_program(0, input_file(root, "x\n"), &main);
    ASSERT_TRUE(run.check.has_value()) << c.code;
    EXPECT_EQ(run.check->accepted, c.accepted) << c.code;
    EXPECT_EQ(run.check->failed, c.failed) << c.code;
    EXPECT_EQ(run.check->comment, c.comment) << c.code;
    EXPECT_TRUE(judge_of(p.problem).checks_answers());
  }
}

TEST(Judge, APackageValidatorsScoreShareIsKeptAndAMalformedOneFails) {
  // Both validators exit with 42. A share of 0.65 is kept, while 1.5 turns the accepting exit into
  // a failed check.
  for (auto [text, failed] : {std::pair{"0.65\n", false}, std::pair{"1.5\n", true}}) {
    TempRoot root = std::move(*TempRoot::make());
    ScriptedRunner runner([&](const RunRequest& r) {
      if (r.program == "/bin/solve") return exited(0, "7\n");
      write_file(r.args[2] + "score_multiplier.txt", text);
      return exited(42);
    });
    OneProgram p(RunMode::Stdin, runner);
    p.with_checker(ExitConvention::Package);
    MainAnswer main{input_file(root, "7\n"), "", ""};
    ProgramRun run = TestPipeline(p.problem, p.resolved, root).run_program(0, input_file(root, "x\n"), &main);
    ASSERT_TRUE(run.check.has_value());
    EXPECT_EQ(run.check->failed, failed) << text;
    if (!failed) {
      // If no share was kept, -1 stands in for it, so the comparison fails instead of reading an
      // empty optional.
      EXPECT_DOUBLE_EQ(run.check->score_share.value_or(-1), 0.65);
    }
  }
}

TEST(Judge, TheDefaultValidatorComparesWithTheAnswerFileAndAgreementRunsNothing) {
  TempRoot root = std::move(*TempRoot::make());
  ScriptedRunner runner([](const RunRequest&) { return exited(0, "1.0000001\n"); });
  OneProgram p(RunMode::Stdin, runner);
  p.problem.default_output_validator = true;
  p.resolved.default_validator = DefaultValidatorOptions{};
  // The answers 1.0000001 and 1 differ by about 1e-7, which is within 1e-6, so they count as equal
  // although their texts differ.
  p.resolved.default_validator->absolute_tolerance = 1e-6;
  MainAnswer main{input_file(root, "1\n"), "", ""};
  TestPipeline pipeline(p.problem, p.resolved, root);
  ProgramRun judged = pipeline.run_program(0, input_file(root, "x\n"), &main);
  ASSERT_TRUE(judged.check.has_value());
  EXPECT_TRUE(judged.check->accepted);
  EXPECT_EQ(judge_of(p.problem).who(), "the default output validator");

  OneProgram agreeing(RunMode::Stdin, runner);
  // With neither a checker nor the default validator, the judge checks no answers, and the run
  // below carries no check at all, not an accepting one.
  EXPECT_FALSE(judge_of(agreeing.problem).checks_answers());
  ProgramRun unjudged = TestPipeline(agreeing.problem, agreeing.resolved, root).run_program(0, input_file(root, "x\n"));
  EXPECT_FALSE(unjudged.check.has_value());
}

// Main runs first where the checker reads its answer; its failure is the
// reason no answer is judged.
TEST(TestPipeline, MainsAnswerIsTheReferenceWhenTheCheckerReadsIt) {
  TempRoot root = std::move(*TempRoot::make());
  // Captured by reference, so setting it to 1 later makes the same runner answer as a failing main
  // program.
  int main_code = 0;
  ScriptedRunner runner([&](const RunRequest& r) {
    if (r.program == "/bin/main") return exited(main_code, "5\n");
    return exited(0);
  });
  OneProgram p(RunMode::Stdin, runner);
  p.with_checker(ExitConvention::Ours);
  // Replaces solve, so main is the only program in the list; main_program names it as the source
  // of the reference answer.
  p.problem.programs = {"main"};
  p.problem.main_program = "main";
  p.resolved.programs = {"/bin/main"};
  p.resolved.commands["main"] = Command{};
  p.resolved.commands["main"].path = "/bin/main";
  TestPipeline pipeline(p.problem, p.resolved, root);
  std::string input = input_file(root, "x\n");

  ProgramRun main_run;
  // reference runs main, fills main_run with that run and returns the answer as a file for the
  // checker to read. The file stays until discard, so it is read back before that call.
  std::optional<MainAnswer> answer = pipeline.reference(nullptr, input, main_run);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(main_run.answer, "5\n");
  std::ifstream kept(answer->path);
  std::string line;
  std::getline(kept, line);
  EXPECT_EQ(line, "5");
  pipeline.discard(*answer);
  EXPECT_FALSE(fs::exists(answer->path));

  main_code = 1;
  ProgramRun failed_main;
  answer = pipeline.reference(nullptr, input, failed_main);
  // A failed main still yields a value: the path is empty and missing holds the reason, so callers
  // must look at the path and not just at whether there is a value.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->path, "");
  EXPECT_EQ(answer->missing, "main program 'main' ended with exit 1");
  EXPECT_EQ(main_answer_fault(p.problem, failed_main, MainUse::Export),
            "main program 'main' ended abnormally (exit 1)");
}

}  // namespace
}  // namespace crosscheck
