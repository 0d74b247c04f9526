// The job pool hands a job's exception to the one who waits, after every
// other job has run: nothing is swallowed, nothing is left half done.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "running/job_pool.h"

namespace crosscheck {
namespace {

TEST(JobPool, WaitThrowsTheFirstFailureAfterEveryJobRan) {
  std::atomic<int> ran{0};
  JobPool pool(2);
  for (int i = 0; i < 20; ++i)
    pool.submit([&ran, i] {
      ++ran;
      if (i == 7) throw std::runtime_error("job 7 failed");
    });
  try {
    pool.wait();
    FAIL() << "wait() returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "job 7 failed");
  }
  EXPECT_EQ(ran, 20);
  // Once thrown, the failure is gone: the pool serves on.
  pool.submit([&ran] { ++ran; });
  pool.wait();
  EXPECT_EQ(ran, 21);
}

}  // namespace
}  // namespace crosscheck
