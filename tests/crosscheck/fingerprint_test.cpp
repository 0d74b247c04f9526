// What merge knows about the inputs of its parts: every input of the verdicts
// changed between two shards (a chosen toolchain too) is refused with one
// line naming it, a package's
// memory limit reaches the merged report, a shard's own errors come first,
// the walls a shard ran without are said, parts are private to their owner,
// `--plan` refuses before any queue what every shard would fail on, a stopped
// shard finishes from its part, and shards trust the build's syntax checks.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/execute.h"
#include "matrix/fingerprint.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kFixtures = FIXTURE_DIR;

// The divisor package with a memory limit, and a manifest problem whose
// test is a file, in a folder of their own.
struct Problems {
  support::TempDir dir;
  Problems() {
    fs::copy(kFixtures + "/packages/divisor", dir.file("divisor"), fs::copy_options::recursive);
    dir.write("divisor/problem.yaml", dir.read("divisor/problem.yaml") + "  memory: 256\n");
    fs::create_directories(dir.file("filed"));
    dir.write("filed/manifest", "programs cat.sh cat2.sh\nfile t1.txt\ninput 2\n");
    dir.write("filed/t1.txt", "1\n");
  }

  // Shard k of 2 of PROBLEM, with the extra options before `run`.
  support::RunResult shard(int k, const std::string& problem, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"--bin", kFixtures + "/bin", "--cache", dir.file("cache")};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* a : {"run", "--shard"}) args.push_back(a);
    args.push_back(std::to_string(k) + "/2");
    args.push_back("--part");
    args.push_back(part(k));
    args.push_back("./" + problem);
    return support::run("crosscheck", args, "", dir.path());
  }
  std::string part(int k) const { return dir.file("p" + std::to_string(k) + ".json"); }
  support::RunResult merge(std::vector<std::string> options = {}) {
    options.insert(options.end(), {"merge", part(1), part(2)});
    return support::run("crosscheck", options, "", "/");
  }
};

void edit_part(const std::string& path, const std::function<void(json&)>& change) {
  json j = json::parse(support::read_file(path));
  change(j);
  support::write_file(path, j.dump());
}

TEST(Fingerprint, AnInputChangedBetweenShardsIsNamed) {
  struct Case {
    const char* what;
    const char* problem;
    std::function<void(Problems&)> between;  // done after shard 1
    std::vector<std::string> second_options;  // shard 2's
    const char* named;
  };
  const Case cases[] = {
      {"a file test", "filed", [](Problems& p) { p.dir.write("filed/t1.txt", "7\n"); }, {},
       "problem filed: test 1 ("},
      {"--ml", "filed", nullptr, {"--ml", "512"}, "problem filed: the memory limit (--ml or the problem's) differs"},
      {"--no-walls", "filed", nullptr, {"--no-walls"}, "problem filed: the walls (--no-walls) differs"},
  };
  for (const auto& c : cases) {
    Problems p;
    ASSERT_EQ(p.shard(1, c.problem).status, 0) << c.what;
    if (c.between) c.between(p);
    ASSERT_EQ(p.shard(2, c.problem, c.second_options).status, 0) << c.what;
    auto merged = p.merge();
    EXPECT_EQ(merged.status, 2) << c.what;
    EXPECT_EQ(merged.out, "") << c.what;
    EXPECT_NE(merged.err.find("p2.json: made from other problems, manifests, programs or options than "),
              std::string::npos)
        << c.what << ": " << merged.err;
    EXPECT_NE(merged.err.find(c.named), std::string::npos) << c.what << ": " << merged.err;
    EXPECT_EQ(merged.err.find('\n'), merged.err.size() - 1) << c.what << ": one line: " << merged.err;
  }
}

// A package's inputs, answers and programs, by the fingerprint itself.
TEST(Fingerprint, APackagesFilesAreEachNamed) {
  struct Case {
    const char* file;
    const char* bytes;
    const char* named;
  };
  const Case cases[] = {
      {"data/secret/1.ans", "3\n", "problem divisor: test 2 ("},
      {"data/secret/2.in", "25\n", "2.in)'s input"},
      {"submissions/wrong_answer/one.py", "print(2)\n", "problem divisor: program 'wrong_answer/one.py'"},
      {"data/invalid_output/one.out", "5\n", "problem divisor: its output checks' files"},
  };
  for (const auto& c : cases) {
    Problems p;
    crosscheck::Settings settings;
    settings.bin_dir = kFixtures + "/bin";
    settings.cache_dir = p.dir.file("cache");
    auto print = [&] {
      crosscheck::Problem problem = crosscheck::load_problem(p.dir.path(), "divisor");
      return crosscheck::problem_fingerprint(problem, crosscheck::resolve(problem, settings));
    };
    json before = print();
    EXPECT_EQ(crosscheck::fingerprint_difference(before, print()), "") << c.file;
    p.dir.write(std::string("divisor/") + c.file, c.bytes);
    std::string what = crosscheck::fingerprint_difference(json::array({before}), json::array({print()}));
    EXPECT_NE(what.find(c.named), std::string::npos) << c.file << ": " << what;
  }
}

// The toolchains chosen for a problem's programs are part of its
// fingerprint, by their real path and version: a compiler chosen on one
// shard only, or one whose version changed between the shards (its build
// the same bytes), is refused; the same choice on both merges.
TEST(Fingerprint, AChosenToolchainIsNamed) {
  struct Case {
    const char* what;
    bool first_chooses;
    const char* second_version;
    int status;
  };
  const Case cases[] = {
      {"chosen on the second shard only", false, "1", 2},
      {"its version changed between the shards", true, "2", 2},
      {"the same choice on both", true, "1", 0},
  };
  for (const auto& c : cases) {
    Problems p;
    fs::create_directories(p.dir.file("sum"));
    p.dir.write("sum/manifest", "program sum sum.cpp\ninput 1\ninput 2\n");
    p.dir.write("sum/sum.cpp", "#include <cstdio>\nint main() { int a; if (std::scanf(\"%d\", &a) == 1) std::printf(\"%d\\n\", a); }\n");
    fs::create_directories(p.dir.file("cc/bin"));
    auto stand_in = [&](const char* version) {
      p.dir.write("cc/bin/c++", std::string("#!/bin/sh\n[ \"$1\" = --version ] && { echo 'c++ (stand-in) 12.") + version +
                                    "'; exit 0; }\nexec /usr/bin/c++ \"$@\"\n");
      fs::permissions(p.dir.file("cc/bin/c++"), fs::perms::owner_all, fs::perm_options::add);
    };
    const std::vector<std::string> choice = {"--toolchain", "c++=" + p.dir.file("cc/bin/c++")};
    stand_in("1");
    ASSERT_EQ(p.shard(1, "sum", c.first_chooses ? choice : std::vector<std::string>{}).status, 0) << c.what;
    stand_in(c.second_version);
    ASSERT_EQ(p.shard(2, "sum", choice).status, 0) << c.what;
    auto merged = p.merge();
    EXPECT_EQ(merged.status, c.status) << c.what << ": " << merged.err;
    if (c.status == 0) continue;
    EXPECT_NE(merged.err.find("(problem sum: the chosen toolchain c++ differs)\n"), std::string::npos)
        << c.what << ": " << merged.err;
    EXPECT_EQ(merged.err.find('\n'), merged.err.size() - 1) << c.what << ": one line: " << merged.err;
  }
}

TEST(Fingerprint, AnotherCrosscheckBinaryIsNamed) {
  Problems p;
  ASSERT_EQ(p.shard(1, "filed").status, 0);
  ASSERT_EQ(p.shard(2, "filed").status, 0);
  edit_part(p.part(2), [](json& j) { j["fingerprint"][0]["crosscheck"] = std::string(64, '0'); });
  auto merged = p.merge();
  EXPECT_EQ(merged.status, 2);
  EXPECT_NE(merged.err.find("(crosscheck's own binary differs)"), std::string::npos) << merged.err;
}

TEST(Fingerprint, MergeKeepsThePackagesMemoryLimitAndPartsArePrivate) {
  Problems p;
  ASSERT_EQ(p.shard(1, "divisor").status, 0);
  ASSERT_EQ(p.shard(2, "divisor").status, 0);
  struct stat st {};
  ASSERT_EQ(stat(p.part(1).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto merged = p.merge({"--json"});
  auto whole = support::run("crosscheck", {"--bin", kFixtures + "/bin", "--cache", p.dir.file("cache"), "--json",
                                           "run", "./divisor"},
                            "", p.dir.path());
  EXPECT_EQ(merged.status, whole.status) << merged.err;
  EXPECT_NE(whole.out.find("\"memory_limit_mib\": 256"), std::string::npos) << whole.out;
  EXPECT_NE(merged.out.find("\"memory_limit_mib\": 256"), std::string::npos) << merged.out;
}

TEST(Fingerprint, AShardsOwnErrorComesFirstAndMissingWallsAreSaid) {
  Problems p;
  ASSERT_EQ(p.shard(1, "filed").status, 0);
  ASSERT_EQ(p.shard(2, "filed").status, 0);
  edit_part(p.part(2), [](json& j) {
    j["problems"][0]["resolved"]["errors"].push_back("manifest:1: program 'a.cpp' is not built (no c++ on PATH)");
  });
  auto merged = p.merge();
  EXPECT_EQ(merged.status, 2);
  EXPECT_NE(merged.err.find("p2.json: problem filed: manifest:1: program 'a.cpp' is not built"), std::string::npos)
      << merged.err;

  ASSERT_EQ(p.shard(2, "filed").status, 0);
  edit_part(p.part(2), [](json& j) { j["walls"] = "walls missing on this machine: memory (see crosscheck doctor)"; });
  merged = p.merge({"--color", "never"});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_NE(merged.err.find("crosscheck: merge: shard 2/2 (" + p.part(2) +
                            ") ran where walls missing on this machine: memory"),
            std::string::npos)
      << merged.err;
}

TEST(Fingerprint, PlanRefusesWhatEveryShardWouldFailOn) {
  Problems p;
  fs::create_directories(p.dir.file("nostress"));
  p.dir.write("nostress/manifest", "programs cat.sh cat2.sh\ninput 1\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;  // on stdout for 0, else on stderr
  };
  const Case cases[] = {
      {{"run", "--plan", "2", "./filed", "./divisor"}, 0,
       "shards 2\ntests 5\nlargest_shard_tests 3\nlargest_shard_runs 8\ntime_limit 10\nmemory_limit 1024\n"
       "largest_shard_seconds 80\n"},
      {{"run", "--plan", "2", "./nosuch"}, 2, "unknown problem"},
      {{"run", "--plan", "0", "./filed"}, 2, "--plan"},
      {{"stress", "./nostress", "--plan", "3"}, 2, "no random tests named"},
      {{"stress", "./filed", "--between", "cat.sh,nope", "--plan", "3"}, 2, "nope"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--bin", kFixtures + "/bin", "--cache", p.dir.file("cache")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = support::run("crosscheck", args, "", p.dir.path());
    EXPECT_EQ(r.status, c.status) << c.args[3] << ": " << r.err;
    if (c.status == 0) EXPECT_EQ(r.out, c.said);
    else EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

// Shard 1/1 of `filed`, stopped after its first test: its part keeps that
// test (marked by its time), and running the shard again with the same part
// runs only the rest.
TEST(Fingerprint, AStoppedShardIsRefusedThenFinishedFromItsPart) {
  Problems p;
  auto args = [&](const char* part) {
    return std::vector<std::string>{"--bin", kFixtures + "/bin", "run", "--shard", "1/1", "--part", part, "./filed"};
  };
  ASSERT_EQ(support::run("crosscheck", args("p1.json"), "", p.dir.path()).status, 0);
  edit_part(p.part(1), [](json& j) {
    json& problem = j["problems"][0];
    problem["positions"] = json::array({0});
    problem["tests"].erase(1);
    problem["tests"][0]["runs"][0]["result"]["seconds"] = 123.0;
    j["stopped"] = true;
  });
  auto refused = support::run("crosscheck", {"merge", p.part(1)}, "", "/");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("p1.json: shard 1/1 was stopped before it finished; run it again with the same --part"),
            std::string::npos)
      << refused.err;
  ASSERT_EQ(support::run("crosscheck", args("p1.json"), "", p.dir.path()).status, 0);
  json part = json::parse(p.dir.read("p1.json"));
  EXPECT_EQ(part["stopped"], false);
  EXPECT_EQ(part["problems"][0]["positions"], json::array({0, 1}));
  EXPECT_EQ(part["problems"][0]["tests"][0]["runs"][0]["result"]["seconds"], 123.0);
  EXPECT_EQ(support::run("crosscheck", {"merge", p.part(1)}, "", "/").status, 0);
}

// `crosscheck build` records the syntax check of a Python program; a shard
// trusts the record of the script as it was built, and checks again a script
// changed since (here into one that does not compile).
TEST(Fingerprint, ShardsTrustTheSyntaxCheckOfTheBuild) {
  Problems p;
  fs::create_directories(p.dir.file("py"));
  p.dir.write("py/manifest", "programs cat.sh one.py\ninput 1\ninput 2\n");
  p.dir.write("py/one.py", "import sys\nsys.stdout.write(sys.stdin.read())\n");
  std::string x = "cd " + p.dir.path() + " && " + support::bin_path("crosscheck") + " --bin " + kFixtures +
                  "/bin --cache " + p.dir.file("cache");
  ASSERT_EQ(std::system((x + " build ./py >/dev/null").c_str()), 0);
  ASSERT_TRUE(fs::exists(p.dir.file("cache/python-checked")));
  auto errors = [&](const char* part) { return json::parse(p.dir.read(part))["problems"][0]["resolved"]["errors"]; };
  ASSERT_EQ(std::system((x + " run --shard 1/2 --part p1.json ./py").c_str()), 0);
  EXPECT_EQ(errors("p1.json"), json::array());
  p.dir.write("py/one.py", "import sys\nsys.stdout.write(sys.stdin.read()\n");
  ASSERT_EQ(std::system((x + " run --shard 2/2 --part p2.json ./py").c_str()), 0);
  EXPECT_NE(errors("p2.json").dump().find("does not compile"), std::string::npos) << errors("p2.json");
  // clean-cache takes the records too.
  ASSERT_TRUE(fs::exists(p.dir.file("cache/python-checked")));
  ASSERT_EQ(std::system((x + " clean-cache >/dev/null").c_str()), 0);
  EXPECT_FALSE(fs::exists(p.dir.file("cache/python-checked")));
}

}  // namespace
