#include "matrix/strategy.h"

#include <filesystem>

#include "problem/text.h"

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
    // same cap as standard output.
    switch (read_regular_file(request.cwd + "/map.out", request.output_limit, &run.answer)) {
      case FileRead::Ok: break;
      case FileRead::TooLarge:
        run.answer.clear();
        if (run.result.end != End::NotStarted && run.result.end != End::Interrupted)
          run.result.end = End::OutputLimit;
        break;
      case FileRead::Missing: run.answer_missing = true; break;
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

}  // namespace

const RunStrategy& strategy_of(RunMode mode) {
  static const StdinStrategy stdin_strategy;
  static const MapStrategy map_strategy;
  if (mode == RunMode::Map) return map_strategy;
  return stdin_strategy;
}

}  // namespace crosscheck
