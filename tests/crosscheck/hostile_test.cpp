// crosscheck against hostile manifests and programs: test files that point
// outside their folder, full disks, descendants that escape the process
// group, a map.out that is no file, unbounded limits, thousands of programs,
// signals in CPU-bound phases, an unwritable standard output, control bytes
// on the way to the terminal, malformed approved files, an export that
// would replace the problem itself, and the readers of files left behind.
// Problems are built in temporary folders; their programs are small shell
// scripts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comparing/approved_file.h"
#include "problem/time_limit.h"
#include "running/temp_dir.h"
#include "kit.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
const std::string kFixtures = FIXTURE_DIR;

const char kCat[] = "#!/bin/sh\nexec cat\n";

using kit::Kit;
using kit::process_with;

// crosscheck started with its streams on files and TMPDIR set, for the tests
// that signal it or give it an unwritable standard output.
struct Started {
  pid_t pid = -1;

  Started(const std::vector<std::string>& args, const std::string& out, const std::string& err,
          const std::string& tmpdir) {
    std::string program = support::bin_path("crosscheck");
    pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      setenv("TMPDIR", tmpdir.c_str(), 1);
      std::vector<char*> argv{program.data()};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }

  // The wait status; a run still going after `patience` is killed and
  // reported as -1 (the behaviour under test is that it ends by itself).
  int wait(std::chrono::seconds patience) {
    auto give_up = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }
};

// The runs of test `t` of the only problem of a `--json run` document.
nlohmann::json runs_of(const std::string& out, std::size_t t = 0) {
  return nlohmann::json::parse(out)["problems"][0]["tests"][t]["runs"];
}

bool empty_folder(const std::string& path) { return fs::is_empty(path); }

// ---- file tests stay below the problem's folder ----------------------------

TEST(HostileManifest, FileTestOutsideItsFolderIsAManifestError) {
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"parent folder", "../outside.in"},
      {"absolute path", "/etc/passwd"},
      {"through a subfolder", "tests/../../outside.in"},
      {"symlink to a system file", "link.in"},
      {"symlink to a folder outside", "linked/outside.in"},
      {"a folder", "tests"},
      {"a FIFO", "fifo.in"},
  };
  for (const auto& c : cases) {
    Kit kit("programs cat.sh\nfile " + c.path + "\ninput 1\n", {{"cat.sh", kCat}});
    support::write_file(kit.problems + "/outside.in", "secret\n");
    fs::create_directories(kit.dir + "/tests");
    fs::create_symlink("/etc/passwd", kit.dir + "/link.in");
    fs::create_directory_symlink(kit.problems, kit.dir + "/linked");
    ASSERT_EQ(mkfifo((kit.dir + "/fifo.in").c_str(), 0644), 0);
    auto r = kit.crosscheck({"--bin", kit.dir, "run", "p"});
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_NE(r.err.find("/p/manifest:2: "), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out.find("secret"), std::string::npos) << c.what;
    EXPECT_EQ(r.out.find("root:"), std::string::npos) << c.what;
    EXPECT_NE(r.out.find("1 test"), std::string::npos) << c.what << ": the test is left out\n"
                                                       << r.out;
    // export copies nothing of it either.
    auto e = kit.crosscheck({"export", "p", kit.root.file("out")});
    EXPECT_EQ(e.status, 2) << c.what;
    EXPECT_FALSE(fs::exists(kit.root.file("out"))) << c.what;
  }
}

TEST(HostileManifest, FileTestBelowItsFolderStillWorks) {
  Kit kit("programs ./cat.sh\nfile tests/a.in\nfile via-link.in\n", {{"cat.sh", kCat}});
  fs::create_directories(kit.dir + "/tests");
  support::write_file(kit.dir + "/tests/a.in", "7\n");
  fs::create_symlink("tests/a.in", kit.dir + "/via-link.in");
  auto r = kit.crosscheck({"--json", "run", "p"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(runs_of(r.out, 0)[0]["answer"], "7\n");
  EXPECT_EQ(runs_of(r.out, 1)[0]["answer"], "7\n");
}

// ---- full disks ---------------------------------------------------------------

TEST(FullDisk, WriteHelperChecksTheWriteAndTheClose) {
  crosscheck::Status full = crosscheck::write_whole_file("/dev/full", "a small answer\n");
  ASSERT_FALSE(full);
  const std::string& error = full.diagnostic().message;
  EXPECT_NE(error.find("cannot write /dev/full"), std::string::npos) << error;
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_TRUE(crosscheck::write_whole_file("/dev/null", "fine\n"));
}

// The readers of files a program or a setter left: what is no regular file
// is there is none, what is over the cap is refused, never cut.
TEST(FileReaders, RegularFileWithinItsCapOrNone) {
  support::TempDir dir;
  dir.write("answer", "Yes\n");
  dir.write("big", std::string(11, 'x'));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  fs::create_symlink(dir.file("answer"), dir.file("link"));
  fs::create_directory(dir.file("folder"));
  struct Case {
    const char* name;
    bool refused;                       // a diagnostic: more than the cap
    std::optional<std::string> bytes;   // nullopt: no regular file there
  };
  const Case cases[] = {
      {"answer", false, "Yes\n"}, {"big", true, std::nullopt},  {"fifo", false, std::nullopt},
      {"link", false, std::nullopt}, {"folder", false, std::nullopt}, {"none", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = crosscheck::read_regular_file(dir.file(c.name), 10);
    ASSERT_EQ(!read, c.refused) << c.name;
    if (c.refused) {
      EXPECT_EQ(read.diagnostic().message, dir.file(c.name) + ": more than 10 bytes");
      continue;
    }
    EXPECT_EQ(*read, c.bytes) << c.name;
  }
  auto whole = crosscheck::read_whole_file(dir.file("big"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, std::string(11, 'x'));
  auto missing = crosscheck::read_whole_file(dir.file("none"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.diagnostic().message, "cannot read " + dir.file("none") + ": No such file or directory");
}

// The temporary root goes with the object that holds it last.
TEST(FileReaders, MovedTemporaryRootIsRemovedOnceByItsLastHolder) {
  std::string path, folder;
  {
    std::optional<crosscheck::TempRoot> held;
    {
      auto made = crosscheck::TempRoot::make();
      ASSERT_TRUE(made) << made.diagnostic().message;
      path = made->path();
      held.emplace(std::move(*made));
    }  // the moved-from root goes first, and leaves the folder alone
    auto made_folder = held->make_folder("x");
    ASSERT_TRUE(made_folder) << made_folder.diagnostic().message;
    folder = *made_folder;
    EXPECT_TRUE(folder.starts_with(path + "/x-")) << folder;
    EXPECT_TRUE(fs::is_directory(folder));
  }
  EXPECT_FALSE(fs::exists(path));
}

// A tmpfs of 64 KiB filled to the last byte; skipped where mounting is not
// allowed (not root).
class FullFileSystem : public ::testing::Test {
 protected:
  support::TempDir base;
  std::string mount_point = base.file("full");
  bool mounted = false;

  void SetUp() override {
    fs::create_directories(mount_point);
    if (geteuid() != 0 || mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "needs root to mount a small tmpfs";
    mounted = true;
    fs::create_directories(mount_point + "/tmp");
    int fd = open((mount_point + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    while (write(fd, block, 1) > 0) {
    }
    close(fd);
  }
  void TearDown() override {
    if (mounted) umount2(mount_point.c_str(), MNT_DETACH);
  }
};

TEST_F(FullFileSystem, ExportOntoAFullDiskIsAnError) {
  Kit kit("programs cat.sh\nmain cat.sh\ninput 12345\n", {{"cat.sh", kCat}});
  auto r = kit.crosscheck({"--bin", kit.dir, "export", "p", mount_point + "/out"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(mount_point + "/out"));
}

TEST_F(FullFileSystem, RunWithTemporaryFilesOnAFullDiskIsAnError) {
  Kit kit("programs cat.sh\ninput 12345\n", {{"cat.sh", kCat}});
  std::string out = base.file("out"), err = base.file("err");
  Started s({"--problems", kit.problems, "--bin", kit.dir, "run", "p"}, out, err,
            mount_point + "/tmp");
  int status = s.wait(std::chrono::seconds(60));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << support::read_file(err);
  EXPECT_NE(support::read_file(err).find("cannot write "), std::string::npos);
}

// ---- descendants that leave the process group ------------------------------

TEST(HostileProgram, EscapedDescendantDoesNotOutliveTheRun) {
  auto r = support::run("crosscheck", {"--problems", kFixtures, "--json", "run", "escaping"});
  EXPECT_EQ(r.status, 0) << r.err;
  // leaves.sh ended at once with its answer; stays.sh, which only sleeps,
  // was stopped by the wall clock at 3 x 0.5 s.
  auto runs = runs_of(r.out);
  // The escapee is part of the run until it is swept, so a line of it may
  // come before the end.
  EXPECT_EQ(runs[0]["end"], "exit 0");
  EXPECT_TRUE(runs[0]["answer"].get<std::string>().starts_with("done\n")) << runs[0]["answer"];
  EXPECT_EQ(runs[1]["end"], "WALL");
  EXPECT_LT(runs[1]["wall_seconds"].get<double>(), 5.0);
  EXPECT_FALSE(process_with("crosscheck-escapee"));
}

// ---- map.out is a regular file, read up to the output cap -------------------

TEST(HostileProgram, MapOutMustBeARegularFileWithinTheCap) {
  struct Case {
    const char* what;
    std::string makes;  // shell commands in the run's working directory
    std::string end;    // how the run ended
    bool missing;       // shown as no map.out
    std::string answer;
  };
  const Case cases[] = {
      {"a FIFO", "mkfifo map.out", "exit 0", true, ""},
      {"a symlink to /dev/zero", "ln -s /dev/zero map.out", "exit 0", true, ""},
      {"a folder", "mkdir map.out", "exit 0", true, ""},
      {"over 64 MiB", "head -c 67108865 /dev/zero > map.out", "OL", false, ""},
      {"a plain answer", "echo Yes > map.out", "exit 0", false, "Yes\n"},
  };
  for (const auto& c : cases) {
    Kit kit("programs ./v.sh\nmode map\ninput 1\n",
            {{"v.sh", "#!/bin/sh\n" + c.makes + "\n"}});
    auto r = kit.crosscheck({"--json", "run", "p"});
    auto run = runs_of(r.out)[0];
    EXPECT_EQ(run["end"], c.end) << c.what;
    EXPECT_EQ(run.contains("answer_missing"), c.missing) << c.what;
    EXPECT_EQ(run["answer"], c.answer) << c.what;
  }
}

// ---- limits are bounded ------------------------------------------------------

TEST(Limits, TimeLimitIsFinitePositiveAndAtMostADay) {
  for (const char* bad : {"inf", "nan", "1e10", "86400.5", "0", "-1", "1e400", "2s", ""}) {
    EXPECT_FALSE(crosscheck::parse_time_limit(bad)) << bad;
  }
  EXPECT_EQ(crosscheck::parse_time_limit("86400").value(), 86400.0);
  EXPECT_EQ(crosscheck::parse_time_limit("0.25").value(), 0.25);
}

TEST(Limits, HugeLimitInTheManifestOrOnTheCommandLineIsRefused) {
  for (const char* bad : {"inf", "nan", "1e10", "1e12"}) {
    Kit kit(std::string("programs ./cat.sh\ntimelimit ") + bad + "\ninput 1\n", {{"cat.sh", kCat}});
    auto r = kit.crosscheck({"run", "p"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("/p/manifest:2: time limit must be a number of seconds above 0 and at "
                         "most 86400"),
              std::string::npos)
        << bad << "\n" << r.err;
    auto t = kit.crosscheck({"--tl", bad, "run", "p"});
    EXPECT_EQ(t.status, 2) << bad;
    EXPECT_NE(t.err.find("time limit must be"), std::string::npos) << bad << "\n" << t.err;
    EXPECT_EQ(t.out, "") << bad;
  }
}

// ---- thousands of programs ---------------------------------------------------

TEST(ManyPrograms, ThreeThousandNamesParseAndARepeatIsFound) {
  std::string line = "programs";
  for (int i = 0; i < 3000; ++i) line += " p" + std::to_string(i);
  Kit kit(line + " p17\n");
  auto r = kit.crosscheck({"--bin", kit.dir, "run", "p"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("/p/manifest:1: program 'p17' named twice"), std::string::npos);
}

TEST(ManyPrograms, AgreementBeyondTwentyFourProgramsIsWithTheReferenceOnly) {
  std::string line = "programs";
  Kit kit("input 1\n");
  for (int i = 1; i <= 30; ++i) {
    line += " ./p" + std::to_string(i);
    kit.script("p" + std::to_string(i), kCat);
  }
  support::write_file(kit.dir + "/manifest", line + "\nmain ./p3\ninput 1\n");
  auto r = kit.crosscheck({"--color", "never", "run", "p"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("./p3 1/1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("./p1 1/1"), std::string::npos) << "only main is the reference";
  EXPECT_NE(r.out.find("(the reference: the others list their agreement with it)"),
            std::string::npos);
}

// ---- signals end every phase ---------------------------------------------------

TEST(Signals, TerminationWhileParsingAHugeManifestEndsAtOnceAndCleansUp) {
  for (int sig : {SIGTERM, SIGINT}) {
    support::TempDir root;
    fs::create_directories(root.file("problems/p"));
    fs::create_directories(root.file("tmp"));
    {
      std::ofstream m(root.file("problems/p/manifest"));
      m << "programs cat.sh\n";
      for (int i = 0; i < 1000000; ++i) m << "input " << i << "\n";
    }
    Started s({"--problems", root.file("problems"), "run", "p"}, root.file("out"),
              root.file("err"), root.file("tmp"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(s.pid, sig);
    int status = s.wait(std::chrono::seconds(30));
    ASSERT_TRUE(WIFEXITED(status)) << "still running long after the signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_NE(support::read_file(root.file("err")).find("crosscheck: interrupted"),
              std::string::npos);
    EXPECT_TRUE(empty_folder(root.file("tmp"))) << "the temporary folder is removed";
  }
}

// ---- standard output -------------------------------------------------------------

TEST(Output, UnwritableStandardOutputIsExitTwo) {
  support::TempDir root;
  for (std::vector<std::string> args : {std::vector<std::string>{"run", "echo"},
                                        std::vector<std::string>{"--json", "run", "echo"},
                                        std::vector<std::string>{"doctor"},
                                        std::vector<std::string>{"new", root.file("fresh")},
                                        std::vector<std::string>{"--cache", root.file("cache"), "clean-cache"}}) {
    std::vector<std::string> all = {"--problems", kFixtures, "--bin", kFixtures + "/bin"};
    all.insert(all.end(), args.begin(), args.end());
    Started s(all, "/dev/full", root.file("err"), "/tmp");
    int status = s.wait(std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << args.back();
    EXPECT_NE(support::read_file(root.file("err")).find("crosscheck: cannot write standard output"),
              std::string::npos) << args.back();
  }
}

// ---- bytes on their way to the terminal ------------------------------------------

TEST(Escaping, ManifestTextAndProgramOutputReachTheTerminalEscaped) {
  Kit kit("programs ./cat.sh ./loud.sh\nmain ./loud.sh\ninput a\x1b[31mRED\x07\n",
          {{"cat.sh", kCat},
           {"loud.sh", "#!/bin/sh\nprintf 'clear\\033[2J\\033]0;pwned\\007\\n' >&2\nexit 3\n"}});
  auto r = kit.crosscheck({"--color", "never", "run", "p"});
  EXPECT_EQ(r.status, 1) << r.err;  // main fails: it is always expected accepted
  EXPECT_NE(r.out.find("input a\\x1B[31mRED\\x07"), std::string::npos) << r.out;
  Kit broken("programs ./cat.sh\nbogus\x1b]0;t\x07\n", {{"cat.sh", kCat}});
  auto b = broken.crosscheck({"run", "p"});
  EXPECT_EQ(b.status, 2);
  EXPECT_NE(b.err.find("unknown statement 'bogus\\x1B]0;t\\x07'"), std::string::npos) << b.err;
  auto e = kit.crosscheck({"export", "p", kit.root.file("out")});
  EXPECT_EQ(e.status, 2);
  EXPECT_NE(e.err.find("clear\\x1B[2J\\x1B]0;pwned\\x07"), std::string::npos) << e.err;
  for (const auto* text : {&r.out, &r.err, &b.err, &e.err}) {
    EXPECT_EQ(text->find('\x1b'), std::string::npos);
    EXPECT_EQ(text->find('\x07'), std::string::npos);
  }
}

// ---- approved files name each manifest program at most once ---------------------

TEST(ApprovedFile, RepeatedProgramIsMalformedAndAnUnknownOneStale) {
  struct Case {
    const char* programs;
    int status;
    const char* message;  // on standard error when malformed, else on standard output
  };
  const Case cases[] = {
      {"programs cat.sh cat.sh", 2, "/p/approved:2: program 'cat.sh' named twice"},
      {"programs cat.sh zz", 1,
       "/p/approved:2: stale: names programs the manifest no longer has (zz): run approve\n"},
  };
  for (const auto& c : cases) {
    Kit kit("programs cat.sh\ninput 1\n", {{"cat.sh", kCat}});
    support::write_file(kit.dir + "/approved",
                        std::string("# approved\n") + c.programs + "\nA A input 1\n");
    auto r = kit.crosscheck({"--bin", kit.dir, "run", "p"});
    EXPECT_EQ(r.status, c.status) << c.programs;
    const std::string& where = c.status == 2 ? r.err : r.out;
    EXPECT_NE(where.find(c.message), std::string::npos) << c.programs << "\n" << r.out << r.err;
  }
  auto parsed = crosscheck::parse_approved("programs a b a\n", "f");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(crosscheck::diagnostic_text(parsed.diagnostic()), "f:1: program 'a' named twice");
}

// ---- export --force never replaces the problem ------------------------------------

TEST(Export, ForceRefusesAFolderHoldingTheProblem) {
  Kit kit("programs cat.sh\nmain cat.sh\ninput 1\n", {{"cat.sh", kCat}});
  for (const std::string& target : {kit.dir, kit.problems, kit.root.path(), kit.dir + "/"}) {
    auto r = kit.crosscheck({"--bin", kit.dir, "export", "p", target, "--force"});
    EXPECT_EQ(r.status, 2) << target;
    EXPECT_NE(r.err.find("it holds"), std::string::npos) << target << "\n" << r.err;
    EXPECT_TRUE(fs::exists(kit.dir + "/manifest")) << target;
  }
}

}  // namespace
