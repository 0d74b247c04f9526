// Groups of processes run as one run (running/process_group.h), through the
// resident launcher (a copy of crosscheck_launch lies beside this test) and
// started directly (unwalled): two programs talking through pipes, each one
// measured apart, one that crashes or passes its limit ending the other, the
// judge's grace, readers that wait for each other stopped at the wall
// bound, nothing left running, and many short groups on two workers. Then
// the launcher's protocol for a group, record by record.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../kit.h"
#include "running/cgroup.h"
#include "running/launcher_client.h"
#include "running/process_group.h"
#include "running/process_runner.h"

namespace crosscheck {
namespace {

const std::string kHelper = GROUP_HELPER;

RunRequest helper(std::vector<std::string> args, bool walled) {
  RunRequest r;
  r.program = kHelper;
  r.args = std::move(args);
  r.time_limit = 5;
  r.walled = walled;
  return r;
}

// Whether a process with `marker` in its command line is still there, after
// a moment for the last killed ones to be reaped.
bool still_there(const std::string& marker) {
  for (int i = 0; i < 50 && kit::process_with(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return kit::process_with(marker);
}

// A submission and its interactor: each one's output is the other's input.
const std::vector<GroupPipe> kBothWays = {{0, 1}, {1, 0}};

class Group : public ::testing::TestWithParam<bool> {
 protected:
  bool walled() const { return GetParam(); }
  RunRequest member(std::vector<std::string> args) const { return helper(std::move(args), walled()); }
};

INSTANTIATE_TEST_SUITE_P(ThroughLauncherAndDirect, Group, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Launcher" : "Direct"; });

TEST_P(Group, TwoProgramsTalkThroughPipes) {
  GroupRequest g;
  g.members = {member({"ask", "300"}), member({"double"})};
  g.pipes = kBothWays;
  GroupResult r = system_runner().run_group(g);
  ASSERT_EQ(r.runs.size(), 2u);
  for (const RunResult& run : r.runs) EXPECT_TRUE(run.ok()) << describe_end(run) << run.error << run.err;
  // The asker ends first; the other then reads the end of its input.
  EXPECT_EQ(r.order.size(), 2u);
  EXPECT_FALSE(ended_before(r, 1, 0)) << r.ends[0].at << " " << r.ends[1].at;
  EXPECT_EQ(r.ends[0].stop, GroupStop::None);
  EXPECT_EQ(r.ends[1].stop, GroupStop::None);
  EXPECT_EQ(r.runs[0].out, "");  // it all went through the pipe
}

TEST_P(Group, EachMembersCpuTimeAndMemoryAreItsOwn) {
  // The burner's output feeds a reader that only waits; a third member
  // touches 64 MiB.
  GroupRequest g;
  g.members = {member({"burn", "0.3"}), member({"wait"}), member({"alloc", "64"})};
  g.pipes = {{0, 1}};
  GroupResult r = system_runner().run_group(g);
  ASSERT_EQ(r.runs.size(), 3u);
  for (const RunResult& run : r.runs) ASSERT_TRUE(run.ok()) << describe_end(run) << run.error;
  EXPECT_GE(r.runs[0].seconds, 0.28);
  EXPECT_LT(r.runs[1].seconds, 0.05) << "the waiting member was charged CPU time";
  EXPECT_GE(r.runs[2].max_rss_kb, 64 * 1024);
  // Started directly, a program is charged up to its exec the memory of the
  // process that started it (this test's): only the launcher's small ones
  // show their own.
  if (walled()) {
    EXPECT_LT(r.runs[0].max_rss_kb, 32 * 1024);
    EXPECT_LT(r.runs[1].max_rss_kb, 32 * 1024);
  }
  EXPECT_EQ(r.runs[2].out, "");
}

TEST_P(Group, AnAbnormalEndStopsTheOthers) {
  // Over its memory limit a member ends as ML where a cgroup limits memory
  // (elsewhere it fails to allocate, as it will; started directly it has no
  // such limit).
  bool memory_cgroup = machine_cgroups().with(&CgroupTree::memory) != nullptr;
  struct Case {
    std::vector<std::string> first;
    double time_limit;
    std::size_t output_limit;
    double memory_limit;
    End end;
  };
  std::vector<Case> cases = {{{"crash", "0.1"}, 5, 1 << 20, 256, End::Signaled},
                             {{"burn", "30"}, 0.3, 1 << 20, 256, End::TimeLimit},
                             {{"burn", "0.05"}, 5, 3, 256, End::OutputLimit}};
  if (walled() && memory_cgroup) cases.push_back({{"alloc", "200"}, 5, 1 << 20, 64, End::MemoryLimit});
  for (const Case& c : cases) {
    GroupRequest g;
    g.members = {member(c.first), member({"sleep", "30"})};
    g.members[0].time_limit = c.time_limit;
    g.members[0].output_limit = c.output_limit;
    g.members[0].memory_limit = c.memory_limit;
    GroupResult r = system_runner().run_group(g);
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_EQ(r.runs[0].end, c.end) << c.first[0] << ": " << describe_end(r.runs[0]);
    EXPECT_EQ(r.ends[0].stop, GroupStop::None);
    EXPECT_EQ(describe_end(r.runs[1]), "SIGKILL") << c.first[0];
    EXPECT_EQ(r.ends[1].stop, GroupStop::AfterAbnormal) << c.first[0];
    EXPECT_EQ(r.order, (std::vector<std::size_t>{0, 1})) << c.first[0];
    EXPECT_LT(r.wall_seconds, 10) << c.first[0];
  }
}

TEST_P(Group, TheOthersGetTheirGraceAfterTheJudgeExits) {
  // The judge (member 1) exits 43 at once. A member still sleeping is
  // stopped after the grace; one that reads the judge's output ends by
  // itself within it.
  struct Case {
    std::vector<std::string> other;
    GroupStop stop;
  };
  for (const Case& c : std::vector<Case>{{{"sleep", "30"}, GroupStop::AfterJudge},
                                         {{"wait"}, GroupStop::None}}) {
    GroupRequest g;
    g.members = {member(c.other), member({"exit", "43"})};
    g.pipes = {{1, 0}};
    g.judge = 1;
    g.grace = 0.3;
    GroupResult r = system_runner().run_group(g);
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_EQ(describe_end(r.runs[1]), "exit 43");
    EXPECT_FALSE(ended_before(r, 0, 1)) << c.other[0];
    EXPECT_EQ(r.ends[0].stop, c.stop) << c.other[0];
    if (c.stop == GroupStop::AfterJudge) {
      EXPECT_EQ(r.order, (std::vector<std::size_t>{1, 0}));
      EXPECT_TRUE(ended_before(r, 1, 0));
      EXPECT_EQ(describe_end(r.runs[0]), "SIGKILL");
      EXPECT_GE(r.ends[0].at - r.ends[1].at, 0.25);
      EXPECT_LT(r.wall_seconds, 10);
    } else {
      EXPECT_TRUE(r.runs[0].ok()) << describe_end(r.runs[0]);
    }
  }
}

TEST_P(Group, ReadersThatWaitForEachOtherStopAtTheWallBound) {
  // Neither ever writes: without the bound they would wait for ever.
  GroupRequest g;
  g.members = {member({"wait"}), member({"wait"})};
  g.pipes = kBothWays;
  g.wall_limit = 0.5;
  auto start = std::chrono::steady_clock::now();
  GroupResult r = system_runner().run_group(g);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.runs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(r.runs[i].end, End::WallLimit) << describe_end(r.runs[i]);
    EXPECT_EQ(r.ends[i].stop, GroupStop::AtWall);
  }
  EXPECT_GE(took, 0.45);
  EXPECT_LT(took, 10);
}

TEST_P(Group, ARequestThatCannotRunStartsNothing) {
  struct Case {
    std::vector<GroupPipe> pipes;
    int members;
    std::string cwd_of_second;
    std::string why;
  };
  for (const Case& c : std::vector<Case>{
           {{}, 0, "", "cannot run the group: a group of no program"},
           {{}, 9, "", "cannot run the group: a group of more than 8 programs"},
           {{{0, 2}}, 2, "", "cannot run the group: a pipe to a program that is not in the group"},
           {{{0, 1}, {0, 1}}, 2, "", "cannot run the group: two pipes on one standard stream"},
           {{{1, 1}}, 2, "", "cannot run the group: a pipe from a program to itself"},
           {{}, 2, "/", "cannot run the group: programs of one group in different folders"}}) {
    GroupRequest g;
    for (int i = 0; i < c.members; ++i) g.members.push_back(member({"exit", "0"}));
    if (!c.cwd_of_second.empty()) g.members[1].cwd = c.cwd_of_second;
    g.pipes = c.pipes;
    GroupResult r = system_runner().run_group(g);
    ASSERT_EQ(r.runs.size(), static_cast<std::size_t>(c.members));
    for (const RunResult& run : r.runs) {
      EXPECT_EQ(run.end, End::NotStarted);
      EXPECT_EQ(run.error, c.why);
    }
    EXPECT_TRUE(r.order.empty());
  }
}

TEST_P(Group, AMemberThatCannotStartStartsNoneOfThem) {
  GroupRequest g;
  g.members = {member({"sleep", "30"}), member({})};
  g.members[1].program = "/nonexistent/program";
  GroupResult r = system_runner().run_group(g);
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_EQ(r.runs[0].end, End::NotStarted);
  EXPECT_EQ(r.runs[0].error, "not started: another program of its group could not start");
  EXPECT_EQ(r.runs[1].end, End::NotStarted);
  EXPECT_EQ(r.runs[1].error, "cannot start /nonexistent/program: No such file or directory");
  EXPECT_LT(r.wall_seconds, 5);
}

TEST_P(Group, AFileOneMemberNamesStaysThereWhileTheOthersStart) {
  // Behind the walls every member starts in one root of shown paths: the
  // start of the second must not take away what the first reads later.
  support::TempDir tmp;
  std::string file = tmp.file("input.txt");
  support::write_file(file, "seen\n");
  GroupRequest g;
  g.members = {member({"show", file}), member({"exit", "0"})};
  GroupResult r = system_runner().run_group(g);
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_TRUE(r.runs[0].ok()) << describe_end(r.runs[0]) << r.runs[0].error;
  EXPECT_EQ(r.runs[0].out, "seen\n");
}

// Started directly, a descendant in a session of its own escapes the
// process group; only the launcher (its subreaper, its pid namespace) and
// the cgroups catch it.
TEST(GroupLauncher, NothingAMemberStartedOutlivesTheGroup) {
  std::string marker = "group-left-" + std::to_string(getpid());
  GroupRequest g;
  g.members = {helper({"leave", marker + "a"}, true), helper({"leave", marker + "b"}, true)};
  g.pipes = kBothWays;  // each reads until the other ends: both end together
  g.wall_limit = 1;
  GroupResult r = system_runner().run_group(g);
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_FALSE(still_there(marker)) << "a descendant of the group is still running";
}

TEST(GroupLauncher, ManyShortGroupsOnTwoWorkersLeaveNothingBehind) {
  constexpr int kGroups = 100;
  std::string marker = "group-many-" + std::to_string(getpid());
  std::vector<int> good(2, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&good, &marker, w] {
      for (int i = 0; i < kGroups; ++i) {
        GroupRequest g;
        g.members = {helper({"ask", "3", marker}, true), helper({"double", marker}, true)};
        g.pipes = kBothWays;
        g.judge = 0;
        GroupResult r = system_runner().run_group(g);
        if (r.runs.size() == 2 && r.runs[0].ok() && r.runs[1].ok()) ++good[w];
      }
      LauncherClient::discard();
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(good, (std::vector<int>{kGroups, kGroups}));
  EXPECT_FALSE(still_there(marker)) << "a member of a group is still running";
}

// ---- the protocol, record by record -----------------------------------

// A member request of the group; its streams are sent with it, and it is
// shown its program in its root.
bool send_member(LauncherClient& launcher, const std::vector<std::string>& args, int in, int out,
                 int err, std::uint32_t group_size) {
  LaunchRequest head;
  head.cgroups = 0;
  head.group_size = group_size;
  return launcher.send(kHelper, args, "", "", in, out, err, head, {kHelper});
}

TEST(GroupLauncherProtocol, StartsComeTogetherAndEachEndNamesItsMember) {
  LauncherClient* launcher = LauncherClient::for_this_thread();
  ASSERT_NE(launcher, nullptr) << "crosscheck_launch is not beside this test";
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  // Member 0 sleeps a little and exits 3; member 1 waits for the end of its
  // output, so ends after it.
  ASSERT_TRUE(send_member(*launcher, {"sleep", "0.05"}, null_fd, pipe_fds[1], null_fd, 2));
  ASSERT_TRUE(send_member(*launcher, {"wait"}, pipe_fds[0], null_fd, null_fd, 0));
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  close(null_fd);
  LaunchStarted started[2];
  for (auto& s : started) {
    auto read = launcher->read_started();
    ASSERT_TRUE(read.has_value());
    s = *read;
    EXPECT_EQ(s.error, 0);
    EXPECT_GT(s.pid, 0);
  }
  EXPECT_LE(started[0].start_ns, started[1].start_ns);
  LaunchEnded ended[2];
  for (auto& e : ended) {
    auto read = launcher->read_ended();
    ASSERT_TRUE(read.has_value());
    e = *read;
  }
  EXPECT_EQ(ended[0].member, 0);
  EXPECT_EQ(ended[1].member, 1);
  EXPECT_TRUE(WIFEXITED(ended[0].status) && WEXITSTATUS(ended[0].status) == 0);
  EXPECT_TRUE(WIFEXITED(ended[1].status) && WEXITSTATUS(ended[1].status) == 0);
  EXPECT_GE(ended[0].wall_ns, 40'000'000);
  // The launcher serves the next run as usual.
  RunResult after = run_process(helper({"exit", "7"}, true));
  EXPECT_EQ(describe_end(after), "exit 7") << after.error;
}

TEST(GroupLauncherProtocol, AStartThatFailsIsSaidForEveryMember) {
  LauncherClient* launcher = LauncherClient::for_this_thread();
  ASSERT_NE(launcher, nullptr);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(send_member(*launcher, {"sleep", "30"}, null_fd, null_fd, null_fd, 2));
  LaunchRequest head;
  head.cgroups = 0;
  ASSERT_TRUE(launcher->send("/nonexistent/program", {}, "", "", null_fd, null_fd, null_fd, head));
  close(null_fd);
  LaunchStarted started[2];
  for (auto& s : started) {
    auto read = launcher->read_started();
    ASSERT_TRUE(read.has_value());
    s = *read;
  }
  EXPECT_EQ(started[0].error, ECANCELED);
  EXPECT_EQ(started[1].error, ENOENT);
  RunResult after = run_process(helper({"exit", "7"}, true));
  EXPECT_EQ(describe_end(after), "exit 7") << after.error;
}

TEST(GroupLauncherProtocol, AGroupTooLargeEndsTheLauncher) {
  LauncherClient* launcher = LauncherClient::for_this_thread();
  ASSERT_NE(launcher, nullptr);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(send_member(*launcher, {"exit", "0"}, null_fd, null_fd, null_fd, kMaxGroupMembers + 1));
  close(null_fd);
  EXPECT_FALSE(launcher->read_started().has_value());
  LauncherClient::discard();
  // The next run starts a new launcher.
  RunResult after = run_process(helper({"exit", "7"}, true));
  EXPECT_EQ(describe_end(after), "exit 7") << after.error;
}

// ---- a runner of a test's own -------------------------------------------

TEST(GroupRunner, ARunnerThatRunsNoGroupsSaysSoForEveryMember) {
  class OnlySingleRuns final : public ProcessRunner {
   public:
    RunResult run(const RunRequest&) override { return {}; }
  } runner;
  GroupRequest g;
  g.members = {helper({"exit", "0"}, true), helper({"exit", "0"}, true)};
  GroupResult r = runner.run_group(g);
  ASSERT_EQ(r.runs.size(), 2u);
  for (const RunResult& run : r.runs) {
    EXPECT_EQ(run.end, End::NotStarted);
    EXPECT_EQ(run.error, "this runner runs no group of programs");
  }
}

}  // namespace
}  // namespace crosscheck
