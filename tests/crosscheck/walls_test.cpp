// crosscheck's walls around runs, against hostile programs: a memory hog
// (ML), a fork bomb (stopped by the process limit), files past the size
// limit (OL), a child nobody waits for burning CPU, a program that joins
// crosscheck's process group and spins, one whose child kills the launcher,
// and compiles that never end (a FIFO include, /dev/zero, constexpr work).
// Every fixture is bounded: a few hundred MB and a few hundred processes at
// most, each ending by itself. Where this machine lacks a cgroup wall
// (`crosscheck doctor` says), the checks that need it are skipped.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "comparing/compare.h"
#include "comparing/memory_advice.h"
#include "problem/manifest.h"
#include "kit.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

using kit::Kit;
using kit::process_with;

// crosscheck run to its end with its pid known, and how long it took.
struct Ran {
  pid_t pid = -1;
  int status = -1;
  std::string out, err;
  double seconds = 0;
};

Ran crosscheck(const std::vector<std::string>& args, const support::TempDir& tmp) {
  Ran r;
  std::string program = support::bin_path("crosscheck");
  std::string out = tmp.file("out"), err = tmp.file("err");
  auto start = std::chrono::steady_clock::now();
  r.pid = fork();
  if (r.pid == 0) {
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> argv{program.data()};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  waitpid(r.pid, &r.status, 0);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.out = support::read_file(out);
  r.err = support::read_file(err);
  return r;
}

// Waits a little for the last killed processes to be reaped by init.
bool gone(const std::string& marker) {
  for (int i = 0; i < 50 && process_with(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !process_with(marker);
}

// A cgroup folder of a crosscheck that has ended, anywhere below /sys/fs/cgroup.
bool cgroup_folder_left(pid_t pid) {
  std::string name = "crosscheck-" + std::to_string(pid);
  std::error_code ec;
  for (fs::recursive_directory_iterator it("/sys/fs/cgroup", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it.depth() > 6) it.disable_recursion_pending();
    if (it->path().filename() == name) return true;
  }
  return false;
}

// What `crosscheck doctor` says of one wall: "yes", "partial" or "missing".
std::string wall_state(const std::string& wall) {
  auto r = support::run("crosscheck", {"doctor"});
  std::string key = "  " + wall + ":";
  auto at = r.out.find(key);
  if (at == std::string::npos) return "";
  std::string rest = r.out.substr(at + key.size());
  rest = rest.substr(rest.find_first_not_of(' '));
  return rest.substr(0, rest.find(' '));
}

// The run of `program` on the only test of the only problem.
nlohmann::json run_of(const std::string& json_text, const std::string& program) {
  nlohmann::json document = nlohmann::json::parse(json_text);
  for (const auto& r : document["problems"][0]["tests"][0]["runs"])
    if (r["program"] == program) return r;
  return nullptr;
}

// ---- limits as written ------------------------------------------------------

TEST(CrosscheckWallLimits, ManifestLinesAreCheckedLikeTheTimeLimit) {
  struct Case {
    std::string line;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"memlimit 64", true},
                                         {"memlimit 1", true},
                                         {"memlimit 1048576", true},
                                         {"memlimit 0.5", false},
                                         {"memlimit 0", false},
                                         {"memlimit -64", false},
                                         {"memlimit 1048577", false},
                                         {"memlimit inf", false},
                                         {"memlimit nan", false},
                                         {"memlimit 64M", false},
                                         {"memlimit", false},
                                         {"proclimit 20", true},
                                         {"proclimit 100000", true},
                                         {"proclimit 0", false},
                                         {"proclimit 2.5", false},
                                         {"proclimit 100001", false},
                                         {"proclimit 99999999999", false},
                                         {"proclimit x", false}}) {
    auto p = crosscheck::parse_manifest("programs a\n" + c.line + "\ninput 1\n", "m");
    EXPECT_EQ(p.errors.empty(), c.ok) << c.line;
  }
  auto p = crosscheck::parse_manifest("programs a\nmemlimit 64.5\nproclimit 7\n", "m");
  EXPECT_EQ(p.memory_limit, 64.5);
  EXPECT_EQ(p.process_limit, 7);
  auto none = crosscheck::parse_manifest("programs a\n", "m");
  EXPECT_FALSE(none.memory_limit);
  EXPECT_FALSE(none.process_limit);
}

TEST(CrosscheckWallLimits, OptionsOutOfBoundsAreRefused) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--ml", "0", "run"},
                                                                 {"--ml", "inf", "run"},
                                                                 {"--pl", "0", "run"},
                                                                 {"--pl", "many", "run"},
                                                                 {"--compile-tl", "0", "run"}}) {
    auto r = support::run("crosscheck", args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("must be"), std::string::npos) << r.err;
  }
}

TEST(CrosscheckWallLimits, DoctorNamesEveryWall) {
  auto r = support::run("crosscheck", {"doctor"});
  EXPECT_TRUE(r.exited && (r.status == 0 || r.status == 1)) << r.err;
  for (const char* wall : {"memory", "processes", "files", "kill", "CPU time", "network", "filesystem"})
    EXPECT_NE(r.out.find(std::string("  ") + wall + ":"), std::string::npos) << wall << "\n" << r.out;
}

TEST(CrosscheckWallLimits, MemoryAdviceIsTheLargestAcceptedPeak) {
  std::vector<crosscheck::ProgramSummary> programs(3);
  programs[0].program = "main";
  programs[0].worst_rss_kb = 2048;
  programs[0].worst_rss_test = 2;
  programs[1].program = "greedy";
  programs[1].worst_rss_kb = 10240;
  programs[1].worst_rss_test = 5;
  programs[2].program = "hog";  // not expected accepted: not counted
  programs[2].worst_rss_kb = 900000;
  programs[2].worst_rss_test = 1;
  auto a = crosscheck::advise_memory(programs, {"main", "greedy"}, 256);
  EXPECT_EQ(crosscheck::describe_memory_advice(a),
            "memory: largest accepted peak 10.0 MiB (greedy, #5), 4% of the limit of 256 MiB");
  EXPECT_EQ(crosscheck::describe_memory_advice(crosscheck::advise_memory(programs, {}, 256)), "");
}

// ---- hostile programs -------------------------------------------------------

// C programs, built by crosscheck: they start in a millisecond even on a
// busy machine.
const char kHog[] =
    "#include <stdlib.h>\n#include <stdio.h>\n"
    "int main(void) { size_t n = 200u << 20; volatile char* b = malloc(n);\n"
    "  for (size_t i = 0; i < n; i += 4096) b[i] = 1;\n"
    "  printf(\"%d\\n\", b[n - 4096]); return 0; }\n";
const char kSmall[] =
    "#include <stdlib.h>\n#include <stdio.h>\n"
    "int main(void) { size_t n = 8u << 20; volatile char* b = malloc(n);\n"
    "  for (size_t i = 0; i < n; i += 4096) b[i] = 1;\n"
    "  printf(\"%d\\n\", b[n - 4096]); return 0; }\n";
// Joins the process group of crosscheck (the launcher's parent) and spins.
const char kJoiner[] =
    "#include <stdio.h>\n#include <unistd.h>\n"
    "int main(void) { char path[64]; int pid = 0, ppid = 0; char name[256];\n"
    "  snprintf(path, sizeof path, \"/proc/%d/stat\", (int)getppid());\n"
    "  FILE* f = fopen(path, \"r\");\n"
    "  if (f && fscanf(f, \"%d %255s %*c %d\", &pid, name, &ppid) == 3) setpgid(0, getpgid(ppid));\n"
    "  for (volatile unsigned long i = 0;; ++i) {}\n}\n";
const char kForks[] =
    "#!/bin/sh\nfor i in $(seq 300); do sleep 7.31234 & done\necho started all\n";
const char kBigFile[] = "#!/bin/sh\nexec head -c 100000000 /dev/zero > big\n";
const char kBigFileChild[] = "#!/bin/sh\nhead -c 100000000 /dev/zero > big\necho done\n";
const char kUnwaited[] = "#!/bin/sh\nsh -c 'while :; do :; done; echo 7.4545' &\nsleep 40\n";
const char kKiller[] = "#!/bin/sh\nL=$PPID\nsetsid sh -c \"kill -9 $L; exec sleep 7.5656\" &\nwait\n";
TEST(CrosscheckWalls, HostileProgramsEndWithTheirVerdictAndNothingLeft) {
  Kit kit("programs hog.c small.c ./forks ./bigfile ./bigfile_child ./unwaited joiner.c ./killer\n"
          "memlimit 64\nproclimit 20\ntimelimit 2\ninput 1\n",
          {{"hog.c", kHog},
           {"small.c", kSmall},
           {"forks", kForks},
           {"bigfile", kBigFile},
           {"bigfile_child", kBigFileChild},
           {"unwaited", kUnwaited},
           {"joiner.c", kJoiner},
           {"killer", kKiller}});
  Ran r = crosscheck({"--problems", kit.problems, "--cache", kit.root.file("cache"), "-j", "2",
                      "--json", "run", "p"},
                     kit.root);
  ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
  // Every run ends at its limits, under load included (6 s wall each at most).
  EXPECT_LT(r.seconds, 120);

  if (wall_state("memory") == "yes") {
    EXPECT_EQ(run_of(r.out, "hog.c")["end"], "ML");
  }
  EXPECT_EQ(run_of(r.out, "small.c")["end"], "exit 0");

  auto forks = run_of(r.out, "./forks");
  EXPECT_EQ(forks["answer"].get<std::string>().find("started all"), std::string::npos) << forks;
  EXPECT_NE(forks["stderr"].get<std::string>().find("fork"), std::string::npos) << forks;

  EXPECT_EQ(run_of(r.out, "./bigfile")["end"], "OL");
  EXPECT_EQ(run_of(r.out, "./bigfile_child")["end"], "OL");

  // The spinning child nobody waits for counts: the run ends at its limit.
  auto unwaited = run_of(r.out, "./unwaited");
  EXPECT_TRUE(unwaited["end"] == "TL" || unwaited["end"] == "WALL") << unwaited;
  if (wall_state("CPU time") == "yes") {
    EXPECT_GT(unwaited["seconds"].get<double>(), 0.5) << unwaited;
  }

  auto joiner = run_of(r.out, "joiner.c");
  EXPECT_TRUE(joiner["end"] == "TL" || joiner["end"] == "WALL") << joiner;
  EXPECT_GT(joiner["seconds"].get<double>(), 0.1) << joiner;

  EXPECT_TRUE(gone("7.31234"));
  EXPECT_TRUE(gone("7.4545"));
  EXPECT_TRUE(gone("7.5656"));
  EXPECT_TRUE(gone(kit.dir));
  EXPECT_FALSE(cgroup_folder_left(r.pid));
}

// crosscheck killed outright (SIGKILL: no chance to clean up) while runs
// go: one has put sleepers in a session of their own, the other spins. Its
// launchers and everything the runs started end with it, and the next
// crosscheck to start removes the cgroup folders it left.
TEST(CrosscheckWalls, NothingOutlivesACrosscheckKilledOutright) {
  const std::string marker = "30.8989";
  Kit kit("programs ./escape ./spin\ntimelimit 20\ninput 1\n",
          {{"escape", "#!/bin/sh\nsetsid sh -c 'sleep " + marker + " & sleep " + marker +
                          "' &\nexec sleep " + marker + "\n"},
           {"spin", "#!/bin/sh\nwhile :; do :; done\n"}});
  std::string program = support::bin_path("crosscheck");
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execl(program.c_str(), program.c_str(), "--problems", kit.problems.c_str(), "-j", "2", "run",
          "p", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  struct KilledAtLast {  // however the test ends
    pid_t pid;
    ~KilledAtLast() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  };
  bool started = false;
  {
    KilledAtLast crosscheck{pid};
    for (int i = 0; i < 1000 && !process_with(marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    started = process_with(marker);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the sleepers are all started
  }
  ASSERT_TRUE(started);
  EXPECT_TRUE(gone(marker));
  EXPECT_TRUE(gone(kit.dir));
  EXPECT_TRUE(gone("crosscheck-" + std::to_string(pid) + "/"));  // its launchers
  support::run("crosscheck", {"doctor"});
  EXPECT_FALSE(cgroup_folder_left(pid));
}

// The same where the launcher can build no namespace (a user namespace that
// allows no more of them): crosscheck's end ends the run in progress, and
// the launcher sweeps what it left. Checked from inside that namespace, whose
// end would take everything with it.
TEST(CrosscheckWalls, NothingOutlivesACrosscheckKilledOutrightWithoutNamespaces) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
    GTEST_SKIP() << "needs root and unshare(1)";
  const std::string marker = "30.9191";
  Kit kit("programs ./escape ./spin\ntimelimit 20\ninput 1\n",
          {{"escape", "#!/bin/sh\nsetsid sh -c 'sleep " + marker + " & sleep " + marker +
                          "' &\nexec sleep " + marker + "\n"},
           {"spin", "#!/bin/sh\nwhile :; do :; done\n"}});
  // Counts the processes whose command line holds the marker (a pattern
  // that does not match its own grep).
  const std::string count =
      "n=0; for f in /proc/[0-9]*/cmdline; do tr '\\0' ' ' < $f 2>/dev/null | grep -q 30[.]9191"
      " && n=$((n + 1)); done; echo $n";
  kit.script("kill.sh",
             "#!/bin/sh\necho 0 > /proc/sys/user/max_user_namespaces || exit 3\n" +
                 support::bin_path("crosscheck") + " --problems " + kit.problems +
                 " -j 2 run p > /dev/null 2> " + kit.root.file("err") + " &\n"
                 "for i in $(seq 500); do [ $(" + count + ") -ge 3 ] && break; sleep 0.02; done\n"
                 "echo started $(" + count + ")\nsleep 0.2\nkill -9 $!\nsleep 1\n"
                 "echo left $(" + count + ")\n");
  std::string out = kit.root.file("out");
  std::string command = "timeout 60 unshare --user --map-root-user --pid --fork --mount-proc " +
                        kit.dir + "/kill.sh > " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string said = support::read_file(out);
  EXPECT_EQ(said.find("started 0"), std::string::npos) << said;
  EXPECT_NE(said.find("started "), std::string::npos) << said;
  EXPECT_NE(said.find("left 0\n"), std::string::npos) << said;
  EXPECT_NE(support::read_file(kit.root.file("err")).find("runs without walls"), std::string::npos);
}

// Where `crosscheck doctor` says one wall is built: the folder of that
// crosscheck's cgroups ("" when the wall is not a cgroup's).
std::string cgroup_parent_of(const std::string& wall) {
  auto r = support::run("crosscheck", {"doctor"});
  std::string key = "  " + wall + ":";
  auto at = r.out.find(key);
  if (at == std::string::npos) return "";
  std::string line = r.out.substr(at, r.out.find('\n', at) - at);
  auto path = line.find(" /sys/fs/cgroup/");
  if (path == std::string::npos) return "";
  return fs::path(line.substr(path + 1)).parent_path().string();
}

// The empty folders of a crosscheck that died (its runs died with it) are
// removed by the next crosscheck. One whose owner still holds its lock (a
// crosscheck in another pid namespace, whose pid is not seen here) is left
// as it is.
TEST(CrosscheckWalls, StaleCgroupFoldersOfADeadCrosscheckAreRemoved) {
  std::string parent = cgroup_parent_of("kill");
  if (parent.empty()) GTEST_SKIP() << "no cgroup kill here";
  auto dead_pid = [] {
    pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
  };
  std::string dead = parent + "/crosscheck-" + std::to_string(dead_pid());
  std::string locked = parent + "/crosscheck-" + std::to_string(dead_pid());
  fs::create_directories(dead + "/w0");
  fs::create_directories(locked + "/w0");
  int lock = open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

  support::run("crosscheck", {"doctor"});
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(locked + "/w0"));

  close(lock);
  rmdir((locked + "/w0").c_str());
  rmdir(locked.c_str());
}

TEST(CrosscheckWalls, WithoutWallsTheHogRunsOn) {
  if (wall_state("memory") != "yes") GTEST_SKIP() << "no memory cgroup here";
  Kit kit("programs hog.c\nmemlimit 64\ninput 1\n", {{"hog.c", kHog}});
  Ran r = crosscheck({"--problems", kit.problems, "--cache", kit.root.file("cache"), "--no-walls",
                      "--json", "run", "p"},
                     kit.root);
  EXPECT_EQ(run_of(r.out, "hog.c")["end"], "exit 0") << r.err;
  EXPECT_NE(r.err.find("walls missing"), std::string::npos) << r.err;
}

// ---- compiles ----------------------------------------------------------------

TEST(CrosscheckWalls, CompilesThatNeverEndAreCompileErrorsWithinTheirLimit) {
  const std::string heavy =
      "constexpr unsigned long long spin(unsigned long long n) {\n"
      "  unsigned long long x = 0;\n"
      "  for (unsigned long long i = 0; i < n; ++i) x = x * 6364136223846793005ULL + i;\n"
      "  return x;\n"
      "}\n"
      "constexpr unsigned long long a = spin(4000000000ULL);\n"
      "int main() { return static_cast<int>(a & 1); }\n";
  Kit kit("programs fifo.cpp zero.cpp heavy.cpp\ninput 1\n",
          {{"fifo.cpp", "#include \"fifo.h\"\nint main() {}\n"},
           {"zero.cpp", "#include \"/dev/zero\"\nint main() {}\n"},
           {"heavy.cpp", heavy}});
  ASSERT_EQ(mkfifo((kit.dir + "/fifo.h").c_str(), 0600), 0);
  Ran r = crosscheck({"--problems", kit.problems, "--cache", kit.root.file("cache"), "--compile-tl",
                      "1", "-j", "2", "--json", "run", "p"},
                     kit.root);
  // Three compiles of at most 1.25 s of wall clock each, two at a time.
  EXPECT_LT(r.seconds, 60);
  EXPECT_EQ(WEXITSTATUS(r.status), 2) << r.err;
  for (const char* source : {"fifo.cpp", "zero.cpp", "heavy.cpp"}) {
    EXPECT_EQ(run_of(r.out, source)["skip"], "compile error") << source << "\n" << r.out;
    EXPECT_NE(r.err.find(std::string("program '") + source + "' does not compile ("),
              std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(gone(kit.dir));
}

}  // namespace
