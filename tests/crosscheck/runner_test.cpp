// The matrix through a runner of the test's own: no process starts, and
// what the runner answers is what the matrix records, for the generator of
// a test and for every program.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "matrix/execute.h"

namespace crosscheck {
namespace {

const std::string kFixtures = FIXTURE_DIR;

// Answers by the program's file name, as no real run of it would: the
// copying programs of the fixture would echo their input instead.
class FakeRunner final : public ProcessRunner {
 public:
  RunResult run(const RunRequest& request) override {
    std::string name = std::filesystem::path(request.program).filename().string();
    RunResult r;
    r.end = End::Exited;
    r.seconds = 0.25;
    r.max_rss_kb = 1234;
    if (name == "numbers.sh") r.out = "made by the fake\n";
    else if (name == "cat.sh") r.out = "one\n";
    else r.out = "two\n";
    std::lock_guard lock(mutex_);
    started_.push_back(name);
    return r;
  }

  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> started_;
};

TEST(ProcessRunner, TheMatrixRunsEveryProgramThroughTheGivenRunner) {
  FakeRunner fake;
  Settings settings;
  settings.bin_dir = kFixtures + "/bin";
  settings.jobs = 2;
  settings.runner = &fake;
  std::vector<Problem> problems = {load_problem(kFixtures, "echo")};
  TempRoot root = std::move(*TempRoot::make());
  std::vector<ProblemOutcome> outcomes = run_matrix(problems, settings, root);

  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].errors().empty());
  const auto& tests = outcomes[0].tests;
  ASSERT_EQ(tests.size(), 3u);
  EXPECT_EQ(tests[2].input, "made by the fake\n");  // the generator's test
  for (const auto& test : tests) {
    ASSERT_EQ(test.runs.size(), 2u);
    EXPECT_EQ(test.runs[0].answer, "one\n");
    EXPECT_EQ(test.runs[1].answer, "two\n");
    EXPECT_EQ(test.runs[1].result.max_rss_kb, 1234);
  }
  std::vector<std::string> started = fake.started();
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"cat.sh", "cat.sh", "cat.sh", "cat2.sh", "cat2.sh",
                                               "cat2.sh", "numbers.sh"}));
}

}  // namespace
}  // namespace crosscheck
