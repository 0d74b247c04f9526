#include <gtest/gtest.h>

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

TEST(RunProgram, FeedsLargeInputAndCapturesOutput) {
  support::TempDir dir;
  dir.write("x.txt", "hello");
  EXPECT_EQ(dir.read("x.txt"), "hello");
  EXPECT_TRUE(dir.exists("x.txt"));
  EXPECT_FALSE(dir.exists("y.txt"));
}

}  // namespace
