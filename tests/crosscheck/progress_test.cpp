// The progress line of a long run: drawn in place on a terminal (a
// pseudo-terminal made by `script`) and erased at the end; absent when
// standard error is a pipe.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

}  // namespace
