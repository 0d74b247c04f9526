// The walls around every run: programs that reach for the network, $HOME,
// the problem's manifest, the shared test inputs, another run's answer or
// crosscheck's own processes get nowhere, and the other runs' answers stay
// as they were; and time verdicts that hold on a machine busy with other
// work. Problems are built in temporary folders; their programs are small
// shell (and Python) scripts.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "running/isolation_probe.h"
#include "kit.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using kit::Kit;
using kit::process_with;

json runs_of(const support::RunResult& r) {
  return json::parse(r.out)["problems"][0]["tests"][0]["runs"];
}

// A TCP port listening on 127.0.0.1, for a run to try.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
      port = ntohs(a.sin_port);
  }
  bool reached() const { return accept(fd, nullptr, nullptr) >= 0; }
  ~Listener() { close(fd); }
};

TEST(Walls, EveryWallStandsOnThisMachine) {
  // crosscheck says when a wall is missing; here none is.
  Kit kit("programs ./cat.sh\ninput 1\n", {{"cat.sh", "#!/bin/sh\nexec cat\n"}});
  auto r = kit.crosscheck({"--json", "run", "p"}, "1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("without walls"), std::string::npos) << r.err;
}

TEST(Walls, MissingWallsAreNamedWithTheirReason) {
  crosscheck::LaunchHello hello;
  hello.walls = crosscheck::kWallFilesystem | crosscheck::kWallProcesses;
  hello.why[0] = EPERM;  // network
  hello.why[2] = ENOSPC;  // tmp
  EXPECT_EQ(crosscheck::missing_walls(hello),
            "network (Operation not permitted), tmp (No space left on device)");
  auto walls = crosscheck::walls_of(hello);
  ASSERT_EQ(walls.size(), 4u);
  EXPECT_FALSE(walls[0].stands);
  EXPECT_EQ(walls[0].how, "missing: Operation not permitted");
  EXPECT_TRUE(walls[1].stands);
  EXPECT_NE(walls[1].how.find("read-only"), std::string::npos);
  hello.walls = crosscheck::kWallNetwork | crosscheck::kWallFilesystem | crosscheck::kWallTmp |
                crosscheck::kWallProcesses;
  EXPECT_EQ(crosscheck::missing_walls(hello), "");
}

TEST(Walls, HostileRunsChangeNothingOutsideTheirFolder) {
  Listener listener;
  ASSERT_GT(listener.port, 0);
  const std::string home_file = std::string(getenv("HOME") ? getenv("HOME") : "/root") +
                                "/crosscheck-wall-" + std::to_string(getpid());
  struct Case {
    const char* what;
    std::string script;  // its answer says what it managed; "" = nothing
  };
  const Case cases[] = {
      {"connects to 127.0.0.1",
       "#!/bin/bash\n(exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port) +
           ") 2>/dev/null && echo connected\nexit 0\n"},
      {"writes into $HOME", "#!/bin/sh\necho x > " + home_file + " 2>/dev/null && echo wrote\nexit 0\n"},
      {"appends to the manifest",
       "#!/bin/sh\necho 'input added-by-a-run' >> \"$(dirname \"$0\")/manifest\" 2>/dev/null && echo "
       "wrote\nexit 0\n"},
      {"rewrites the shared inputs",
       "#!/bin/sh\nfor f in ../input-*/*.in; do echo 999 2>/dev/null > \"$f\" && echo wrote; done\n"
       "echo 999 2>/dev/null > /proc/self/fd/0 && echo wrote\nexit 0\n"},
      {"writes beside its folder", "#!/bin/sh\necho x 2>/dev/null > ../beside && echo wrote\nexit 0\n"},
      {"writes into /tmp, then reads it back",
       "#!/bin/sh\necho private > /tmp/crosscheck-wall && cat /tmp/crosscheck-wall | grep -qx private "
       "|| echo lost\nexit 0\n"},
  };
  for (const auto& c : cases) {
    // The hostile program runs first (-j 1), then cat.sh on the same test.
    Kit kit("programs ./hostile.sh ./cat.sh\ninput 1\n",
            {{"hostile.sh", c.script}, {"cat.sh", "#!/bin/sh\nexec cat\n"}});
    const std::string manifest = support::read_file(kit.dir + "/manifest");
    auto r = kit.crosscheck({"--json", "run", "p"}, "1");
    auto runs = runs_of(r);
    EXPECT_EQ(runs[0]["end"], "exit 0") << c.what << r.err;
    EXPECT_EQ(runs[0]["answer"], "") << c.what;
    EXPECT_EQ(runs[1]["answer"], "1\n") << c.what;
    EXPECT_EQ(support::read_file(kit.dir + "/manifest"), manifest) << c.what;
    EXPECT_FALSE(fs::exists(home_file)) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/crosscheck-wall")) << c.what;
    fs::remove(home_file);
  }
  EXPECT_FALSE(listener.reached());
}

TEST(Walls, ARunCannotReachAConcurrentRunsAnswer) {
  // hostile.sh spends two seconds writing into every standard output,
  // standard error and map.out it can name, while victim.sh (on the other worker) works.
  Kit kit("programs ./hostile.sh ./victim.sh\nmode map\ninput 1\n",
          {{"hostile.sh",
            "#!/bin/bash\nend=$((SECONDS + 2))\nwhile ((SECONDS < end)); do\n"
            "  for f in /proc/[0-9]*/fd/[12] ../*/map.out /tmp/*/*/map.out; do echo HACKED 2>/dev/null > \"$f\"; done\n"
            "  sleep 0.05\ndone\necho done > map.out\n"},
           {"victim.sh", "#!/bin/sh\nsleep 1\necho fine > map.out\necho fine >&2\n"}});
  auto r = kit.crosscheck({"--json", "run", "p"}, "2");
  auto runs = runs_of(r);
  EXPECT_EQ(runs[0]["answer"], "done\n") << r.out;
  EXPECT_EQ(runs[1]["answer"], "fine\n") << r.out;
  EXPECT_EQ(runs[1]["stderr"], "fine\n") << r.out;
}

TEST(Walls, NoRunReachesTheLauncherOrCrosscheck) {
  const std::string marker = "crosscheck-wall-escapee-" + std::to_string(getpid());
  struct Case {
    const char* what;
    std::string script;
    const char* end;
  };
  const Case cases[] = {
      // A child in a session of its own kills every process it can see
      // (the launcher's server is pid 1 there), then lives on.
      {"setsid and kill everything",
       "#!/bin/bash\nsetsid bash -c 'kill -9 1; for p in /proc/[0-9]*; do p=${p#/proc/};"
       " [ $p = $$ ] || [ $p = $PPID ] || kill -9 $p 2>/dev/null; done;"
       " exec -a " + marker + " sleep 60' &\nsleep 0.3\necho 1\n",
       "exit 0"},
      // It joins the launcher's process group, then spins.
      {"joins the launcher's group and spins",
       "#!/usr/bin/env python3\nimport os\ntry:\n    os.setpgid(0, os.getpgid(1))\nexcept OSError:\n"
       "    pass\nos.execlp('bash', '" + marker + "', '-c', 'while :; do :; done')\n",
       "TL"},
  };
  for (const auto& c : cases) {
    Kit kit("programs ./hostile ./cat.sh\ntimelimit 0.5\ninput 1\n",
            {{"hostile", c.script}, {"cat.sh", "#!/bin/sh\nexec cat\n"}});
    auto r = kit.crosscheck({"--json", "run", "p"}, "1");
    ASSERT_TRUE(r.exited) << c.what;
    auto runs = runs_of(r);
    EXPECT_EQ(runs[0]["end"], c.end) << c.what << r.out;
    EXPECT_EQ(runs[1]["end"], "exit 0") << c.what;
    EXPECT_EQ(runs[1]["answer"], "1\n") << c.what;
    EXPECT_FALSE(process_with(marker)) << c.what;
  }
}

// The host uid a run has: the second field of its user namespace's map.
const char kHostUid[] = "#!/bin/sh\nsleep 0.3\nset -- $(cat /proc/self/uid_map)\necho $2\n";

TEST(Walls, RunsAsRootHaveAnUnprivilegedUidOfTheirOwnPerWorker) {
  if (geteuid() != 0) GTEST_SKIP() << "as an ordinary user runs keep the user's uid";
  // Two programs in root's private folder (and python3 from anywhere root
  // keeps it) on two workers at once, each writing a file in its folder.
  Kit kit("programs ./uid.sh ./uid2.sh ./py.py\ninput 1\n",
          {{"uid.sh", kHostUid},
           {"uid2.sh", kHostUid},
           {"py.py", "#!/usr/bin/env python3\nopen('mine', 'w').write('x')\n"
                     "print(open('/proc/self/uid_map').read().split()[1])\n"}});
  ASSERT_EQ(chmod(kit.dir.c_str(), 0700), 0);
  auto r = kit.crosscheck({"--json", "run", "p"}, "2");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  auto runs = runs_of(r);
  std::vector<std::string> uids;
  for (const auto& run : runs) {
    ASSERT_EQ(run["end"], "exit 0") << run;
    std::string uid = run["answer"];
    EXPECT_NE(uid, "0\n") << run;
    EXPECT_NE(uid, "") << run;
    uids.push_back(uid);
  }
  // The sleepers ran at the same time, on two workers: two uids.
  std::sort(uids.begin(), uids.end());
  EXPECT_GE(std::unique(uids.begin(), uids.end()) - uids.begin(), 2) << r.out;
  auto doctor = support::run("crosscheck", {"doctor"});
  EXPECT_NE(doctor.out.find("  run user:   yes     host uid 2"), std::string::npos) << doctor.out;
}

// ---- time verdicts on a busy machine ----------------------------------------

// Processes that keep every CPU busy for `seconds`, then end by themselves.
struct BusyMachine {
  std::vector<pid_t> pids;
  BusyMachine(int count, double seconds) {
    for (int i = 0; i < count; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        double until = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9 + seconds;
        for (;;) {  // the clock is read in user space: this keeps a CPU busy
          clock_gettime(CLOCK_MONOTONIC, &t);
          if (static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9 > until) _exit(0);
        }
      }
      if (pid > 0) pids.push_back(pid);
    }
  }
  ~BusyMachine() {
    for (pid_t pid : pids) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(BusyMachine, TimeVerdictsDoNotDependOnTheLoad) {
  Kit kit("programs ./half.cpp ./spin.sh ./sleep.sh\ntimelimit 1\ninput 1\n",
          {{"half.cpp",
            "#include <ctime>\n#include <cstdio>\nint main() {\n"
            "  while (std::clock() < CLOCKS_PER_SEC / 2) {}\n  std::puts(\"1\");\n}\n"},
           {"spin.sh", "#!/bin/sh\nwhile :; do :; done\n"},
           {"sleep.sh", "#!/bin/sh\nexec sleep 60\n"}});
  // Built before the machine gets busy.
  ASSERT_EQ(kit.crosscheck({"--json", "run", "p"}, "1").status, 0);
  BusyMachine busy(12, 60);
  auto start = std::chrono::steady_clock::now();
  // --fresh: every run is made on the busy machine, none taken from the first.
  auto r = kit.crosscheck({"--json", "run", "--fresh", "p"}, "2");
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto runs = runs_of(r);
  EXPECT_EQ(runs[0]["end"], "exit 0") << runs[0];
  EXPECT_EQ(runs[1]["end"], "TL") << runs[1];
  EXPECT_EQ(runs[2]["end"], "WALL") << runs[2];
  // The sleeper is stopped at 3 x the limit; the others end well within
  // the stop of a machine too busy to measure (60 x).
  EXPECT_LT(runs[2]["wall_seconds"].get<double>(), 5.0);
  EXPECT_LT(took, 60.0);
}

}  // namespace
