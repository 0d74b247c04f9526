// crosscheck stress as users run it: the size range, what counts as a
// finding, which programs are compared by default, a failing generator, and
// `--add`, whose manifest line reproduces the separation in `run`.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kFixtures = FIXTURE_DIR;

// A problems folder of its own, with one problem `p` whose programs are the
// fixtures' scripts.
struct Sandbox {
  // Owns the folder, which therefore lasts as long as the Sandbox. What --add writes to the
  // manifest stays within one test.
  support::TempDir dir;

  explicit Sandbox(const std::string& manifest) {
    fs::create_directories(dir.file("p"));
    dir.write("p/manifest", manifest);
  }
  // Plain names such as cat.sh are found in the fixtures' bin, while names starting with ./ are
  // scripts in the problem's own folder.
  support::RunResult crosscheck(std::vector<std::string> args) const {
    std::vector<std::string> all = {"--problems", dir.path(), "--bin", kFixtures + "/bin", "-j", "2"};
    all.insert(all.end(), args.begin(), args.end());
    return support::run("crosscheck", all);
  }
  // Puts the shell line before the body and makes the file executable, without which crosscheck
  // refuses it as a program. The method is const because it changes files on disk and no member.
  void script(const std::string& name, const std::string& body) const {
    dir.write("p/" + name, "#!/bin/sh\n" + body);
    chmod(dir.file("p/" + name).c_str(), 0755);
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The first run takes the lower end of the range, so size 6 is already in the message of run 1.
// The manifest line ends with that same size, after the test seed, which is what makes the test
// repeatable.
TEST(CrosscheckStress, SizesSetTheRangeAndTheFoundTestIsAManifestLine) {
  Sandbox box("programs cat.sh capped.sh\nstress gen size.sh\n");
  auto r = box.crosscheck({"stress", "p", "--runs", "4", "--seed", "3", "--sizes", "6..9"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.out, "found at run 1 (size 6, test seed ")) << r.out;
  EXPECT_TRUE(contains(r.out, "manifest line: gen size.sh ")) << r.out;
  EXPECT_TRUE(contains(r.out, " 6\n")) << r.out;
  // In turn: a lower end below 1, ends in the wrong order, no range, an end that is no number, and
  // an end just above one thousand million. Each must be refused as a usage error and not be read
  // as some other range.
  for (const char* bad : {"0..3", "5..4", "3", "1..x", "1..1000000001"})
    EXPECT_EQ(box.crosscheck({"stress", "p", "--sizes", bad}).status, 2) << bad;
}

// The low limit of 0.3 seconds keeps the wait for sleepy.sh short. Each faulty program is compared
// with cat.sh alone, so that a finding about one cannot hide the other.
TEST(CrosscheckStress, OverTheLimitAndAbnormalEndsAreFindingsOfTheirOwn) {
  Sandbox box("programs cat.sh sleepy.sh abort.sh\ntimelimit 0.3\nstress gen size.sh\n");
  auto tl = box.crosscheck({"stress", "p", "--runs", "1", "--between", "cat.sh,sleepy.sh"});
  EXPECT_EQ(tl.status, 1) << tl.err;
  EXPECT_TRUE(contains(tl.out, ": sleepy.sh exceeded the limit\n")) << tl.out;
  auto crash = box.crosscheck({"stress", "p", "--runs", "1", "--between", "cat.sh,abort.sh"});
  EXPECT_TRUE(contains(crash.out, ": abort.sh ended with SIGABRT\n")) << crash.out;
}

TEST(CrosscheckStress, ComparesMainAndTheAcceptedProgramsByDefault) {
  Sandbox box("programs cat.sh capped.sh cat2.sh\nmain cat.sh\nexpect cat2.sh accepted\n"
              "expect capped.sh wrong\nstress gen size.sh\n");
  auto r = box.crosscheck({"stress", "p", "--runs", "30"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The semicolon closes the list of programs, so the match also shows that capped.sh, expected to
  // be wrong, was left out.
  EXPECT_TRUE(r.out.starts_with("stress p: cat.sh cat2.sh;")) << r.out;
  // The counterpart: the same number of runs does find a difference once capped.sh is named. The 0
  // above thus comes from the choice of programs and not from too few runs.
  EXPECT_EQ(box.crosscheck({"stress", "p", "--runs", "30", "--between", "cat.sh,capped.sh"}).status, 1);
}

TEST(CrosscheckStress, AFailingGeneratorShowsItsArgumentsAndStandardError) {
  Sandbox box("programs cat.sh cat2.sh\nstress gen ./fail.sh fixed\n");
  box.script("fail.sh", "for i in 1 2 3 4 5 6; do echo \"line $i\" >&2; done\nexit 3\n");
  auto r = box.crosscheck({"stress", "p", "--runs", "1", "--seed", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "random test generator './fail.sh fixed ")) << r.err;
  // The blank and 1 before the quote are the size of the first run, which follows the fixed
  // argument and the test seed.
  EXPECT_TRUE(contains(r.err, " 1' failed (exit 3); the end of its standard error:\n    line 2\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "    line 6\n")) << r.err;
  EXPECT_FALSE(contains(r.err, "line 1\n")) << r.err;
}

// input 3 does not separate the programs and the added test of size 6 does, so a later run must
// list test 2 alone as separating.
TEST(CrosscheckStress, AddAppendsALineThatRunShowsSeparating) {
  Sandbox box("programs cat.sh capped.sh\ninput 3\nstress gen size.sh\n");
  auto r = box.crosscheck({"stress", "p", "--runs", "40", "--seed", "3", "--add"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.out, "as test #2:\n")) << r.out;
  std::string manifest = box.dir.read("p/manifest");
  EXPECT_TRUE(contains(manifest, "\n# added by crosscheck stress on ")) << manifest;
  EXPECT_TRUE(contains(manifest, ", seed 3 (size 6, test seed ")) << manifest;
  EXPECT_TRUE(contains(manifest, "the answers differ; cat.sh | capped.sh\ngen size.sh ")) << manifest;

  // Status 0 although the answers differ: this manifest expects nothing of its programs, so a
  // separation breaks no expectation.
  auto run = box.crosscheck({"--json", "run", "p"});
  EXPECT_EQ(run.status, 0) << run.err;
  json p = json::parse(run.out)["problems"][0];
  ASSERT_EQ(p["tests"].size(), 2u);
  EXPECT_EQ(p["separating"], json::array({2}));
  // Index 1 is test #2, as the matrix and the list of separating tests count from 1.
  EXPECT_EQ(p["tests"][1]["runs"][0]["answer"], "6\n");
}

// A test that --add keeps joins no group unless one is named: it goes before
// the first group line, or at the end of the group --group names.
TEST(CrosscheckStress, AddPutsTheTestBeforeTheGroupsOrInTheNamedGroup) {
  // Three tests, one before the groups and one in each, so the added test becomes number 2, 3 or 4
  // depending on where it goes.
  const std::string manifest =
      "programs cat.sh capped.sh\nstress gen size.sh\ninput 1\ngroup small score 40\ninput 2\n"
      "group large score 60\ninput 7\n";
  struct Case {
    std::vector<std::string> group;
    const char* before;  // the manifest text that must precede the added test
    const char* number;  // its number in the matrix
    // Its place in the JSON list, counted from 0 and so one less than the number above.
    std::size_t index;
    const char* in_group;  // "": none
  } cases[] = {
      {{}, "input 1\n# added", "as test #2:\n", 1, ""},
      {{"--group", "small"}, "input 2\n# added", "as test #3:\n", 2, "small"},
      {{"--group", "large"}, "input 7\n# added", "as test #4:\n", 3, "large"},
  };
  // A fresh sandbox for each case, because --add changes the manifest and would move the numbers
  // of the next case.
  for (const auto& c : cases) {
    Sandbox box(manifest);
    std::vector<std::string> args{"stress", "p", "--runs", "40", "--seed", "3", "--add"};
    args.insert(args.end(), c.group.begin(), c.group.end());
    auto r = box.crosscheck(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.out, c.number)) << r.out;
    std::string now = box.dir.read("p/manifest");
    EXPECT_TRUE(contains(now, c.before)) << now;
    auto run = box.crosscheck({"--json", "run", "p"});
    json p = json::parse(run.out)["problems"][0];
    ASSERT_EQ(p["tests"].size(), 4u) << run.out;
    const json& added = p["tests"][c.index];
    // A test outside the groups has no test_group key at all, so the key is looked for before it
    // is read.
    EXPECT_EQ(added.contains("test_group") ? added["test_group"].get<std::string>() : "", c.in_group) << added;
    EXPECT_TRUE(added["text"].get<std::string>().starts_with("gen size.sh")) << added;
  }
  Sandbox box(manifest);
  auto unknown = box.crosscheck({"stress", "p", "--runs", "4", "--add", "--group", "smal"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "crosscheck: --group: 'smal' is not a group of p; did you mean 'small'?\n");
  // The group's name must be checked before anything is written: after the refusal the manifest is
  // the same to the byte.
  EXPECT_EQ(box.dir.read("p/manifest"), manifest);
  auto alone = box.crosscheck({"stress", "p", "--runs", "4", "--group", "small"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.err, "crosscheck: --group goes with --add, and not with --shard\n");
}

}  // namespace
