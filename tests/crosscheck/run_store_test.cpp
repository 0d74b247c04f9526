// The run store as a setter meets it: a second `run` takes every kept run,
// an edit makes again exactly the runs it decides, --fresh makes them all,
// --programs and --tests make part of the matrix, what is never kept, a
// damaged record, the store's bound, clean-cache and two crosschecks at once.
// Each test has a cache folder of its own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "kit.h"
#include "matrix/fingerprint.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char kCat[] = "#!/bin/sh\nexec cat\n";
const char kDouble[] = "#!/bin/sh\nread x; echo $((x * 2))\n";
// Accepts an answer equal to the input (CHECKER INPUT OUTPUT ANSWER).
const char kSameChecker[] = "#!/bin/sh\ncmp -s \"$1\" \"$2\"\n";

struct Store {
  kit::Kit kit;
  std::string cache = kit.root.file("cache");

  explicit Store(const std::string& manifest, const std::vector<std::pair<std::string, std::string>>& files)
      : kit(manifest, files) {}

  support::RunResult run(std::vector<std::string> args) const {
    std::vector<std::string> all = {"--cache", cache};
    all.insert(all.end(), args.begin(), args.end());
    return kit.crosscheck(all);
  }

  json run_json(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--json", "run"});
    auto r = run(args);
    EXPECT_LE(r.status, 1) << r.err;
    return json::parse(r.out)["problems"][0];
  }

  // Per test, per program: whether its run was taken from the store.
  static std::vector<std::vector<bool>> reused(const json& problem) {
    std::vector<std::vector<bool>> rows;
    for (const auto& t : problem["tests"]) {
      rows.emplace_back();
      for (const auto& r : t["runs"]) rows.back().push_back(r.value("reused", false));
    }
    return rows;
  }

  std::vector<fs::path> records(const std::string& kind) const {
    std::vector<fs::path> all;
    for (const auto& e : fs::directory_iterator(cache + "/runs"))
      if (e.path().extension() == kind) all.push_back(e.path());
    return all;
  }
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

const std::string kManifest = "programs ./cat.sh ./again.sh ./double.sh\nmain ./cat.sh\ninput 1\ninput 2\nfile t3.in\n";

// cat.sh (main), again.sh (the same) and double.sh on two inline tests and a file.
struct ThreePrograms : Store {
  ThreePrograms() : Store(kManifest, {{"cat.sh", kCat}, {"again.sh", kCat}, {"double.sh", kDouble}}) {
    support::write_file(kit.dir + "/t3.in", "3\n");
  }
};

using Rows = std::vector<std::vector<bool>>;
const Rows kAllReused(3, std::vector<bool>(3, true));

TEST(RunStore, SecondRunReusesEveryRunAndFreshMakesThemAgain) {
  ThreePrograms s;
  auto first = s.run({"run"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first_line(first.out), "== p: 3 programs, 3 tests");
  auto second = s.run({"run"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first_line(second.out), "== p: 3 programs, 3 tests  (9 of 9 runs reused)");
  // Apart from the header, the same table, times included: the same runs.
  EXPECT_EQ(second.out.substr(second.out.find('\n')), first.out.substr(first.out.find('\n')));

  json reused = s.run_json({});
  EXPECT_EQ(Store::reused(reused), kAllReused);
  EXPECT_EQ(reused["runs_reused"], json({{"runs", 9}, {"reused", 9}, {"not_run", 0}}));

  json fresh = s.run_json({"--fresh"});
  EXPECT_EQ(Store::reused(fresh), Rows(3, std::vector<bool>(3, false)));
  EXPECT_FALSE(fresh.contains("runs_reused"));
  // --fresh keeps what it made: the next run takes its runs.
  json after = s.run_json({});
  EXPECT_EQ(Store::reused(after), kAllReused);
  EXPECT_EQ(after["tests"][0]["runs"][0]["seconds"], fresh["tests"][0]["runs"][0]["seconds"]);
}

// Each edit makes again the runs it decides, and only those.
TEST(RunStore, AnEditMakesAgainOnlyTheRunsItDecides) {
  struct Case {
    const char* what;
    std::function<void(const Store&)> edit;
    std::vector<std::string> options;
    Rows reused;
  };
  const Rows only_row_two = {{true, true, false}, {true, true, false}, {true, true, false}};
  const Rows only_test_two = {{true, true, true}, {false, false, false}, {true, true, true}};
  const Rows only_test_three = {{true, true, true}, {true, true, true}, {false, false, false}};
  const Rows none(3, std::vector<bool>(3, false));
  const std::vector<Case> cases = {
      {"a program's bytes", [](const Store& s) { s.kit.script("double.sh", "#!/bin/sh\nread x; echo $((x + x))\n"); },
       {}, only_row_two},
      // main's answers are the same: the others, judged by agreeing with them, stand.
      {"main's bytes, same answers", [](const Store& s) { s.kit.script("cat.sh", "#!/bin/sh\ncat\n"); }, {},
       {{false, true, true}, {false, true, true}, {false, true, true}}},
      {"an inline test", [](const Store& s) {
         support::write_file(s.kit.dir + "/manifest", "programs ./cat.sh ./again.sh ./double.sh\nmain ./cat.sh\ninput 1\ninput 7\nfile t3.in\n");
       }, {}, only_test_two},
      {"a test file", [](const Store& s) { support::write_file(s.kit.dir + "/t3.in", "4\n"); }, {}, only_test_three},
      {"the time limit", [](const Store&) {}, {"--tl", "5"}, none},
      {"the memory limit", [](const Store&) {}, {"--ml", "512"}, none},
      {"the walls", [](const Store&) {}, {"--no-walls"}, none},
      {"the write cap", [](const Store&) {}, {"--write-limit", "32"}, none},
      {"the runs' environment", [](const Store&) {}, {"--env", "SEED=7"}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreePrograms s;
    ASSERT_EQ(s.run({"run"}).status, 0);
    c.edit(s);
    json now = s.run_json(c.options);
    EXPECT_EQ(Store::reused(now), c.reused);
  }
}

TEST(RunStore, AnEditedCheckerJudgesEveryRunAgain) {
  Store s("programs ./cat.sh ./again.sh\nchecker ./same.sh\ninput 1\ninput 2\n",
          {{"cat.sh", kCat}, {"again.sh", kCat}, {"same.sh", kSameChecker}});
  ASSERT_EQ(s.run({"run"}).status, 0);
  EXPECT_EQ(Store::reused(s.run_json({})), Rows(2, {true, true}));
  s.kit.script("same.sh", std::string(kSameChecker) + "# the same, written again\n");
  EXPECT_EQ(Store::reused(s.run_json({})), Rows(2, {false, false}));
}

// A judge error is fixed, then judged again: never kept. So is a run an
// interrupt cut: the runs that finished before it are kept.
TEST(RunStore, AJudgeErrorAndAnInterruptedRunAreNeverKept) {
  {
    Store s("programs ./cat.sh\nchecker ./broken.sh\ninput 1\n", {{"cat.sh", kCat}, {"broken.sh", "#!/bin/sh\nexit 3\n"}});
    EXPECT_EQ(s.run({"run"}).status, 2);
    auto again = s.run({"run"});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(first_line(again.out), "== p: 1 program, 1 test  (checker: ./broken.sh)");
  }
  Store s("programs ./cat.sh ./slow.sh\ninput 1\ninput sleep\n",
          {{"cat.sh", kCat}, {"slow.sh", "#!/bin/sh\nread x\n[ \"$x\" = sleep ] && sleep 30\necho \"$x\"\n"}});
  // The sleeper is stopped by the wall clock at 3 s; the interrupt comes first.
  std::string line = "timeout --preserve-status -s INT 1.5 " + support::bin_path("crosscheck") + " --problems " + s.kit.problems +
                     " -j 3 --cache " + s.cache + " --tl 1 run >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(line.c_str())), 130);
  json next = s.run_json({"--tl", "1"});
  EXPECT_EQ(Store::reused(next), Rows({{true, true}, {true, false}}));
  EXPECT_EQ(next["tests"][1]["runs"][1]["verdict"], "wall_limit");
}

TEST(RunStore, ADamagedRecordIsIgnoredAndReplaced) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> damages = {
      {"truncated", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
      {"not JSON", [](const fs::path& p) { support::write_file(p.string(), "\x01\xff not json"); }},
      {"another key", [](const fs::path& p) {
         std::string text = support::read_file(p.string());
         std::size_t at = text.find("\"key\":\"") + 7;
         text[at] = text[at] == 'a' ? 'b' : 'a';
         support::write_file(p.string(), text);
       }},
      {"a field out of range", [](const fs::path& p) {
         std::string text = support::read_file(p.string());
         std::size_t at = text.find("\"code\":") + 7;
         text.insert(at, "9999");
         support::write_file(p.string(), text);
       }},
      {"deeply nested", [](const fs::path& p) { support::write_file(p.string(), std::string(100000, '[')); }},
      {"a FIFO", [](const fs::path& p) {
         fs::remove(p);
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       }},
      {"a folder", [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
  };
  for (const auto& [what, damage] : damages) {
    SCOPED_TRACE(what);
    ThreePrograms s;
    auto first = s.run({"run"});
    ASSERT_EQ(first.status, 0);
    for (const auto& p : s.records(".run")) damage(p);
    for (const auto& p : s.records(".test")) damage(p);
    auto second = s.run({"run"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(first_line(second.out), "== p: 3 programs, 3 tests");
    if (std::string(what) == "a folder") continue;  // nothing renames over a folder
    EXPECT_EQ(Store::reused(s.run_json({})), kAllReused);
  }
}

// A kept run of 100 kB per test: eleven of them are more than 1 MiB.
TEST(RunStore, TheBoundRemovesTheRunsUsedLongestAgo) {
  std::string manifest = "programs ./big.sh\n";
  for (int t = 1; t <= 12; ++t) manifest += "input " + std::to_string(t) + "\n";
  Store s(manifest, {{"big.sh", "#!/bin/sh\nread x\nhead -c 100000 /dev/zero | tr '\\0' a\necho \"$x\"\n"}});
  ASSERT_EQ(s.run({"--store-size", "1", "run", "--tests", "1-6"}).status, 0);
  ASSERT_EQ(s.run({"--store-size", "1", "run", "--tests", "7-12"}).status, 0);
  auto records_total = [&] {
    std::uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(s.cache + "/runs"))
      if (e.path().filename() != "tally") total += fs::file_size(e.path());
    return total;
  };
  auto tally = [&] { return support::read_file(s.cache + "/runs/tally"); };
  // Past the bound the store keeps 90% of it, and its tally says what is left.
  std::uintmax_t total = records_total();
  EXPECT_LE(total, (std::uintmax_t{1} << 20) / 100 * 90);
  EXPECT_EQ(tally().substr(0, tally().find(' ')), std::to_string(total));
  // A damaged tally is counted again from the records.
  support::write_file(s.cache + "/runs/tally", "999999999999 x\n");
  // --tests 7-12 makes nothing: its runs are the newest; of 1-6 the store lost some.
  json now = s.run_json({"--store-size", "1", "--tests", "7-12"});
  EXPECT_EQ(tally().substr(0, tally().find(' ')), std::to_string(records_total()));
  int not_run = 0;
  for (std::size_t t = 0; t < 12; ++t) {
    const json& run = now["tests"][t]["runs"][0];
    if (t >= 6) {
      EXPECT_EQ(run.value("reused", false), true) << t + 1;
    }
    not_run += run.value("skip", json()) == "not run";
  }
  EXPECT_GE(not_run, 1);
  EXPECT_EQ(now["runs_reused"]["not_run"], not_run);
  // --store-size 0 keeps nothing and takes nothing.
  EXPECT_EQ(first_line(s.run({"--store-size", "0", "run", "--tests", "7"}).out),
            "== p: 1 program, 12 tests  (0 of 12 runs reused, 11 not run)");
}

TEST(RunStore, CleanCacheClearsTheStore) {
  ThreePrograms s;
  ASSERT_EQ(s.run({"run"}).status, 0);
  auto cleaned = s.run({"clean-cache"});
  EXPECT_EQ(cleaned.status, 0) << cleaned.err;
  EXPECT_EQ(cleaned.out, "removed 0 builds from " + s.cache + "\nremoved 9 kept runs from " + s.cache + "/runs\n");
  EXPECT_EQ(Store::reused(s.run_json({})), Rows(3, std::vector<bool>(3, false)));
}

TEST(RunStore, TwoCrosschecksShareOneStore) {
  ThreePrograms s;
  support::RunResult a, b;
  std::thread other([&] { b = s.run({"run"}); });
  a = s.run({"run"});
  other.join();
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(Store::reused(s.run_json({})), kAllReused);
  // No temporary file is left behind: records and the folder's tally only.
  for (const auto& e : fs::directory_iterator(s.cache + "/runs"))
    EXPECT_TRUE(e.path().extension() == ".run" || e.path().extension() == ".test" ||
                e.path().filename() == "tally")
        << e.path();
}

TEST(RunStore, ProgramsAndTestsMakePartOfTheMatrix) {
  ThreePrograms s;
  json part = s.run_json({"--programs", "./double.sh", "--tests", "2-3"});
  // Nothing kept yet: only the four runs chosen (and main, whose answer judges them) are made.
  std::vector<std::vector<std::string>> skips;
  for (const auto& t : part["tests"]) {
    skips.emplace_back();
    for (const auto& r : t["runs"]) skips.back().push_back(r.value("skip", json("")).get<std::string>());
  }
  EXPECT_EQ(skips, (std::vector<std::vector<std::string>>{
                       {"not run", "not run", "not run"}, {"", "not run", ""}, {"", "not run", ""}}));
  EXPECT_EQ(part["runs_reused"], json({{"runs", 9}, {"reused", 0}, {"not_run", 5}}));
  auto table = s.run({"run", "--programs", "./again.sh", "--tests", "1"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(first_line(table.out), "== p: 3 programs, 3 tests  (4 of 9 runs reused, 3 not run)");
  std::size_t not_run = 0;
  for (std::size_t at = table.out.find("not-run"); at != std::string::npos; at = table.out.find("not-run", at + 1)) ++not_run;
  EXPECT_EQ(not_run, 3u) << table.out;
}

// An expectation that cells not run could break or meet is not checked, and
// an approved cell not run now has not moved.
TEST(RunStore, CellsNotRunMeetNoExpectationAndMoveNoApproval) {
  Store s("programs ./cat.sh ./double.sh\nmain ./cat.sh\nexpect ./double.sh wrong\ninput 1\ninput 2\n",
          {{"cat.sh", kCat}, {"double.sh", kDouble}});
  ASSERT_EQ(s.run({"approve"}).status, 0);
  s.kit.script("double.sh", "#!/bin/sh\ncat\n");  // now right: the approval and the expectation fail
  auto all = s.run({"run"});
  EXPECT_EQ(all.status, 1) << all.out;
  auto part = s.run({"--store-size", "0", "run", "--programs", "./cat.sh"});
  EXPECT_EQ(part.status, 0) << part.out << part.err;
  EXPECT_EQ(part.out.find("not met"), std::string::npos) << part.out;
  EXPECT_NE(part.out.find("approved: no change ("), std::string::npos) << part.out;
}

TEST(RunStore, UnknownSelectionsAreOneLineAndExitTwo) {
  Store s("programs ./cat.sh ./double.sh\ninput 1\ngroup small\ninput 2\n", {{"cat.sh", kCat}, {"double.sh", kDouble}});
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--programs", "./dobule.sh"}, "crosscheck: --programs: './dobule.sh' is not a program of p; did you mean './double.sh'?\n"},
      {{"--tests", "3"}, "crosscheck: --tests: no test 3 in p\n"},
      {{"--tests", "2-1"}, "crosscheck: --tests: '2-1' is no range N-M of test numbers\n"},
      {{"--tests", "1,"}, "crosscheck: --tests: '' is no test number, range N-M or group name\n"},
      {{"--tests", "smal"}, "crosscheck: --tests: 'smal' is not a group of p; did you mean 'small'?\n"},
      {{"--fresh", "--shard", "1/2", "--part", "x.json"},
       "crosscheck: --programs, --tests and --fresh do not go with --shard or --plan (a shard keeps no runs)\n"},
  };
  for (const auto& [options, message] : cases) {
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), options.begin(), options.end());
    auto r = s.run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message);
  }
  EXPECT_EQ(first_line(s.run({"run", "--tests", "small"}).out), "== p: 2 programs, 2 tests  (0 of 4 runs reused, 2 not run)");
}

}  // namespace

// A kept run is keyed by crosscheck's build id, read from its own program
// headers (no read of its file): the one the linker wrote.
TEST(RunStore, TheProgramsBuildIdIsTheLinkersOwn) {
  std::string said;
  if (FILE* p = popen(("readelf -n /proc/" + std::to_string(getpid()) + "/exe 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (std::size_t got; (got = fread(buf, 1, sizeof buf, p)) > 0;) said.append(buf, got);
    pclose(p);
  }
  const std::string label = "Build ID: ";
  std::size_t at = said.find(label);
  if (at == std::string::npos) GTEST_SKIP() << "no readelf, or no build id here";
  std::string linkers = said.substr(at + label.size(), said.find('\n', at) - at - label.size());
  EXPECT_EQ(crosscheck::program_build_id(), linkers);
}
