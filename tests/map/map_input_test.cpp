// Input the map format leaves open, and the files around it: every malformed
// map.in is the verdict "No" with nothing on standard error; a missing map.in
// is "No" with one line saying so.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "map_harness.h"

namespace {

// Fifteen edges that make a valid map under the header "11 15". The table below mostly announces
// 16 and spoils or omits the last pair, so the rest of the map gives no reason for a "No". It must
// stay defined before kUnusable, whose initialisers read it.
const std::string kStandardEdges =
    "1 2\n1 3\n1 4\n1 5\n1 6\n2 3\n3 4\n4 5\n5 6\n6 2\n2 7\n3 8\n4 9\n5 10\n6 11\n";

struct UnusableCase {
  // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string map_in;
};

// Makes GoogleTest print the case name for a parameter instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const UnusableCase& c) { return os << c.name; }

// 4294967307 is 2^32 + 11: a reader that cut it to 32 bits would see 11 and accept the standard
// map, so this row tells a range check from a silent wrap.
const UnusableCase kUnusable[] = {
    {"Empty", ""},
    {"NoNumbers", "eleven vertices\n"},
    {"ZeroVertices", "0 0\n"},
    {"NegativeVertexCount", "-3 0\n"},
    {"NegativeVertexCountWithEdge", "-3 1\n1 1\n"},
    {"EdgeCountMissing", "11\n"},
    {"NegativeEdgeCount", "11 -1\n" + kStandardEdges},
    {"TruncatedEdgeList", "11 16\n" + kStandardEdges},
    {"HalfAPair", "11 16\n" + kStandardEdges + "7\n"},
    {"WordAmongEdges", "11 15\n1 2\n1 x\n" + kStandardEdges},
    {"VertexZero", "11 16\n" + kStandardEdges + "0 7\n"},
    {"VertexNegative", "11 16\n" + kStandardEdges + "7 -8\n"},
    {"VertexBeyondCount", "11 16\n" + kStandardEdges + "7 12\n"},
    {"VertexLowest32Bit", "11 16\n" + kStandardEdges + "-2147483648 1\n"},
    {"VertexBeyond32Bit", "11 16\n" + kStandardEdges + "4294967297 1\n"},
    {"VertexCountBeyond32Bit", "4294967307 15\n" + kStandardEdges},
    {"VertexCountTooLargeToAllocate", "2147483647 15\n" + kStandardEdges},
    {"EdgeCountTooLargeForTheFile", "11 2147483647\n" + kStandardEdges},
};

class MapUnusableInput : public testing::TestWithParam<UnusableCase> {};

TEST_P(MapUnusableInput, IsRejectedQuietly) {
  for (const std::string& program : maptest::kPrograms) {
    SCOPED_TRACE(program);
    const auto o = maptest::run_on(program, GetParam().map_in);
    ASSERT_TRUE(o.run.exited) << "signal " << o.run.signal << "\n" << o.run.err;
    EXPECT_EQ(o.run.status, 0);
    EXPECT_EQ(o.map_out, "No\n");
    // Progress lines go to standard error, so an empty one also shows that no check had passed
    // before the rejection.
    EXPECT_EQ(o.run.err, "");
    EXPECT_EQ(o.run.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Validators, MapUnusableInput, testing::ValuesIn(kUnusable),
                         [](const testing::TestParamInfo<UnusableCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(MapFiles, MissingInputIsNoWithOneLineOnStandardError) {
  for (const std::string& program : maptest::kPrograms) {
    SCOPED_TRACE(program);
    // The directory is set up by hand because run_on would write a map.in.
    support::TempDir dir;
    const auto r = support::run(program, {}, "", dir.path());
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read_text("map.out"), "No\n");
    EXPECT_EQ(r.err, program + ": cannot open map.in: No such file or directory\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(MapFiles, StandardInputIsNotRead) {
  support::TempDir dir;
  // A single vertex is a "No" without progress lines, while standard input offers a valid map.
  // Reading the wrong source would change both results.
  dir.write("map.in", "1 0\n");
  const auto r = support::run("mapcheck2", {}, "11 15\n" + kStandardEdges, dir.path());
  EXPECT_EQ(dir.read_text("map.out"), "No\n");
  EXPECT_EQ(r.err, "");
}

TEST(MapFiles, OldMapOutIsReplaced) {
  for (const std::string& program : maptest::kPrograms) {
    SCOPED_TRACE(program);
    support::TempDir dir;
    dir.write("map.in", "11 15\n" + kStandardEdges);
    // Longer than "Yes\n", so a validator that overwrote the file without truncating it would
    // leave a tail and fail the comparison.
    dir.write("map.out", "No\nsomething much longer left from an earlier run\n");
    const auto r = support::run(program, {}, "", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read_text("map.out"), "Yes\n");
  }
}

TEST(MapFiles, UnwritableMapOutEndsWithStatus2) {
  for (const std::string& program : maptest::kPrograms) {
    SCOPED_TRACE(program);
    support::TempDir dir;
    dir.write("map.in", "11 15\n" + kStandardEdges);
    // A directory of that name blocks the opening even for root, which permission bits would not
    // stop.
    std::filesystem::create_directory(dir.file("map.out"));
    const auto r = support::run(program, {}, "", dir.path());
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    // The reason is the C runtime's: a directory cannot be opened for writing.
    const std::string reason = support::kWindowsPrograms ? "Permission denied" : "Is a directory";
    EXPECT_EQ(r.err, program + ": cannot open map.out for writing: " + reason + "\n");
  }
}

}  // namespace

namespace {

// Runs program in dir with its address space limited to `bytes`, standard
// error going to the file "err" there. Returns the wait status.
int run_with_address_limit(const std::string& program, const support::TempDir& dir, rlim_t bytes) {
  const std::string path = support::bin_path(program);
  const std::string err = dir.file("err");
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{bytes, bytes};
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // All of this happens in the child, so the test process keeps its own directory, standard
    // error and memory limit. The redirection, directory and limit survive the exec.
    if (err_fd < 0 || dup2(err_fd, 2) < 0 || chdir(dir.path().c_str()) != 0 ||
        setrlimit(RLIMIT_AS, &limit) != 0) {
      // _exit skips the exit handlers and stdio buffers copied from the parent. 126 means the
      // setup failed and 127 below that the exec did; either fails the caller's check for status
      // 0.
      _exit(126);
    }
    // execl is variadic, so its terminator must be passed as a typed null pointer.
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(MapFiles, VertexCountBeyondTheMemoryAtHandIsNo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer ends a process whose allocation fails";
#endif
  if (support::kWindowsPrograms) GTEST_SKIP() << "an address-space limit is set on Linux processes";
  for (const std::string& program : maptest::kPrograms) {
    SCOPED_TRACE(program);
    support::TempDir dir;
    // 10^8 neighbour lists need more than 2 GB; the process may have 1 GB.
    dir.write("map.in", "100000000 15\n" + kStandardEdges);
    const int status = run_with_address_limit(program, dir, rlim_t{1} << 30);
    // An allocation failure that nobody catches would abort the process, which shows up here as a
    // signal instead of an exit.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.read_text("map.out"), "No\n");
    EXPECT_EQ(dir.read("err"), "");
  }
}

}  // namespace
