// `crosscheck generate` and generators.yaml: the fixture package
// packages/generated (every kind of test entry: a generator with {seed},
// count, copy, the generators: table, {name} and testcase.in, inline in:/ans:
// with yaml:, include, a solution for the .ans) generated in a copy and run
// as users run it; regenerating leaves unchanged files alone; a run of stale
// data generates first; hostile and broken files refused with their place.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "problem/generators_yaml.h"
#include "support/run_program.h"

namespace crosscheck {
namespace {
namespace fs = std::filesystem;

support::RunResult crosscheck_cli(std::vector<std::string> args) {
  std::vector<std::string> all = {"-j", "2", "--color", "never"};
  all.insert(all.end(), args.begin(), args.end());
  return support::run("crosscheck", all);
}

std::map<std::string, std::string> data_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir + "/data"))
    if (e.is_regular_file() && e.path().filename() != ".generated")
      files[fs::relative(e.path(), dir).string()] = support::read_file(e.path().string());
  return files;
}

class Generated : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path() + "/generated";
    fs::copy(std::string(FIXTURE_DIR) + "/packages/generated", dir_, fs::copy_options::recursive);
  }
  void write(const std::string& rel, const std::string& text) { support::write_file(dir_ + "/" + rel, text); }
  support::TempDir tmp_;
  std::string dir_;
};

TEST_F(Generated, WritesEveryKindOfTestAndRunsThem) {
  auto r = crosscheck_cli({"generate", dir_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "generated 9 tests of generated into " + dir_ + "/data: 18 written, 0 unchanged, 0 removed\n");
  EXPECT_EQ(r.err, "crosscheck: warning: " + dir_ + "/generators/generators.yaml:33: unknown key 'tool_setting': left aside\n");
  auto files = data_files(dir_);
  std::vector<std::string> names;
  for (const auto& [path, bytes] : files) names.push_back(path);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "data/invalid_input/negative.in", "data/sample/1.ans", "data/sample/1.in",
                       "data/secret/1-random.ans", "data/secret/1-random.in", "data/secret/1.ans", "data/secret/1.in",
                       "data/secret/2-counted-1.ans", "data/secret/2-counted-1.in", "data/secret/2-counted-2.ans",
                       "data/secret/2-counted-2.in", "data/secret/3-copied.ans", "data/secret/3-copied.in",
                       "data/secret/4-table.ans", "data/secret/4-table.in", "data/secret/5-named.ans",
                       "data/secret/5-named.in", "data/secret/5-named.yaml"}));
  // Inline contents end with a line feed; the included sample is the same test.
  EXPECT_EQ(files["data/sample/1.in"], "1 2\n");
  EXPECT_EQ(files["data/sample/1.ans"], "3\n");
  EXPECT_EQ(files["data/secret/1.in"], "1 2\n");
  // {count} is the index; the solution wrote every .ans that was not given.
  EXPECT_EQ(files["data/secret/2-counted-2.in"].substr(files["data/secret/2-counted-2.in"].find(' ')), " 0\n");
  EXPECT_EQ(files["data/secret/3-copied.in"], "100 100\n");
  EXPECT_EQ(files["data/secret/3-copied.ans"], "200\n");
  // testcase.in wins over standard output; {name} is the test's own name.
  EXPECT_EQ(files["data/secret/5-named.in"], "7 0\n");
  EXPECT_EQ(files["data/secret/5-named.yaml"], "description: \"the test's name on its line\"\n");

  auto again = crosscheck_cli({"generate", dir_});
  EXPECT_EQ(again.out, "generated 9 tests of generated into " + dir_ + "/data: 0 written, 18 unchanged, 0 removed\n");
  EXPECT_EQ(data_files(dir_), files);

  auto run = crosscheck_cli({"--json", "run", dir_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("generating data/ first"), std::string::npos) << run.err;
  auto doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["problems"][0]["tests"].size(), 9u);
  EXPECT_TRUE(doc["problems"][0]["expectations_met"]) << run.out;
}

TEST_F(Generated, RunOfStaleDataGeneratesFirstAndDropsWhatIsNoLongerMade) {
  auto first = crosscheck_cli({"run", dir_});
  EXPECT_NE(first.err.find("crosscheck: " + dir_ + ": data/ is missing: generating data/ first\n"), std::string::npos)
      << first.err;
  EXPECT_EQ(first.status, 0) << first.err;
  struct stat before {};
  ASSERT_EQ(stat((dir_ + "/data/secret/3-copied.in").c_str(), &before), 0);
  // A changed generator: the data is generated again; the copied test, whose bytes stay, is not touched.
  std::string yaml = support::read_file(dir_ + "/generators/generators.yaml");
  yaml.replace(yaml.find("      - table: pair {seed} 100\n"), 30, "");
  write("generators/generators.yaml", yaml);
  auto second = crosscheck_cli({"run", dir_});
  EXPECT_NE(second.err.find("crosscheck: " + dir_ + ": generators/ changed since data/ was made: generating data/ first\n"),
            std::string::npos)
      << second.err;
  EXPECT_FALSE(fs::exists(dir_ + "/data/secret/4-table.in"));
  struct stat after {};
  ASSERT_EQ(stat((dir_ + "/data/secret/3-copied.in").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // A test file edited by hand is stale as well.
  write("data/secret/1.in", "5 5\n");
  auto third = crosscheck_cli({"run", dir_});
  EXPECT_NE(third.err.find(": data/secret/1.in changed since it was generated: generating data/ first\n"), std::string::npos)
      << third.err;
  EXPECT_EQ(support::read_file(dir_ + "/data/secret/1.in"), "1 2\n");
}

TEST_F(Generated, RefusesBrokenEntriesWithTheirPlace) {
  struct Case {
    std::string data;   // the secret folder's data: entries
    std::string error;  // a line of standard error
  };
  const std::string file = dir_ + "/generators/generators.yaml";
  const std::vector<Case> cases = {
      {"      fails: pair.py\n", "crosscheck: " + dir_ + "/data/secret/fails: generator 'pair.py' failed (exit 1): IndexError: list index out of range\n"},
      {"      missing: nothing.py 1\n", "crosscheck: " + dir_ + "/data/secret/missing: generator 'nothing.py': generators/nothing.py: cannot be resolved\n"},
      {"      \"../out\": pair.py 1 2\n", file + ":7: '../out' cannot name a test or folder (letters, digits, '_', '-', '.', not starting with '.')\n"},
      {"      a: pair.py {seed} 5\n      b: pair.py {seed} 5\n", file + ":8: test 'secret/b' has the command of 'secret/a', and so its seed: the two would be one test\n"},
      {"      c:\n        count: 0\n        generate: pair.py {count} 3\n", file + ":8: 'count' must be a number from 1 to 1000, a list of whole numbers, or a range A..=B\n"},
      {"      d:\n        solution:\n", file + ":8: test 'secret/d' makes no .in (give a command, in:, or copy:)\n"},
  };
  for (const auto& c : cases) {
    write("generators/generators.yaml", "data:\n  sample:\n    data:\n  secret:\n    solution: /submissions/accepted/sum\n    data:\n" + c.data);
    auto r = crosscheck_cli({"generate", dir_});
    EXPECT_EQ(r.status, 2) << c.data;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.data << "\n---\n" << r.err;
  }
  // Without a solution, a test that gives no .ans is named.
  write("generators/generators.yaml", "data:\n  secret:\n    data:\n      x:\n        in: 1 1\n");
  auto r = crosscheck_cli({"generate", dir_});
  EXPECT_EQ(r.err, "crosscheck: " + dir_ + "/data/secret/x: no .ans: give ans:, a generator that writes testcase.ans, or a solution:\n");
}

// No name in a folder may begin with another's: a key and the key it
// starts (`01`, `01-second`), a counted test's key and a name its counting
// would make, a group's name, and the names one item of a list numbers.
TEST_F(Generated, RefusesANameThatBeginsAnotherInItsFolder) {
  struct Case {
    std::string data;   // the secret folder's data: entries
    std::string error;  // all of standard error
  };
  const std::string file = "crosscheck: " + dir_ + "/generators/generators.yaml";
  const std::string rule = ": no test or group name may be a prefix of another in its folder\n";
  const std::vector<Case> cases = {
      {"      01-second: pair.py 6 6\n      01: pair.py 5 5\n",
       file + ":7: 'secret/01-second' begins with the name of 'secret/01'" + rule},
      {"      12-counted:\n        generate: pair.py {seed} {count}\n        count: 2\n      12-counted-1: pair.py 7 7\n",
       file + ":10: 'secret/12-counted-1' begins with the name of 'secret/12-counted'" + rule},
      {"      hard_cases_group:\n        data:\n          x: pair.py 1 1\n      hard_cases_group-01: pair.py 9 9\n",
       file + ":10: 'secret/hard_cases_group-01' begins with the name of 'secret/hard_cases_group'" + rule},
      {"      - \"\": pair.py 1 1\n        a: pair.py 2 2\n",
       file + ":8: 'secret/1-a' begins with the name of 'secret/1'" + rule},
  };
  for (const auto& c : cases) {
    write("generators/generators.yaml", "data:\n  sample:\n    data:\n  secret:\n    solution: /submissions/accepted/sum\n    data:\n" + c.data);
    auto r = crosscheck_cli({"generate", dir_});
    EXPECT_EQ(r.status, 2) << c.data;
    EXPECT_EQ(r.err, c.error) << c.data;
    EXPECT_FALSE(fs::exists(dir_ + "/data")) << c.data;
  }
}

// The other files of a test the package format names are written beside
// it from inline contents, a copy and what a generator writes (its .files
// folder from the last two); a sample's
// .interaction is then on the page as a hand-written one is, and the
// files shown or downloaded instead of the .in or .ans are no strangers.
TEST_F(Generated, WritesTheFilesShownOrDownloadedInsteadAndTheInteraction) {
  write("generators/manual/talk.in", "4 4\n");
  write("generators/manual/talk.interaction", "< 4 4\n> 8\n");
  write("generators/manual/talk.in.download", "4 4\n");
  write("generators/manual/talk.ans.download", "8\n");
  fs::create_directories(dir_ + "/generators/manual/talk.files");
  write("generators/manual/talk.files/notes.txt", "hello\n");
  // A generator's testcase.files/ folder too; a link in it is left out, as a run leaves it.
  write("generators/writer.py", "import os\nopen('testcase.in', 'w').write('4 5\\n')\nopen('testcase.out', 'w').write('9\\n')\n"
                                "open('testcase.in.statement', 'w').write('four five\\n')\n"
                                "open('testcase.in.download', 'w').write('4 5\\n')\nos.makedirs('testcase.files/deep')\n"
                                "open('testcase.files/deep/a.txt', 'w').write('a')\nos.symlink('/etc/passwd', 'testcase.files/link')\n");
  write("generators/generators.yaml",
        "solution: /submissions/accepted/sum\ndata:\n  sample:\n    data:\n"
        "      \"1\":\n        in: 1 2\n        in.statement: one two\n        ans.statement: three\n"
        "        in.download: \"1 2\"\n        ans.download: \"3\"\n        hint: add them\n        desc: small\n"
        "      \"2\":\n        copy: manual/talk\n"
        "      \"3\": writer.py\n"
        "  secret:\n    data:\n      \"1\": pair.py 1 2\n");
  auto r = crosscheck_cli({"generate", dir_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto files = data_files(dir_);
  files.erase("data/secret/1.in");
  files.erase("data/secret/1.ans");
  EXPECT_EQ(files, (std::map<std::string, std::string>{
                       {"data/sample/1.ans", "3\n"}, {"data/sample/1.ans.download", "3\n"},
                       {"data/sample/1.ans.statement", "three\n"}, {"data/sample/1.desc", "small\n"},
                       {"data/sample/1.hint", "add them\n"}, {"data/sample/1.in", "1 2\n"},
                       {"data/sample/1.in.download", "1 2\n"}, {"data/sample/1.in.statement", "one two\n"},
                       {"data/sample/2.ans", "8\n"}, {"data/sample/2.ans.download", "8\n"},
                       {"data/sample/2.files/notes.txt", "hello\n"}, {"data/sample/3.files/deep/a.txt", "a"},
                       {"data/sample/2.in", "4 4\n"}, {"data/sample/2.in.download", "4 4\n"},
                       {"data/sample/2.interaction", "< 4 4\n> 8\n"},
                       {"data/sample/3.ans", "9\n"}, {"data/sample/3.in.download", "4 5\n"},
                       {"data/sample/3.in.statement", "four five\n"},
                       {"data/sample/3.in", "4 5\n"}, {"data/sample/3.out", "9\n"}}));
  auto again = crosscheck_cli({"generate", dir_});
  EXPECT_EQ(again.out, "generated 4 tests of generated into " + dir_ + "/data: 0 written, 22 unchanged, 0 removed\n");

  support::TempDir out;
  auto run = crosscheck_cli({"run", "--html", out.path() + "/page.html", dir_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("left aside"), std::string::npos) << run.err;
  EXPECT_NE(support::read_file(out.path() + "/page.html")
                .find("<code>data/sample/2.interaction</code> (shown, not judged)</p><pre class=\"interaction\">"
                      "<span class=\"judge\">&lt; 4 4</span>\n<span class=\"submission\">&gt; 8</span>\n"),
            std::string::npos);
}

// What is left aside is named in one line and the rest is made: a `match`
// that is no pattern, a `generators:` file that is missing or lies apart
// from the program's, two files that replace one shown or downloaded, a
// folder given inline.
TEST_F(Generated, NamesWhatItLeavesAsideInOneLine) {
  struct Case {
    std::string programs;  // the generators: table
    std::string extra;     // more keys of the test secret/x
    std::string warning;   // what follows the package's folder on standard error
  };
  const std::vector<Case> cases = {
      {"", "        match:\n          a: b\n", "generators/generators.yaml:8: 'match' of test 'secret/x' must be a pattern or a list of patterns: left aside"},
      {"  pair:\n    - pair.py\n    - nothing.py\n", "", "generators/generators.yaml:3: generator 'pair': generators/nothing.py is missing"},
      {"  deep:\n    - manual/big.in\n    - pair.py\n", "",
       "generators/generators.yaml:3: generator 'deep': pair.py does not lie beside manual/big.in in generators/, so the program may not find it"},
      {"", "        out: \"2\"\n        ans.download: \"2\"\n",
       "data/secret/x: .out and .ans.download each replace the .ans downloaded: give one"},
      {"", "        files: notes\n", "generators/generators.yaml:7: unknown key 'files' of test 'secret/x': left aside"},
  };
  for (const auto& c : cases) {
    write("generators/generators.yaml", (c.programs.empty() ? "" : "generators:\n" + c.programs) + "data:\n  secret:\n    data:\n      x:\n"
                                        "        in: 1 1\n        ans: \"2\"\n" + c.extra);
    auto r = crosscheck_cli({"generate", dir_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "crosscheck: warning: " + dir_ + "/" + c.warning + "\n") << c.extra;
    EXPECT_EQ(support::read_file(dir_ + "/data/secret/x.in"), "1 1\n");
  }
}

// retries runs a failed generator again with another seed; count as a list
// and a range; a folder's test_group.yaml; match warns when no pattern
// occurs (\d, '$' before the last line feed, a large input) or one cannot
// be read; the names of one item of a data list share its number.
TEST_F(Generated, RetriesCountFormsGroupFilesMatchAndSharedNumbers) {
  const unsigned long second = generator_seed("flaky.py {seed} #retry1");
  write("generators/flaky.py", "import sys\nseed = int(sys.argv[1])\nif seed != " + std::to_string(second) +
                                   ":\n    sys.exit('not this seed')\nprint(seed % 100, 1)\n");
  write("generators/many.py", "print('1 ' * 300000)\n");
  for (const std::string retries : {"", "          retries: 2\n"}) {
    write("generators/generators.yaml",
          "solution: /submissions/accepted/sum\ndata:\n  secret:\n    test_group.yaml:\n"
          "      output_validator_args: [case_sensitive]\n    data:\n"
          "      - flaky:\n          generate: flaky.py {seed}\n" + retries +
          "      - listed:\n          generate: pair.py {seed} {count}\n          count: [7, 3]\n"
          "        ranged:\n          generate: pair.py {seed} {count}\n          count: 10..=11\n"
          "      - matched:\n          in: 5 6\n          match: [\"^1 \", \"^9\"]\n"
          "      - fits:\n          in: 12 34\n          match: '^\\d+ \\d+$'\n"
          "      - many:\n          generate: many.py\n          ans: \"0\"\n          match: [\"^(1 )*$\", \"(?=1)\"]\n");
    auto r = crosscheck_cli({"generate", dir_});
    if (retries.empty()) {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("data/secret/1-flaky: generator 'flaky.py' failed (exit 1): not this seed\n"), std::string::npos)
          << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    // A large input is matched too (std::regex would overflow the stack on it).
    EXPECT_EQ(r.err, "crosscheck: warning: " + dir_ + "/data/secret/3-matched.in matches none of the patterns of 'match'\n"
                     "crosscheck: warning: " + dir_ + "/data/secret/5-many: the pattern '(?=1)' of 'match' cannot be "
                     "read: left aside\n");
    auto files = data_files(dir_);
    std::vector<std::string> names;
    for (const auto& [path, bytes] : files) names.push_back(path);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "data/secret/1-flaky.ans", "data/secret/1-flaky.in", "data/secret/2-listed-3.ans",
                         "data/secret/2-listed-3.in", "data/secret/2-listed-7.ans", "data/secret/2-listed-7.in",
                         "data/secret/2-ranged-10.ans", "data/secret/2-ranged-10.in", "data/secret/2-ranged-11.ans",
                         "data/secret/2-ranged-11.in", "data/secret/3-matched.ans", "data/secret/3-matched.in",
                         "data/secret/4-fits.ans", "data/secret/4-fits.in", "data/secret/5-many.ans",
                         "data/secret/5-many.in", "data/secret/test_group.yaml"}));
    EXPECT_EQ(files["data/secret/1-flaky.in"], std::to_string(second % 100) + " 1\n");
    EXPECT_EQ(files["data/secret/test_group.yaml"], "output_validator_args:\n  - case_sensitive\n");
  }
}

// An interactive (or multi-pass) package's test without an answer gets an
// empty .ans: the interactor knows the answer, no solution can write it.
TEST_F(Generated, AnInteractiveTestWithoutAnswerGetsAnEmptyOne) {
  write("problem.yaml", support::read_file(dir_ + "/problem.yaml") + "type: interactive\n");
  write("generators/generators.yaml", "data:\n  secret:\n    data:\n      x:\n        in: 1 1\n");
  auto r = crosscheck_cli({"generate", dir_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(data_files(dir_), (std::map<std::string, std::string>{{"data/secret/x.ans", ""}, {"data/secret/x.in", "1 1\n"}}));
}

TEST_F(Generated, WritesNothingThroughALinkOutOfThePackage) {
  fs::create_directories(tmp_.path() + "/elsewhere");
  fs::create_directories(dir_ + "/data");
  fs::create_directory_symlink(tmp_.path() + "/elsewhere", dir_ + "/data/secret");
  auto r = crosscheck_cli({"generate", dir_});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(dir_ + "/data/secret/1.in: its folder is not inside data/ (a symbolic link?): not written\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(tmp_.path() + "/elsewhere"));
  fs::remove(dir_ + "/data/secret");
  fs::remove_all(dir_ + "/data");
  fs::create_directory_symlink(tmp_.path() + "/elsewhere", dir_ + "/data");
  r = crosscheck_cli({"generate", dir_});
  EXPECT_EQ(r.err, "crosscheck: warning: " + dir_ + "/generators/generators.yaml:33: unknown key 'tool_setting': left aside\n"
                   "crosscheck: " + dir_ + "/data: a symbolic link: nothing is generated into it\n");
  EXPECT_TRUE(fs::is_empty(tmp_.path() + "/elsewhere"));
}

// The seed of a command is SHA-512 of the salt and the command, modulo 2^31.
TEST(GeneratorSeed, IsTheHashOfSaltAndCommand) {
  EXPECT_EQ(generator_seed("abc"), 625779871u);
  EXPECT_EQ(generator_seed(""), 2032654910u);
  GeneratedTest t;
  t.command = {"pair.py", "x{seed}y", "10"};
  t.seed_text = "kitpair.py {seed} 10";
  EXPECT_EQ(command_with_seed(t, 0), (std::vector<std::string>{"pair.py", "x592189997y", "10"}));
  EXPECT_NE(command_with_seed(t, 1), command_with_seed(t, 0));
}

}  // namespace
}  // namespace crosscheck
