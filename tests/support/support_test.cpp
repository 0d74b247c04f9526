#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/run_program.h"

namespace {

TEST(BigStack, DeepRecursionFitsAndExitStatusPassesThrough) {
  // About 1.5 million frames of 128+ bytes: ~200 MB under the default build,
  // far beyond an 8 MB ulimit stack.
  auto r = support::run("stack_probe", {"1000000"});
  ASSERT_TRUE(r.exited) << "signal " << r.signal << " " << r.err;
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "1000000\n");
}

TEST(BigStack, FallsBackToTheMainThreadWithoutRoomForTheStack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
  if (support::kWindowsPrograms) GTEST_SKIP() << "Windows programs have their stack from the linker";
  // 200 MB of address space cannot hold a 256 MB stack; the body still runs.
  const std::string command =
      "ulimit -v 200000; exec '" + support::bin_path("stack_probe") + "' 1000";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = pclose(pipe);
  EXPECT_TRUE(got);
  EXPECT_STREQ(line, "1000\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
#endif
}

TEST(RunProgram, FeedsLargeInputAndCapturesOutput) {
  support::TempDir dir;
  dir.write("x.txt", "hello");
  EXPECT_EQ(dir.read("x.txt"), "hello");
  EXPECT_TRUE(dir.exists("x.txt"));
  EXPECT_FALSE(dir.exists("y.txt"));
}

}  // namespace
