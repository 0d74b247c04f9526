// A setter's own problem: programs built from sources and cached, a checker
// that needs main's answer, `crosscheck new`, problems named by path, and
// the manifest's messages.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kFixtures = FIXTURE_DIR;

// A generous time limit: the skeleton's Python starts slowly on a busy machine.
support::RunResult crosscheck(const std::string& cache, std::vector<std::string> args,
                              const std::string& cwd = "") {
  std::vector<std::string> all = {"--problems", kFixtures, "--bin", kFixtures + "/bin",
                                  "--cache", cache, "-j", "2", "--tl", "120"};
  all.insert(all.end(), args.begin(), args.end());
  return support::run("crosscheck", all, "", cwd);
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each cached build with its inode and modification time.
std::map<std::string, std::pair<ino_t, long long>> cache_entries(const std::string& dir) {
  std::map<std::string, std::pair<ino_t, long long>> all;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    EXPECT_EQ(stat(e.path().c_str(), &st), 0);
    all[e.path().filename().string()] = {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return all;
}

TEST(Sources, BuiltOnceCachedAndACompileErrorLeavesTheRestRunning) {
  support::TempDir cache;
  auto first = crosscheck(cache.path(), {"--json", "run", "sources"});
  ASSERT_EQ(first.status, 2) << first.err;
  json p = json::parse(first.out)["problems"][0];
  EXPECT_EQ(p["programs"], json::array({"cpp", "c", "py", "bad"}));
  for (const auto& t : p["tests"]) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t["runs"][i]["group"], "A") << t["text"];
      EXPECT_EQ(t["runs"][i]["answer"], t["text"] == "input 1 2" ? "3\n" : "10\n");
      // The checker fails without a third argument: accepted means it got main's answer.
      EXPECT_EQ(t["runs"][i]["checker"]["accepted"], true) << t["runs"][i]["checker"];
      EXPECT_EQ(t["runs"][i]["checker"]["comment"], t["text"] == "input 1 2" ? "ok 3" : "ok 10");
    }
    EXPECT_EQ(t["runs"][3]["skip"], "compile error");
  }
  const std::string where = kFixtures + "/sources/manifest:5: program 'bad' does not compile (exit 1):";
  EXPECT_EQ(count(first.err, where), 1u) << first.err;
  EXPECT_EQ(count(first.err, "'missing_name' was not declared"), 1u) << first.err;

  auto built = cache_entries(cache.path());
  // sum.cpp, sum.c, check.cpp, each with its hash and its recipe; nothing
  // left of broken.cpp.
  EXPECT_EQ(built.size(), 9u);
  auto second = crosscheck(cache.path(), {"run", "sources"});
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(cache_entries(cache.path()), built);  // nothing compiled again
  EXPECT_NE(second.out.find("CE"), std::string::npos) << second.out;

  auto cleaned = crosscheck(cache.path(), {"clean-cache"});
  EXPECT_EQ(cleaned.status, 0);
  EXPECT_EQ(cleaned.out, "removed 3 builds from " + cache.path() + "\n");
  EXPECT_TRUE(fs::is_empty(cache.path()));
}

TEST(Sources, NewProblemRunsGreenByPathFromAnotherFolder) {
  support::TempDir cache, work;
  const std::string dir = work.file("maxsum");
  auto made = crosscheck(cache.path(), {"new", dir});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* f : {"manifest", "sum.cpp", "sum_int.cpp", "sum.py", "gen.cpp", "check.cpp",
                        "validate.py", "tests/max.in"})
    EXPECT_TRUE(fs::is_regular_file(dir + "/" + f)) << f;
  // Approved by the setter once the matrix is right, never by the skeleton.
  EXPECT_FALSE(fs::exists(dir + "/approved"));
  auto run = crosscheck(cache.path(), {"run", dir}, "/");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("== maxsum: 3 programs"), std::string::npos) << run.out;
  // A plain word is a folder of the working directory when --problems has no such problem.
  auto relative = crosscheck(cache.path(), {"run", "maxsum"}, work.path());
  EXPECT_EQ(relative.status, 0) << relative.err;
  auto between = crosscheck(cache.path(), {"stress", dir + "/", "--between", "sum,sum_int", "--runs", "20"}, "/");
  EXPECT_EQ(between.status, 1) << between.err;
  EXPECT_NE(between.out.find("the checker rejected the answer of sum_int"), std::string::npos) << between.out;

  auto again = crosscheck(cache.path(), {"new", dir});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err, "crosscheck: " + dir + " is not empty (give a new or empty folder)\n");
}

TEST(Sources, ManifestMessagesCarryTheirLineOnceWithASuggestion) {
  support::TempDir cache;
  auto r = crosscheck(cache.path(), {"run", "messages"});
  EXPECT_EQ(r.status, 2);
  const std::string m = kFixtures + "/messages/manifest";
  for (const std::string& expected : std::vector<std::string>{
           m + ":1: unknown program 'cta.sh' (no program at " + kFixtures +
               "/bin/cta.sh); did you mean 'cat.sh'?",
           m + ":1: program './plain.sh': " + kFixtures + "/messages/plain.sh exists but is not executable",
           m + ":2: program 'up': ../echo/manifest is outside the problem's folder",
           m + ":3: unknown statement 'mian'; did you mean 'main'?",
           m + ":4: main program 'cat2.sh' is not among the programs; did you mean 'cat.sh'?"})
    EXPECT_EQ(count(r.err, "crosscheck: " + expected + "\n"), 1u) << expected << "\n" << r.err;
  EXPECT_EQ(count(r.err, "crosscheck: "), 5u) << r.err;

  auto stress = crosscheck(cache.path(), {"stress", "echo", "--between", "cat.sh,cat3.sh"});
  EXPECT_EQ(stress.status, 2);
  EXPECT_EQ(stress.err, "crosscheck: unknown program 'cat3.sh' for problem echo; did you mean 'cat.sh'?\n");
}

}  // namespace
