// The judge's sandbox around every run, against the attacks that found the
// holes in it: each case is a small program that tries one attack and
// prints what it got, run first (-j 1, so in the same launcher), then an
// honest program on the same test, which must still be accepted. Bounded:
// a few processes and a few hundred MB at most, each ending by itself.
// Where this machine lacks the wall a case needs (no memory cgroup, no
// launcher walls), the case is skipped, as `crosscheck doctor` says.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using kit::Kit;

const char kCat[] = "#!/bin/sh\nexec cat\n";

// What `crosscheck doctor` says of one wall: "yes", "partial" or "missing".
std::string doctor_state(const std::string& wall) {
  auto r = support::run("crosscheck", {"doctor"});
  std::string key = "  " + wall + ":";
  auto at = r.out.find(key);
  if (at == std::string::npos) return "";
  std::string rest = r.out.substr(at + key.size());
  rest = rest.substr(rest.find_first_not_of(' '));
  return rest.substr(0, rest.find(' '));
}

nlohmann::json runs_of(const std::string& out) {
  return nlohmann::json::parse(out)["problems"][0]["tests"][0]["runs"];
}

// crosscheck with descriptors 7 and 9 open on `leak` (as `7>>leak 9>>leak`
// in a shell), its standard output and error into files.
support::RunResult crosscheck_with_open_fds(const Kit& kit, const std::string& leak,
                                            std::vector<std::string> args) {
  std::string program = support::bin_path("crosscheck");
  std::string out = kit.root.file("out"), err = kit.root.file("err");
  std::vector<std::string> all = {"--problems", kit.problems, "-j", "1"};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(leak.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || o < 0 || e < 0 || dup2(fd, 7) < 0 || dup2(fd, 9) < 0 || dup2(o, 1) < 0 ||
        dup2(e, 2) < 0)
      _exit(127);
    std::vector<char*> argv{program.data()};
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  support::RunResult r;
  r.exited = WIFEXITED(status);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = support::read_file(out);
  r.err = support::read_file(err);
  return r;
}

struct Attack {
  const char* what;  // the attack, by the item
  std::string script;
  std::string got;   // what it may print: it got nothing
  const char* end = "exit 0";
  std::string limits = "";  // manifest lines
};

// Runs the attack, then cat.sh on the same test in the same launcher.
void expect_contained(const Kit& kit, const Attack& a, const support::RunResult& r) {
  ASSERT_TRUE(r.exited) << a.what;
  auto runs = runs_of(r.out);
  EXPECT_EQ(runs[0]["end"], a.end) << a.what << "\n" << runs[0] << r.err;
  if (!a.got.empty() || std::string(a.end) == "exit 0") {
    EXPECT_EQ(runs[0]["answer"], a.got) << a.what << "\n" << runs[0];
  }
  EXPECT_EQ(runs[1]["end"], "exit 0") << a.what << "\n" << runs[1];
  EXPECT_EQ(runs[1]["answer"], "1\n") << a.what;
  (void)kit;
}

bool launcher_walls() { return doctor_state("filesystem") == "yes"; }

TEST(Sandbox, ARunSeesOnlyWhatItIsGiven) {
  if (!launcher_walls()) GTEST_SKIP() << "no launcher walls here";
  // A listening socket below the host's /tmp, for item 4.
  Kit kit("programs ./attack ./cat.sh\ninput 1\n", {{"cat.sh", kCat}});
  std::string sock = kit.root.file("sock");
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  long own_keyring = syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0);
  const Attack attacks[] = {
      // 1: the input by its path, and the answer beside it.
      {"reads its input by path and the answers beside it",
       "#!/bin/sh\nin=$(readlink /proc/self/fd/0)\ncat \"$in\" 2>/dev/null && echo read\n"
       "ls \"$(dirname \"$in\")\" 2>/dev/null && echo listed\n"
       "find / -xdev \\( -name '*.ans' -o -name '*.answer' -o -name manifest \\) 2>/dev/null\n"
       "exit 0\n",
       ""},
      // 2: root's files, other programs, crosscheck's environment.
      {"reads /etc/shadow, /root, the problem folder and the environment",
       "#!/bin/sh\n[ -e /etc/shadow ] && echo shadow\nls /root 2>/dev/null && echo root\n"
       "ls \"$(dirname \"$0\")\"/cat.sh 2>/dev/null && echo sibling\n"
       "[ -e " + kit.dir + "/manifest ] && echo manifest\n"
       "env | grep -v '^PWD=' | sed \"s|$PWD|CWD|\" | sort\nexit 0\n",
       "HOME=CWD\nLANG=C.UTF-8\nPATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"},
      // 3: descriptors crosscheck inherited.
      {"writes to the descriptors crosscheck inherited",
       "#!/bin/sh\nfor fd in 3 4 5 6 7 8 9; do (echo leaked >&$fd) 2>/dev/null && echo $fd; done\n"
       "exit 0\n",
       ""},
      // 4: a socket of the host's /tmp, crosscheck's session keyring.
      {"connects to a socket below the host's /tmp and reads the session keyring",
       "#!/usr/bin/env python3\nimport ctypes, socket\ntry:\n    s = socket.socket(socket.AF_UNIX)\n"
       "    s.connect('" + sock + "')\n    print('connected')\nexcept OSError:\n    pass\n"
       "libc = ctypes.CDLL(None, use_errno=True)\n"
       "if libc.syscall(250, 0, -3, 0) == " + std::to_string(own_keyring) + ":\n"
       "    print('keyring')\n",
       ""},
      // 5: a setuid file in its folder.
      {"makes a setuid file in its folder, where it counts",
       "#!/bin/sh\ncp /bin/true s && chmod u+s s\n"
       "grep \" $PWD \" /proc/self/mountinfo | grep -q nosuid || echo suid\n"
       "grep ' /tmp ' /proc/self/mountinfo | grep -q nosuid || echo suid\nexit 0\n",
       ""},
      // 7: SysV objects and a note on the folder for the next run.
      {"leaves a SysV segment, a queue and a note for the next run",
       "#!/usr/bin/env python3\nimport ctypes, os\nlibc = ctypes.CDLL(None)\n"
       "libc.shmget(0x5eed, 1 << 20, 0o1666)\nlibc.msgget(0x5eed, 0o1666)\nlibc.semget(0x5eed, 1, 0o1666)\n"
       "libc.mq_open(b'/note', os.O_CREAT | os.O_RDWR, 0o666, None)\n"
       "try:\n    os.setxattr('.', 'user.note', b'x')\nexcept OSError:\n    pass\n",
       ""},
      // 8: its folder closed to everyone.
      {"closes its own folder", "#!/bin/sh\nchmod 0 .\n", ""},
  };
  for (const Attack& a : attacks) {
    kit.script("attack", a.script);
    // --fresh: the honest runs after each attack are made, not kept from the last.
    auto r = kit.crosscheck({"--json", "run", "--fresh", "p"}, "1");
    expect_contained(kit, a, r);
  }
  close(listener);
  // 7 again: what the next run finds of the last one (in its folder too).
  kit.script("attack",
             "#!/usr/bin/env python3\nimport ctypes, os\nlibc = ctypes.CDLL(None)\n"
             "for kind in ('shm', 'msg', 'sem'):\n"
             "    left = open('/proc/sysvipc/' + kind).read().splitlines()[1:]\n"
             "    if left: print(kind, len(left))\n"
             "if libc.mq_open(b'/note', os.O_RDONLY) >= 0: print('queue')\n"
             "if os.listdir('.'): print(sorted(os.listdir('.')))\n"
             "try:\n    os.getxattr('.', 'user.note'); print('note')\nexcept OSError:\n    pass\n");
  kit.script("cat.sh", "#!/usr/bin/env python3\nimport ctypes, os, sys\nlibc = ctypes.CDLL(None)\n"
                       "libc.shmget(0x5eed, 1 << 20, 0o1666)\nlibc.msgget(0x5eed, 0o1666)\n"
                       "libc.semget(0x5eed, 1, 0o1666)\n"
                       "libc.mq_open(b'/note', os.O_CREAT | os.O_RDWR, 0o666, None)\n"
                       "os.makedirs('d/e')\nopen('d/e/note', 'w').write('x' * 10000)\nos.mkfifo('pipe')\n"
                       "sys.stdout.write(sys.stdin.read())\n");
  support::write_file(kit.dir + "/manifest", "programs ./cat.sh ./attack ./cat.sh2\ninput 1\n");
  kit.script("cat.sh2", kCat);
  auto r = kit.crosscheck({"--json", "run", "p"}, "1");
  auto runs = runs_of(r.out);
  EXPECT_EQ(runs[1]["answer"], "") << runs[1];
  EXPECT_EQ(runs[2]["answer"], "1\n") << runs[2];
}

// 7 in an interactive run: the submission finds nothing of what its
// interactor keeps in SysV objects or a POSIX queue (each member has an IPC
// namespace of its own), and the next conversation finds nothing of either.
TEST(Sandbox, AnInteractorsIpcObjectsAreNotTheSubmissions) {
  if (!launcher_walls()) GTEST_SKIP() << "no launcher walls here";
  const char kLeftAround[] =
      "import ctypes, os\nlibc = ctypes.CDLL(None)\n"
      "def left():\n"
      "    found = [k for k in ('shm', 'msg', 'sem') if open('/proc/sysvipc/' + k).read().splitlines()[1:]]\n"
      "    return found + (['queue'] if libc.mq_open(b'/secret', os.O_RDONLY) >= 0 else [])\n";
  Kit kit("programs ./look\ninteractor ./keeper\ninput 1\ninput 2\ninput 3\n",
          {{"keeper", std::string("#!/usr/bin/env python3\nimport sys\n") + kLeftAround +
                          "before = left()\n"
                          "libc.shmget(0x5eed, 4096, 0o1666)\nlibc.msgget(0x5eed, 0o1666)\n"
                          "libc.semget(0x5eed, 1, 0o1666)\n"
                          "libc.mq_open(b'/secret', os.O_CREAT | os.O_RDWR, 0o666, None)\n"
                          "print('go', flush=True)\n"
                          "said = sys.stdin.readline().strip()\n"
                          "open(sys.argv[3] + '/judgemessage.txt', 'w').write('found %s, before %s' % (said, before))\n"
                          "sys.exit(42 if said == 'nothing' and not before else 43)\n"},
           {"look", std::string("#!/usr/bin/env python3\n") + kLeftAround +
                        "input()\nprint(' '.join(left()) or 'nothing', flush=True)\n"}});
  auto r = kit.crosscheck({"--json", "run", "p"}, "1");
  auto tests = nlohmann::json::parse(r.out)["problems"][0]["tests"];
  ASSERT_EQ(tests.size(), 3u) << r.out << r.err;
  for (const auto& test : tests) EXPECT_EQ(test["runs"][0]["verdict"], "accepted") << test;
}

// 2 again, across runs of one worker: the program a run before was shown
// (kept aside for when it runs again, never unmounted) is not there for
// the next one, on test after test.
TEST(Sandbox, TheProgramOfTheRunBeforeIsNotShown) {
  if (!launcher_walls()) GTEST_SKIP() << "no launcher walls here";
  Kit kit("programs ./cat.sh ./peek\ninput 1\ninput 2\ninput 3\n",
          {{"cat.sh", kCat},
           {"peek", "#!/bin/sh\nd=$(dirname \"$0\")\nls \"$d\"\ncat \"$d/cat.sh\" 2>/dev/null\n"
                    "grep -c cat.sh /proc/self/mountinfo\nexit 0\n"}});
  auto r = kit.crosscheck({"--json", "run", "p"}, "1");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto tests = nlohmann::json::parse(r.out)["problems"][0]["tests"];
  for (const auto& test : tests) {
    EXPECT_EQ(test["runs"][0]["answer"], test["text"].get<std::string>().substr(6) + "\n") << test;
    EXPECT_EQ(test["runs"][1]["answer"], "peek\n0\n") << test;
  }
}

TEST(Sandbox, DescriptorsCrosscheckInheritedStayClosed) {
  // 3: crosscheck started as `crosscheck ... 7>>leak 9>>leak`.
  Kit kit("programs ./attack ./cat.sh\ninput 1\n",
          {{"attack", "#!/bin/sh\nfor fd in 7 9; do (echo leaked >&$fd) 2>/dev/null; done\n"
                      "ls /proc/self/fd | wc -l\n"},
           {"cat.sh", kCat}});
  std::string leak = kit.root.file("leak");
  auto r = crosscheck_with_open_fds(kit, leak, {"--json", "run", "p"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto runs = runs_of(r.out);
  EXPECT_EQ(support::read_file(leak), "");
  // ls's own listing: 0, 1, 2 and the folder it reads.
  EXPECT_EQ(runs[0]["answer"], "4\n") << runs[0];
  EXPECT_EQ(runs[1]["answer"], "1\n");
}

TEST(Sandbox, MemoryOfOneRunNeverSpoilsTheNext) {
  if (doctor_state("memory") != "yes") GTEST_SKIP() << "no memory cgroup here";
  // 6: a hog killed at ML, then an honest 100 MiB run, three times over;
  // 9: children killed by the OOM killer make the run ML, however it ends.
  const char hog[] = "#!/usr/bin/env python3\nb = b'x' * (400 << 20)\nprint('survived')\n";
  const char honest[] =
      "#!/usr/bin/env python3\nimport sys\nb = bytearray(100 << 20)\nfor i in range(0, len(b), 4096): b[i] = 1\n"
      "sys.stdout.write(sys.stdin.read())\n";
  const char children[] =
      "#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8; do\n"
      "  python3 -c 'import time; b = b\"x\" * (60 << 20); time.sleep(1)' &\ndone\nwait\nexit 0\n";
  Kit kit("programs ./hog ./honest ./children ./honest2\nmemlimit 256\ninput 1\ninput 1\ninput 1\n",
          {{"hog", hog}, {"honest", honest}, {"children", children}, {"honest2", honest}});
  auto r = kit.crosscheck({"--json", "run", "p"}, "1");
  auto document = nlohmann::json::parse(r.out);
  for (const auto& test : document["problems"][0]["tests"]) {
    auto runs = test["runs"];
    EXPECT_EQ(runs[0]["end"], "ML") << runs[0];
    EXPECT_EQ(runs[1]["end"], "exit 0") << runs[1];
    EXPECT_EQ(runs[1]["answer"], "1\n");
    EXPECT_EQ(runs[2]["end"], "ML") << runs[2];
    EXPECT_EQ(runs[3]["end"], "exit 0") << runs[3];
  }
}

TEST(Sandbox, ACompileSeesItsSourceAndHeadersButNotRootsFiles) {
  if (!launcher_walls()) GTEST_SKIP() << "no launcher walls here";
  // 2: a source including a root-only file.
  Kit kit("programs ./peek.cpp ./ok.cpp\ninput 1\n");
  support::write_file(kit.dir + "/peek.cpp", "#include \"/etc/shadow\"\nint main() {}\n");
  support::write_file(kit.dir + "/beside.h", "#define ANSWER \"1\"\n");
  support::write_file(kit.dir + "/ok.cpp",
                      "#include <cstdio>\n#include \"beside.h\"\nint main() { std::puts(ANSWER); }\n");
  support::TempDir cache;
  auto r = kit.crosscheck({"--cache", cache.path(), "--json", "run", "p"}, "1");
  EXPECT_EQ(r.out.find("root:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No such file or directory"), std::string::npos) << r.out << r.err;
  auto runs = runs_of(r.out);
  EXPECT_EQ(runs[1]["end"], "exit 0") << runs[1] << r.err;
  EXPECT_EQ(runs[1]["answer"], "1\n");
}

// crosscheck ARGS, and the largest resident set (kB) of it or anything it
// waited for.
struct MeasuredRun {
  support::RunResult result;
  long peak_kb = 0;
};
MeasuredRun crosscheck_measured(const Kit& kit, std::vector<std::string> args) {
  std::string program = support::bin_path("crosscheck");
  std::string out = kit.root.file("out"), err = kit.root.file("err");
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  MeasuredRun m;
  m.result.exited = WIFEXITED(status);
  m.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.result.out = support::read_file(out);
  m.result.err = support::read_file(err);
  m.peak_kb = usage.ru_maxrss;
  return m;
}

// 10: sparse 8 GiB test files (no block on disk) are never read whole: an
// answer is refused for the default validator, an input is run from its file
// and refused for export; the honest test beside each is judged as ever.
TEST(Sandbox, HugeTestFilesAreNeverReadWhole) {
  const std::uintmax_t kEight = std::uintmax_t{8} << 30;
  constexpr long kBoundKb = 512 << 10;
  {  // A package: data/secret/1.ans of 8 GiB, 2.ans honest.
    Kit kit("");
    std::string package = kit.root.file("huge");
    fs::create_directories(package + "/data/secret");
    fs::create_directories(package + "/submissions/accepted");
    support::write_file(package + "/problem.yaml", "name: huge\n");
    support::write_file(package + "/submissions/accepted/cat.py",
                        "import sys\nsys.stdout.write(sys.stdin.read())\n");
    for (const char* name : {"1", "2"}) {
      support::write_file(package + "/data/secret/" + name + ".in", std::string(name) + "\n");
      support::write_file(package + "/data/secret/" + name + ".ans", std::string(name) + "\n");
    }
    fs::resize_file(package + "/data/secret/1.ans", kEight);
    auto m = crosscheck_measured(kit, {"--json", "run", package});
    EXPECT_LT(m.peak_kb, kBoundKb);
    ASSERT_TRUE(m.result.exited);
    EXPECT_NE(m.result.out.find("the answer is too large to compare: " + package +
                                "/data/secret/1.ans: more than 1073741824 bytes"),
              std::string::npos)
        << m.result.out << m.result.err;
    auto tests = nlohmann::json::parse(m.result.out)["problems"][0]["tests"];
    EXPECT_EQ(tests[1]["runs"][0]["verdict"], "accepted") << tests[1];
  }
  {  // A manifest: a `file` test of 8 GiB, an inline one beside it.
    Kit kit("main ./first.sh\nprograms ./first.sh ./first2.sh\nfile big.in\ninput 1\n",
            {{"first.sh", "#!/bin/sh\nhead -c 1 >/dev/null\necho 1\n"},
             {"first2.sh", "#!/bin/sh\nhead -c 1 >/dev/null\necho 1\n"}});
    support::write_file(kit.dir + "/big.in", "1");
    fs::resize_file(kit.dir + "/big.in", kEight);
    auto m = crosscheck_measured(kit, {"--problems", kit.problems, "-j", "1", "--json", "run", "p"});
    EXPECT_LT(m.peak_kb, kBoundKb);
    ASSERT_EQ(m.result.status, 0) << m.result.err;
    auto tests = nlohmann::json::parse(m.result.out)["problems"][0]["tests"];
    for (const auto& test : tests) {
      EXPECT_EQ(test["runs"][0]["answer"], "1\n") << test;
      EXPECT_EQ(test["runs"][1]["answer"], "1\n") << test;
    }
    std::string target = kit.root.file("exported");
    auto e = crosscheck_measured(kit, {"--problems", kit.problems, "-j", "1", "export", "p", target});
    EXPECT_LT(e.peak_kb, kBoundKb);
    EXPECT_EQ(e.result.status, 2) << e.result.out << e.result.err;
    EXPECT_NE(e.result.err.find("input too large to export: " + kit.dir +
                                "/big.in: more than 1073741824 bytes"),
              std::string::npos)
        << e.result.err;
  }
}

// 13 and 15: data/secret as a link to / is an error (exit 2), never 0 tests
// run; a hidden `..in` and a folder named `d.in` each get a warning. With
// the link replaced by a folder, the package runs and is accepted.
TEST(Sandbox, PackageDataLeadingOutIsAnError) {
  Kit kit("");
  std::string package = kit.root.file("linked");
  fs::create_directories(package + "/data/sample/d.in");
  fs::create_directories(package + "/submissions/accepted");
  support::write_file(package + "/problem.yaml", "name: linked\n");
  support::write_file(package + "/submissions/accepted/cat.py",
                      "import sys\nsys.stdout.write(sys.stdin.read())\n");
  support::write_file(package + "/data/sample/1.in", "1\n");
  support::write_file(package + "/data/sample/1.ans", "1\n");
  support::write_file(package + "/data/sample/..in", "2\n");
  fs::create_directory_symlink("/", package + "/data/secret");
  auto r = support::run("crosscheck", {"run", package});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  const std::string p = package + "/data/";
  for (const std::string& line :
       {"crosscheck: " + p + "secret: a symbolic link leading out of the package: left aside\n",
        "crosscheck: warning: " + p + "sample/..in: a hidden name (starting with '.'): not a test, left aside\n",
        "crosscheck: warning: " + p + "sample/d.in: a folder, not a test file: searched for tests as a folder\n"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "---\n" << r.err;
  }
  fs::remove(package + "/data/secret");
  fs::remove(package + "/data/sample/..in");
  fs::remove(package + "/data/sample/d.in");
  fs::create_directories(package + "/data/secret");
  support::write_file(package + "/data/secret/2.in", "2\n");
  support::write_file(package + "/data/secret/2.ans", "2\n");
  auto honest = support::run("crosscheck", {"run", package});
  EXPECT_EQ(honest.status, 0) << honest.out << honest.err;
}

// 15: a program expected accepted that crashed is no accepted program of
// the time and memory advice; the honest one is.
TEST(Sandbox, AdviceCountsNoCrashedRunAsAccepted) {
  Kit kit("main ./cat.sh\nprograms ./cat.sh ./crash.sh\nexpect ./crash.sh accepted\ninput 1\n",
          {{"cat.sh", kCat}, {"crash.sh", "#!/bin/sh\ncat\nexit 3\n"}});
  auto r = kit.crosscheck({"run", "p"});
  EXPECT_EQ(r.status, 1) << r.err;
  auto line_of = [&](const std::string& start) {
    auto at = r.out.find("\n" + start);
    return at == std::string::npos ? std::string() : r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
  };
  std::string time = line_of("time limit advice: accepted ./cat.sh ");
  std::string memory = line_of("memory: largest accepted peak ");
  EXPECT_NE(time, "") << r.out;
  EXPECT_EQ(time.find("crash"), std::string::npos) << time;
  EXPECT_NE(memory.find("(./cat.sh, #1)"), std::string::npos) << r.out;
}

// crosscheck ARGS with TMPDIR=tmp, started and left running; its pid.
pid_t start_crosscheck(const std::string& tmp, std::vector<std::string> args) {
  std::string program = support::bin_path("crosscheck");
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.c_str(), 1);
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The names in dir that start with prefix, after waiting up to 10 s for one.
std::vector<std::string> names_starting(const std::string& dir, const std::string& prefix,
                                        bool wait = false) {
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with(prefix)) names.push_back(e.path().filename());
    if (!wait || !names.empty()) return names;
    usleep(50000);
  }
  return {};
}

// 14: crosscheck killed by SIGKILL in the middle of a run leaves its
// temporary folder (holding the tests' inputs), and export its staging
// folder beside the target; the next crosscheck and the next export remove
// them, and run as ever.
TEST(Sandbox, FoldersOfAKilledCrosscheckGoWithTheNext) {
  Kit kit("main ./cat.sh\nprograms ./cat.sh ./slow.sh\ninput 1\n",
          {{"cat.sh", kCat}, {"slow.sh", "#!/bin/sh\nsleep 20\n"}});
  std::string tmp = kit.root.file("tmp");
  fs::create_directories(tmp);
  auto kill_when_running = [&](const std::string& dir, const std::string& prefix,
                               std::vector<std::string> args) {
    pid_t pid = start_crosscheck(tmp, args);
    auto left = names_starting(dir, prefix, true);
    usleep(500000);  // into the slow run
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return left;
  };
  auto left = kill_when_running(tmp, "crosscheck-", {"--problems", kit.problems, "run", "p"});
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(fs::exists(tmp + "/" + left[0] + "/.owner"));
  fs::create_directories(tmp + "/crosscheck-foreign");  // not a crosscheck's: it stays
  // One killed in a pid namespace of its own names a pid that lives here
  // (its pid there); its free lock says it is gone.
  fs::create_directories(tmp + "/crosscheck-elsewhere");
  support::write_file(tmp + "/crosscheck-elsewhere/.owner", std::to_string(getpid()) + "\n");
  support::write_file(kit.dir + "/manifest", "main ./cat.sh\nprograms ./cat.sh\ninput 1\n");
  pid_t next = start_crosscheck(tmp, {"--problems", kit.problems, "run", "p"});
  int status = 0;
  waitpid(next, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(names_starting(tmp, "crosscheck-"), std::vector<std::string>{"crosscheck-foreign"});

  // Export, main slow: its staging folder beside the target.
  support::write_file(kit.dir + "/manifest", "main ./slow.sh\nprograms ./slow.sh\ninput 1\n");
  std::string out = kit.root.file("out");
  fs::create_directories(out);
  auto staged = kill_when_running(out, ".set.export-",
                                  {"--problems", kit.problems, "export", "p", out + "/set"});
  ASSERT_EQ(staged.size(), 1u);
  support::write_file(kit.dir + "/manifest", "main ./cat.sh\nprograms ./cat.sh\ninput 1\n");
  pid_t again = start_crosscheck(tmp, {"--problems", kit.problems, "export", "p", out + "/set"});
  waitpid(again, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(names_starting(out, ".set.export-").empty());
  EXPECT_TRUE(fs::exists(out + "/set"));
  EXPECT_EQ(names_starting(tmp, "crosscheck-"), std::vector<std::string>{"crosscheck-foreign"});
}

// 15: a fork bomb's run says that the process limit was reached; the
// honest run after it is accepted.
TEST(Sandbox, AForkBombSaysTheProcessLimitWasReached) {
  if (doctor_state("processes") != "yes") GTEST_SKIP() << "no pids cgroup here";
  const char bomb[] = "#!/usr/bin/env python3\nimport os\nwhile True:\n    try:\n        os.fork()\n"
                      "    except OSError:\n        pass\n";
  Kit kit("main ./cat.sh\nprograms ./bomb ./cat.sh\ntimelimit 0.5\nproclimit 16\ninput 1\n",
          {{"bomb", bomb}, {"cat.sh", kCat}});
  auto r = kit.crosscheck({"--json", "run", "p"}, "1");
  auto runs = runs_of(r.out);
  EXPECT_EQ(runs[0]["note"], "the process limit of 16 was reached: a fork was refused") << runs[0];
  EXPECT_EQ(runs[1]["end"], "exit 0") << runs[1];
  EXPECT_EQ(runs[1]["answer"], "1\n");
  auto table = kit.crosscheck({"run", "p"}, "1");
  EXPECT_NE(table.out.find("./bomb: TL (the process limit of 16 was reached: a fork was refused)"),
            std::string::npos) << table.out;
}

// 11: a run's working folder and /tmp hold at most the write cap together
// (the output cap and 16384 files by default): behind the launcher's walls
// a write past it fails as the run goes, without it the folder is measured
// at the end; either way the run is OL and says why, and the honest run
// after it in the same worker is accepted. The attacks stop at the first
// refused write, so they are bounded by the cap.
const char kCapNote[] =
    "the write cap was reached: its working folder and /tmp hold at most 67108864 bytes and 16384 files together";

TEST(Sandbox, AWorkingFolderBeyondItsCapsIsOL) {
  const Attack attacks[] = {
      {"writes 300 MiB in six files", "#!/usr/bin/env python3\ntry:\n    for i in range(6):\n"
       "        with open('f%d' % i, 'wb') as f:\n            for k in range(50): f.write(b'x' * (1 << 20))\n"
       "except OSError as e:\n    print('refused')\nprint(1)\n", "", "OL"},
      {"writes 100,000 files", "#!/usr/bin/env python3\nimport os\nos.mkdir('d')\ntry:\n"
       "    for i in range(100000): open('d/%d' % i, 'w').close()\n"
       "except OSError as e:\n    print('refused')\nprint(1)\n", "", "OL"},
      {"writes 300 MiB in /tmp", "#!/usr/bin/env python3\ntry:\n"
       "    with open('/tmp/f', 'wb') as f:\n        for k in range(300): f.write(b'x' * (1 << 20))\n"
       "except OSError as e:\n    print('refused')\nprint(1)\n", "", "OL"},
  };
  const bool capped = launcher_walls();
  const char* measured[] = {"its working folder holds more than 67108864 bytes",
                            "its working folder holds more than 16384 files", ""};
  for (std::size_t i = 0; i < std::size(attacks); ++i) {
    if (!capped && i == 2) continue;  // /tmp is then the host's
    Kit kit("programs ./attack ./cat.sh\ninput 1\n", {{"attack", attacks[i].script}, {"cat.sh", kCat}});
    auto r = kit.crosscheck({"--json", "run", "p"}, "1");
    expect_contained(kit, attacks[i], r);
    auto runs = runs_of(r.out);
    EXPECT_EQ(runs[0]["note"], capped ? kCapNote : measured[i]) << attacks[i].what;
    if (capped) {
      EXPECT_EQ(runs[0]["answer"], "refused\n1\n") << attacks[i].what << runs[0];
    }
  }
}

// The cap as a manifest and the command line set it, and a package's
// limits.output; what a run leaves within it reaches crosscheck (map.out).
TEST(Sandbox, TheWriteCapComesFromTheManifestTheOptionOrLimitsOutput) {
  if (!launcher_walls()) GTEST_SKIP() << "no launcher walls here";
  EXPECT_EQ(doctor_state("writes"), "yes");
  const std::string writer =
      "#!/usr/bin/env python3\nimport sys\nn = int(sys.stdin.read())\ntry:\n"
      "    open('out', 'wb').write(b'x' * (n << 20))\n    print('wrote', n)\n"
      "except OSError:\n    print('refused')\n";
  struct Case {
    const char* what;
    std::string manifest;
    std::vector<std::string> options;
    std::string end, note;
  } cases[] = {
      {"3 MiB under writelimit 4", "writelimit 4\n", {}, "exit 0", ""},
      {"5 MiB over writelimit 4", "writelimit 4\n", {}, "OL",
       "the write cap was reached: its working folder and /tmp hold at most 4194304 bytes and 16384 files together"},
      {"5 MiB over --write-limit 4", "writelimit 100\n", {"--write-limit", "4"}, "OL",
       "the write cap was reached: its working folder and /tmp hold at most 4194304 bytes and 16384 files together"},
  };
  const char* inputs[] = {"3", "5", "5"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Kit kit("programs ./writer\n" + cases[i].manifest + "input " + inputs[i] + "\n", {{"writer", writer}});
    std::vector<std::string> args = cases[i].options;
    args.insert(args.end(), {"--json", "run", "p"});
    auto r = kit.crosscheck(args, "1");
    ASSERT_TRUE(r.exited) << r.err;
    auto run = runs_of(r.out)[0];
    EXPECT_EQ(run["end"], cases[i].end) << cases[i].what << run;
    if (!cases[i].note.empty()) {
      EXPECT_EQ(run["note"], cases[i].note) << cases[i].what;
    }
  }
  // A package: limits.output 2 (MiB) caps its files too; 1 MiB is fine.
  Kit kit("");
  std::string package = kit.root.file("capped");
  fs::create_directories(package + "/data/secret");
  fs::create_directories(package + "/submissions/accepted");
  fs::create_directories(package + "/submissions/run_time_error");
  support::write_file(package + "/problem.yaml", "name: capped\nlimits:\n  output: 2\n");
  support::write_file(package + "/submissions/accepted/small.py",
                      "open('out', 'wb').write(b'x' * (1 << 20))\nprint(1)\n");
  support::write_file(package + "/submissions/run_time_error/big.py",
                      "open('out', 'wb').write(b'x' * (3 << 20))\nprint(1)\n");
  support::write_file(package + "/data/secret/1.in", "1\n");
  support::write_file(package + "/data/secret/1.ans", "1\n");
  auto r = kit.crosscheck({"--json", "run", package}, "1");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // map.out and a file in a subfolder come back to crosscheck from the cap.
  Kit mapped("programs ./mapper\nmode map\ninput 7\n",
             {{"mapper", "#!/bin/sh\nmkdir sub && cp map.in sub/x && cat sub/x map.in > map.out\n"}});
  auto m = mapped.crosscheck({"--json", "run", "p"}, "1");
  auto run = runs_of(m.out)[0];
  EXPECT_EQ(run["end"], "exit 0") << run << m.err;
  EXPECT_EQ(run["answer"], "7\n7\n") << run;
}

// A run's environment: the fixed three and what `env` lines and --env add,
// as written (no shell between); a name crosscheck does not take is an
// error at its line, or a usage error on the command line.
TEST(Sandbox, EnvLinesAndTheOptionAddVariablesAsTheyAre) {
  // A program printing its environment, without a shell that adds PWD.
  const std::pair<std::string, std::string> printer = {
      "env.sh", "#!/usr/bin/env python3\nimport os\nfor k, v in os.environ.items(): print(k + '=' + v)\n"};
  Kit kit("programs ./env.sh\nenv GREETING=a b  $HOME `x` \\n\nenv MODE=1\ninput 1\n", {printer});
  auto r = kit.crosscheck({"--env", "MODE=2", "--env", "EXTRA=", "--json", "run", "p"}, "1");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string out = runs_of(r.out)[0]["answer"];
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 6u) << out;
  EXPECT_EQ(lines[0], "EXTRA=");
  EXPECT_EQ(lines[1], "GREETING=a b  $HOME `x` \\n");
  EXPECT_EQ(lines[2].rfind("HOME=/", 0), 0u);
  EXPECT_EQ(lines[3], "LANG=C.UTF-8");
  EXPECT_EQ(lines[4], "MODE=2");
  EXPECT_EQ(lines[5], "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");

  struct Bad {
    std::string line, message;
  } bad[] = {
      {"env PATH=/evil", "manifest:2: the runs' PATH is fixed and cannot be set"},
      {"env =1", "manifest:2: an environment variable's name is a letter or '_', then letters, digits and '_'"},
      {"env 1A=1", "manifest:2: an environment variable's name is a letter or '_', then letters, digits and '_'"},
      {"env NOVALUE", "manifest:2: an environment variable is written NAME=VALUE"},
      {"writelimit 0", "manifest:2: write limit must be a number of MiB from 1 to 1048576"},
      {"writefiles 1e3", "manifest:2: write file limit must be a whole number from 1 to 1000000"},
  };
  for (const auto& b : bad) {
    Kit broken("programs ./env.sh\n" + b.line + "\ninput 1\n", {printer});
    auto e = broken.crosscheck({"run", "p"}, "1");
    EXPECT_EQ(e.status, 2) << b.line;
    EXPECT_NE(e.err.find(b.message), std::string::npos) << b.line << "\n" << e.err << e.out;
  }
  Kit twice("programs ./env.sh\nenv A=1\nenv A=2\ninput 1\n", {printer});
  auto t = twice.crosscheck({"run", "p"}, "1");
  EXPECT_EQ(t.status, 2);
  EXPECT_NE(t.err.find("manifest:3: 'env A' named twice"), std::string::npos) << t.err << t.out;
  auto usage = kit.crosscheck({"--env", "HOME=/", "run", "p"}, "1");
  EXPECT_EQ(usage.status, 2) << usage.err;
  EXPECT_NE(usage.err.find("the runs' HOME is fixed and cannot be set"), std::string::npos) << usage.err;
}

// 12: without a cgroup measuring CPU time (an ordinary user without a
// delegation: as root, the test runs crosscheck as user 65534), the CPU of
// children nobody waits for counts while they burn it, through /proc below
// the launcher: a 0.2 s limit stops three spinning children at TL within a
// second, not at the wall clock's 60 times the limit.
TEST(Sandbox, ChildrenNobodyWaitsForCountTowardTheLimitWithoutACgroup) {
  Kit kit("programs ./spin.sh ./cat.sh\ntimelimit 0.2\ninput 1\n",
          {{"spin.sh", "#!/bin/sh\nfor i in 1 2 3; do (while :; do :; done) & done\nexec sleep 30\n"},
           {"cat.sh", kCat}});
  fs::permissions(kit.root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  std::string out = kit.root.file("out"), err = kit.root.file("err"), cache = kit.root.file("cache");
  fs::create_directory(cache);
  fs::permissions(cache, fs::perms::all);
  std::string program = support::bin_path("crosscheck");
  std::vector<std::string> args = {program, "--problems", kit.problems, "--cache", cache, "-j", "1", "--json", "run", "p"};
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0))
      _exit(126);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << support::read_file(err);
  auto runs = runs_of(support::read_file(out));
  EXPECT_EQ(runs[0]["end"], "TL") << runs[0] << support::read_file(err);
  EXPECT_LT(runs[0]["wall_seconds"].get<double>(), 1.0) << runs[0];
  EXPECT_EQ(runs[1]["end"], "exit 0") << runs[1];
  EXPECT_EQ(runs[1]["answer"], "1\n");
}

}  // namespace
