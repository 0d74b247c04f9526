// crosscheck where many hands and machines share one problem: builds made
// once and run on a PATH without a compiler, damaged cache entries, relative
// cache folders, concurrent `stress --add` through a symlinked manifest, and
// an export that would replace the problem's own files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = FIXTURE_DIR;

// Counts overlapping occurrences too, because the search resumes one character after each hit:
// "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A problem of one C++ and one Python program that agree, in dir/sum.
void write_sum_problem(const support::TempDir& dir) {
  fs::create_directories(dir.file("sum"));
  // Prints the sum and a newline exactly as the Python program does: 6, 5 and 15 for the three
  // inputs.
  dir.write("sum/a.cpp", "#include <iostream>\nint main() { long long a, s = 0; while (std::cin >> a) s += a; "
                         "std::cout << s << \"\\n\"; }\n");
  dir.write("sum/b.py", "import sys\nprint(sum(int(x) for x in sys.stdin.read().split()))\n");
  dir.write("sum/manifest", "programs a.cpp b.py\ninput 1 2 3\ninput 5\ninput 7 8\n");
}

// Runs a shell command line; its exit status.
int shell(const std::string& line) {
  // system returns a wait status, which has to be decoded. A shell ended by a signal gives -1,
  // which no expectation here accepts.
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The order matters: a shard is first run on an empty cache, then the build fills it, then both
// shards run from it without a compiler. Their merge must agree with an undivided run.
TEST(Cluster, BuiltOnceShardsRunWithoutACompilerAndMergeAsTheRun) {
  support::TempDir dir;
  write_sum_problem(dir);
  // Called by its path, because the reduced PATH below holds only python3 and sh.
  const std::string x = support::bin_path("crosscheck");
  // A PATH with an interpreter and a shell, and no compiler.
  fs::create_directories(dir.file("nodebin"));
  for (const char* tool : {"python3", "sh"}) {
    std::string found;
    for (const char* d : {"/usr/bin/", "/bin/"})
      if (found.empty() && fs::exists(std::string(d) + tool)) found = std::string(d) + tool;
    ASSERT_FALSE(found.empty()) << tool;
    fs::create_symlink(found, dir.file(std::string("nodebin/") + tool));
  }
  // Before the build, a node without a compiler says what to do.
  auto unbuilt = "cd " + dir.path() + " && PATH=" + dir.file("nodebin") + " " + x +
                 " --cache cache --color never run --shard 1/2 --part p1.json ./sum 2>err.txt";
  // The missing build does not fail the command; it is recorded in the part file, which the later
  // shard 1 overwrites.
  EXPECT_EQ(shell(unbuilt), 0);
  EXPECT_NE(dir.read("p1.json").find("is not built"), std::string::npos);

  // Runs with the test's own PATH, where a compiler can be found, and fills the cache the shards
  // use.
  auto built = support::run("crosscheck", {"--cache", "cache", "build", "./sum"}, "", dir.path());
  ASSERT_EQ(built.status, 0) << built.err;
  for (int k = 1; k <= 2; ++k)
    ASSERT_EQ(shell("cd " + dir.path() + " && PATH=" + dir.file("nodebin") + " " + x +
                    " --cache cache run --shard " + std::to_string(k) + "/2 --part p" + std::to_string(k) +
                    ".json ./sum"),
              0);
  auto whole = support::run("crosscheck", {"--cache", "cache", "--color", "never", "--json", "run", "./sum"},
                            "", dir.path());
  // Started from "/" and without a cache option, so the part files alone must be enough to merge.
  auto merged = support::run("crosscheck", {"--color", "never", "--json", "merge", dir.file("p1.json"),
                                            dir.file("p2.json")},
                             "", "/");
  EXPECT_EQ(merged.status, whole.status) << merged.err;
  EXPECT_EQ(whole.status, 0) << whole.err;
  // Three tests times two programs, all in agreement, give six runs in group A.
  EXPECT_EQ(count(merged.out, "\"group\": \"A\""), 6u) << merged.out;
}

TEST(Cluster, DamagedCacheEntryIsRebuiltAndSaidOnce) {
  support::TempDir dir;
  write_sum_problem(dir);
  auto first = support::run("crosscheck", {"--cache", "cache", "run", "./sum"}, "", dir.path());
  ASSERT_EQ(first.status, 0) << first.err;
  // The build is recognised by its file name of 64 characters; other entries of the cache folder
  // are passed over.
  std::string build;
  for (const auto& e : fs::directory_iterator(dir.file("cache")))
    if (e.path().filename().string().size() == 64) build = e.path().string();
  ASSERT_FALSE(build.empty());
  // The first damage is a script that would run and print a wrong answer, the second a file cut
  // off after its first four bytes. The literal is split because "E" is a hexadecimal digit and
  // would be taken into the escape.
  for (const char* damage : {"#!/bin/sh\necho 42\n", "\x7f" "ELF"}) {
    support::write_file(build, damage);
    // Keeps the damaged file executable, so that its content and not a missing permission gives it
    // away.
    fs::permissions(build, fs::perms::owner_all);
    // --fresh: the rebuilt build runs, rather than its runs kept from the first.
    auto again = support::run("crosscheck", {"--cache", "cache", "--json", "run", "--fresh", "./sum"}, "", dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    // Three tests use the build, but the damage is reported once.
    EXPECT_EQ(count(again.err, "does not match its recorded hash; rebuilt"), 1u) << again.err;
    // Only the input 1 2 3 sums to 6, once for each program. Had the script run, its 42 would have
    // left a single match.
    EXPECT_EQ(count(again.out, "\"answer\": \"6\\n\""), 2u) << again.out;
  }
}

TEST(Cluster, RelativeCacheAndHomeWorkFromTheProblemsFolder) {
  support::TempDir dir;
  write_sum_problem(dir);
  auto relative = support::run("crosscheck", {"--cache", "../cache", "run", "."}, "", dir.file("sum"));
  EXPECT_EQ(relative.status, 0) << relative.out << relative.err;
  // "../cache" is taken from the folder the command runs in, sum, and so lies beside it.
  EXPECT_TRUE(fs::exists(dir.file("cache")));
  // Without the test process's own cache folder: the default one, in HOME.
  EXPECT_EQ(shell("cd " + dir.file("sum") + " && env -u XDG_CACHE_HOME HOME=home " + support::bin_path("crosscheck") +
                  " run . >/dev/null"),
            0);
  // HOME was given as the relative "home", so the default cache appears below sum. XDG_CACHE_HOME
  // is unset for that command because it would otherwise take precedence.
  EXPECT_TRUE(fs::exists(dir.file("sum/home/.cache/crosscheck/builds")));
}

TEST(Cluster, ConcurrentStressAddsKeepEveryLineThroughASymlink) {
  support::TempDir dir;
  fs::create_directories(dir.file("split"));
  fs::copy_file(kFixtures + "/split/manifest", dir.file("kept-manifest"));
  // A relative link target is resolved from the link's own folder, split, hence the "..".
  fs::create_symlink("../kept-manifest", dir.file("split/manifest"));
  std::string line = support::bin_path("crosscheck") + " --problems " + dir.path() + " --bin " + kFixtures +
                     "/bin -j 1 stress split --runs 12 --add >/dev/null 2>&1";
  std::string all;
  // Each command runs in a background subshell and appends its exit status to a shared file; the
  // final wait holds the shell until all eight are done.
  for (int i = 0; i < 8; ++i) all += "(" + line + "; echo $? >> " + dir.file("status") + ") & ";
  shell(all + "wait");
  EXPECT_EQ(count(dir.read("status"), "1\n"), 8u) << dir.read("status");
  // Renaming a new file over the manifest's path would have replaced the link with a plain file.
  EXPECT_TRUE(fs::is_symlink(dir.file("split/manifest")));
  // One mark from each of the eight commands: had two of them read the same old text and written
  // it back, one addition would be lost.
  EXPECT_EQ(count(dir.read("kept-manifest"), "# added by crosscheck stress"), 8u) << dir.read("kept-manifest");
}

// The export target is the folder that holds the manifest's own input file. Even with --force the
// command must refuse with status 2 and leave that file's content alone.
TEST(Cluster, ExportForceNeverReplacesAFolderOfTheProblemsFiles) {
  support::TempDir dir;
  fs::create_directories(dir.file("p/tests"));
  dir.write("p/tests/1.in", "1 2\n");
  dir.write("p/manifest", "programs cat.sh cat2.sh\nmain cat.sh\nfile tests/1.in\n");
  auto r = support::run("crosscheck", {"--bin", kFixtures + "/bin", "export", "p", "p/tests", "--force"}, "",
                        dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("which the manifest uses"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("p/tests/1.in"), "1 2\n");
}

}  // namespace
