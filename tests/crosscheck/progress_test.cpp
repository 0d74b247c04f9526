// The progress line of a long run: drawn in place on a terminal (a
// pseudo-terminal made by `script`) and erased at the end; absent when
// standard error is a pipe.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "reporting/progress.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = FIXTURE_DIR;

// The slow fixture: a sleeper stopped at a 0.5 s limit, long enough to draw.
std::vector<std::string> slow_run() {
  return {"--problems", kFixtures, "--bin", kFixtures + "/bin", "-j", "1", "run", "slow"};
}

TEST(CrosscheckProgress, DrawnOnATerminalAndErasedAtTheEnd) {
  support::TempDir dir;
  std::string command = support::bin_path("crosscheck");
  for (const auto& a : slow_run()) command += " '" + a + "'";
  // Standard output goes to a file; standard error stays on the terminal.
  std::string shell = "script -qec \"" + command + " > " + dir.file("table") + "\" /dev/null > " +
                      dir.file("terminal");
  ASSERT_EQ(std::system(shell.c_str()), 0);
  std::string terminal = dir.read("terminal");
  EXPECT_NE(terminal.find("\r\x1b[K[1/3 cells, "), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("] slow"), std::string::npos) << terminal;
  EXPECT_TRUE(terminal.ends_with("\r\x1b[K")) << terminal;  // erased before exit
  EXPECT_EQ(dir.read("table").find('\r'), std::string::npos);
}

TEST(CrosscheckProgress, NeverInAPipe) {
  auto r = support::run("crosscheck", slow_run());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("cells"), std::string::npos) << r.err;
}

// The line names its phase and its problem, and once no cell has ended for a
// second, the runs it waits for, by program.
TEST(CrosscheckProgress, NamesThePhaseAndTheRunsItWaitsFor) {
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  {
    crosscheck::Progress progress(true, null);
    progress.phase("area", "building 9 sources");
    EXPECT_TRUE(progress.line().starts_with("[building 9 sources, ")) << progress.line();
    EXPECT_TRUE(progress.line().ends_with("s] area")) << progress.line();
    progress.add_total(5);
    progress.run_started("area", "area_slow", 32);
    progress.run_started("area", "area_slow", 31);
    progress.run_started("area", "area_fast", 31);
    progress.run_ended("area", "area_fast", 31);
    progress.done("area", 1);
    EXPECT_TRUE(progress.line().starts_with("[1/5 cells, ")) << progress.line();
    EXPECT_TRUE(progress.line().ends_with("s] area")) << progress.line();  // a cell just ended
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_TRUE(progress.line().ends_with("s] area: waiting for area_slow on #31, #32")) << progress.line();
  }
  close(null);
}

}  // namespace
