// Problem packages: the YAML subset and the default output validator as
// functions (tables of cases), the manifest's `sample` mark and `checker
// package`, fixture packages run as users run them (the default validator
// with Yes for YES, a custom output validator, every default submissions
// folder and one misplaced submission), hostile packages, and the round
// trip: a manifest problem exported as a package runs to the same verdicts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/export_package.h"
#include "problem/manifest.h"
#include "problem/package_yaml.h"
#include "running/default_output_validator.h"
#include "support/run_program.h"

namespace crosscheck {
namespace {
namespace fs = std::filesystem;

// Checks problem packages at two levels: the YAML reader, the manifest parser, the default output
// validator and the UUID function are called directly, while the other tests start the crosscheck
// program and compare its exit status, streams and written files. For a run, crosscheck() starts
// the program, problem_json() takes the problem out of the JSON, and met_by_program() reduces its
// expectations to a map that can be compared whole. Export tests write a package into a temporary
// folder, read it back with files_below(), and several then run it to see that judging has not
// changed. Exit status 0 stands for success, 1 for an expectation not met and 2 for a problem that
// has errors.
const std::string kFixtures = FIXTURE_DIR;

// --- YAML ---------------------------------------------------------------

TEST(PackageYaml, ReadsTheSubsetPackagesUse) {
  // The sample puts one trap in each construct: a doubled quote and a # inside single quotes, a
  // comma inside a quoted list item, a list no deeper than its key, a mapping that starts on the
  // dash line, and a # inside a literal block, where it is text.
  auto doc = parse_yaml(
      "---\n"
      "# a comment\n"
      "problem_format_version: 2025-09\n"
      "name: 'It''s #1'   # trailing comment\n"
      "limits:\n"
      "  time_limit: 2.5\n"
      "  memory: 512\n"
      "keywords: [a, \"b, c\", d]\n"
      "list:\n"
      "- one\n"
      "- key: v\n"
      "  other: w\n"
      "text: |\n"
      "  line # kept\n"
      "  two\n"
      "empty:\n");
  // This has to be fatal, because the lines below dereference doc.
  ASSERT_TRUE(doc) << doc.diagnostic().message;
  // Scalars are compared as text: 2025-09 must come back unchanged, not as a number or a date.
  EXPECT_EQ(doc->find("problem_format_version")->text, "2025-09");
  EXPECT_EQ(doc->find("name")->text, "It's #1");
  EXPECT_EQ(doc->find("limits")->find("time_limit")->text, "2.5");
  const YamlNode* keywords = doc->find("keywords");
  // The size is asserted before seq[1] is read. A reader that split at the quoted comma would give
  // 4 items here, not 3.
  ASSERT_EQ(keywords->seq.size(), 3u);
  EXPECT_EQ(keywords->seq[1].text, "b, c");
  const YamlNode* list = doc->find("list");
  ASSERT_EQ(list->seq.size(), 2u);
  // `other` lines up with `key` after the dash, so both belong to the second item; the list has 2
  // items, not 3.
  EXPECT_EQ(list->seq[1].find("other")->text, "w");
  // The two spaces of block indentation are removed, while the # text and the final newline stay.
  EXPECT_EQ(doc->find("text")->text, "line # kept\ntwo\n");
  // A key with nothing after it is a Null node, so callers can tell it from a key with text.
  EXPECT_EQ(doc->find("empty")->kind, YamlNode::Kind::Null);
}

TEST(PackageYaml, RefusesWhatItDoesNotRead) {
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += std::string(2 * i, ' ') + "k:\n";
  // Each message starts with the line on which the reader must stop. For a repeated key that is
  // the second occurrence, and for an unclosed list or quote the line that opened it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a: 1\na: 2\n", "2: key 'a' given twice"},
      {"a: &x 1\n", "1: anchors, aliases and tags are not supported"},
      {"a: {b: 1}\n", "1: flow mappings '{...}' are not supported: write the keys on lines of their own"},
      {"a:\n\tb: 1\n", "2: a tab in the indentation"},
      {"a: 1\n---\nb: 2\n", "2: only one document is read"},
      {"a: [1, 2\n", "1: a list '[...]' must end on its line"},
      {"a: 'x\n", "1: unclosed quote"},
      {"a: 1\n   b: 2\n", "2: unexpected indentation"},
      {deep, "17: nested deeper than 16 levels"},
  };
  for (const auto& [text, message] : cases) {
    auto doc = parse_yaml(text);
    ASSERT_FALSE(doc) << text;
    // Line and message are joined so that one comparison covers both; a correct message at the
    // wrong line fails.
    EXPECT_EQ(std::to_string(doc.diagnostic().line) + ": " + doc.diagnostic().message, message) << text;
  }
}

// --- the default output validator ---------------------------------------

struct ValidatorCase {
  // The arguments already split into words: an option with a value takes two entries, as in
  // {"float_tolerance", "1e-4"}.
  std::vector<std::string> args;
  // The judge's answer comes first and the submission's output second. Both are strings, so a
  // swapped pair in the table would still compile.
  std::string answer, output;
  bool accepted;
  // The whole message, compared exactly; it is empty when the output is accepted.
  std::string message;
};

TEST(DefaultOutputValidator, ComparesTokens) {
  // The tolerance cases can be checked by hand. 100.05 is 0.05 away from 100: an absolute
  // tolerance of 0.1 allows that, and so does a relative one of 0.001 (0.001 x 100 = 0.1), but
  // 0.0001 allows just 0.01. 1e400 is beyond the range of a double and must still equal itself,
  // and a tolerance must not make a word such as 'five' match a number.
  const std::vector<ValidatorCase> cases = {
      {{}, "YES\n", "Yes\n", true, ""},
      {{}, "YES\n", "  yes\r\n\n", true, ""},
      {{}, "1 2\n3\n", "1\t2\v3\f", true, ""},
      {{"case_sensitive"}, "YES\n", "Yes\n", false, "token 1: expected 'YES', got 'Yes'"},
      {{}, "1 2\n", "1\n", false, "output ends after 1 tokens; expected '2' next"},
      {{}, "1\n", "1 2\n", false, "extra output after 1 tokens: '2'"},
      {{"space_change_sensitive"}, "1 2\n", "1 2\n", true, ""},
      {{"space_change_sensitive"}, "1 2\n", "1  2\n", false,
       "white space before token 2 differs: expected ' ', got '  '"},
      {{"space_change_sensitive"}, "1\n", "1", false,
       "white space after the last token differs: expected '\\n', got ''"},
      {{}, "0.5\n", "0.50001\n", false, "token 1: expected '0.5', got '0.50001'"},
      {{"float_tolerance", "1e-4"}, "0.5\n", "0.50001\n", true, ""},
      {{"float_absolute_tolerance", "0.1"}, "100\n", "100.05\n", true, ""},
      {{"float_relative_tolerance", "0.001"}, "100\n", "100.05\n", true, ""},
      {{"float_relative_tolerance", "0.0001"}, "100\n", "100.05\n", false,
       "token 1: expected '100', got '100.05'"},
      {{"float_tolerance", "1"}, "5\n", "five\n", false, "token 1: expected '5', got 'five'"},
      {{"float_tolerance", "1"}, "inf\n", "INF\n", true, ""},
      {{"float_tolerance", "1"}, "1e400\n", "1e400\n", true, ""},
  };
  for (const auto& c : cases) {
    // The arguments are parsed apart from the comparison, and *options may be read only after the
    // assertion below has passed.
    auto options = parse_default_validator_args(c.args);
    ASSERT_TRUE(options) << options.diagnostic().message;
    auto v = default_output_validate(c.answer, c.output, *options);
    EXPECT_EQ(v.accepted, c.accepted) << c.answer << " / " << c.output;
    // Checking the message as well as the verdict catches an output that is rejected for the wrong
    // reason, such as a token mismatch reported where the output really ended early.
    EXPECT_EQ(v.message, c.message) << c.answer << " / " << c.output;
  }
}

TEST(DefaultOutputValidator, RefusesUnknownArguments) {
  // Three ways to fail: a name that is not an option, an option at the end of the list without its
  // value, and a value out of range. The last message sets the bound at 0 inclusive, so a
  // tolerance of 0 is legal and -1 is not.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"case_insensitive"},
       "unknown argument 'case_insensitive' of the default output validator (case_sensitive, "
       "space_change_sensitive, float_tolerance E, float_absolute_tolerance E, "
       "float_relative_tolerance E)"},
      {{"float_tolerance"}, "'float_tolerance' needs a value"},
      {{"float_tolerance", "-1"}, "'float_tolerance' needs a number at least 0, not '-1'"},
  };
  for (const auto& [args, message] : cases) {
    auto options = parse_default_validator_args(args);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.diagnostic().message, message);
  }
}

// --- manifests ----------------------------------------------------------

TEST(PackageManifest, SampleMarkAndPackageChecker) {
  // The mark is written both before and after the bracketed program name, in tests 2 and 4, and
  // both orders must parse to the same flag.
  Problem p = parse_manifest(
      "programs a b\nchecker package judge.py --loose\n"
      "sample input 1\n[a] sample input 2\ninput 3\nsample [b] input 4\n",
      "m");
  // errors.front() is evaluated only if the assertion fails, when the vector has an element;
  // googletest does not evaluate the streamed part on success.
  ASSERT_TRUE(p.errors.empty()) << p.errors.front();
  EXPECT_EQ(p.checker_convention, ExitConvention::Package);
  // The program and its arguments share one vector, with the program first.
  EXPECT_EQ(p.checker, (std::vector<std::string>{"judge.py", "--loose"}));
  std::vector<bool> samples;
  for (const auto& t : p.tests) samples.push_back(t.sample);
  // The flags follow the order of the manifest: inputs 1, 2 and 4 are marked and 3 is not. The
  // mark therefore holds for its own line and does not carry over to the next test.
  EXPECT_EQ(samples, (std::vector<bool>{true, true, false, true}));

  // Each line is put after "programs a", so the errors are expected at m:2.
  const std::vector<std::pair<std::string, std::string>> wrong = {
      {"sample sample input 1", "m:2: 'sample' marks the test twice"},
      {"sample invalid input 1", "m:2: a 'sample' test cannot be 'invalid'"},
      {"sample main a", "m:2: only a test line can be marked 'sample'"},
      {"sample", "m:2: 'sample' marks no test"},
  };
  for (const auto& [line, message] : wrong) {
    Problem bad = parse_manifest("programs a\n" + line + "\n", "m");
    ASSERT_FALSE(bad.errors.empty()) << line;
    // Only the first error is compared; a bad line may lead to others after it.
    EXPECT_EQ(bad.errors.front(), message);
  }
}

// --- packages as users run them -----------------------------------------

support::RunResult crosscheck(std::vector<std::string> args) {
  // These global options come before the caller's arguments, which hold further global options
  // such as --json and then the command. Colour is turned off because the tests search the output
  // for exact text, which escape codes would break up.
  std::vector<std::string> all = {"-j", "2", "--color", "never"};
  all.insert(all.end(), args.begin(), args.end());
  return support::run("crosscheck", all);
}

// With exceptions turned off, the parser returns a discarded value for text that is not JSON. The
// failure is then recorded with both streams, which usually say why. EXPECT is used because
// googletest's ASSERT macros need a function that returns void. Only the first problem is taken,
// so a caller should run a single one.
nlohmann::json problem_json(const support::RunResult& r) {
  auto doc = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << r.out << r.err;
  return doc.is_discarded() ? nlohmann::json() : doc["problems"][0];
}

// Keeps one entry per program: a later expectation of the same program replaces an earlier one.
// Tests that care about separate rows, as for test groups, read problem["expectations"]
// themselves.
std::map<std::string, bool> met_by_program(const nlohmann::json& problem) {
  std::map<std::string, bool> met;
  for (const auto& e : problem["expectations"]) met[e["program"]] = e["met"];
  return met;
}

// The fixture has one submission whose folder does not fit its behaviour, so the run must end with
// status 1 and not 2: an expectation is not met, but the package itself has no error.
TEST(PackageRun, DefaultValidatorFoldersAndAMisplacedSubmission) {
  auto r = crosscheck({"--json", "run", kFixtures + "/packages/yesno"});
  EXPECT_EQ(r.status, 1) << r.err;
  auto problem = problem_json(r);
  // The whole map is compared, so a submission that is dropped or added by mistake fails the test
  // just as a wrong flag does.
  EXPECT_EQ(met_by_program(problem),
            (std::map<std::string, bool>{{"accepted/capitalised.py", true},
                                         {"accepted/misplaced.py", false},
                                         {"brute_force/counts.cpp", true},
                                         {"rejected/odd.py", true},
                                         {"run_time_error/divides.py", true},
                                         {"time_limit_exceeded/spins.py", true},
                                         {"wrong_answer/always_yes.py", true}}));
  for (const auto& e : problem["expectations"]) {
    if (e["program"] == "accepted/misplaced.py") {
      // The evidence names the rule, the folder it came from and the first test that broke it,
      // which is what a user needs to find the misplaced file.
      EXPECT_EQ(e["evidence"], "permitted accepted (submissions/accepted), but wrong answer on #2");
    }
  }
  // Seven tests: one sample, four secret and two from data/invalid_input. The fixture's
  // valid_output and invalid_output cases are not listed among them. The verdict is what the
  // validators found, so "invalid" is the wanted result for the last two.
  std::vector<std::string> validity;
  for (const auto& t : problem["tests"]) validity.push_back(t["validity"]["verdict"]);
  EXPECT_EQ(validity, (std::vector<std::string>{"valid", "valid", "valid", "valid", "valid",
                                                "invalid", "invalid"}));
  EXPECT_NE(r.err.find("crosscheck: warning: " + kFixtures +
                       "/packages/yesno/input_validators/format.ctd: written in checktestdata, "
                       "which crosscheck cannot run: crosscheck goes on without it\n"),
            std::string::npos)
      << r.err;
  // The validator that cannot be run is a warning on stderr and must not appear among the
  // problem's errors, which would turn the status into 2.
  EXPECT_EQ(problem["errors"].size(), 0u) << problem["errors"].dump();
}

// Runs without --json, because the judge message is wanted here as a user sees it: on the line of
// the failing program, after its quoted output.
TEST(PackageRun, CustomOutputValidatorAndItsJudgeMessage) {
  auto r = crosscheck({"run", kFixtures + "/packages/divisor"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("expectations: all 3 met"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("wrong_answer/one.py: \"1\\n\"; checker: 1 is no proper divisor of 6"),
            std::string::npos)
      << r.out;
}

TEST(PackageRun, ScoringPackageWithGroupsSharesAndExpectedScores) {
  auto r = crosscheck({"--json", "run", kFixtures + "/packages/subtasks"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto problem = problem_json(r);
  // off_by_one earns half of each large test (score_multiplier.txt): 35 of 70.
  EXPECT_EQ(problem["scores"], (nlohmann::json{{"accepted/full.py", 100},
                                               {"partial/off_by_one.py", 65},
                                               {"partial/small_only.py", 30}}));
  std::vector<std::string> expected;
  // Each row joins program, rule and result, so the comparison covers the order too: a program's
  // own score comes before its rules per group.
  for (const auto& e : problem["expectations"])
    expected.push_back(e["program"].get<std::string>() + ": " + e["expected"].get<std::string>() +
                       (e["met"] ? "" : " NOT MET"));
  EXPECT_EQ(expected, (std::vector<std::string>{
                          "accepted/full.py: permitted accepted",
                          "partial/off_by_one.py: score 60..70",
                          "partial/small_only.py: score 30",
                          "partial/small_only.py: in small: permitted accepted",
                          "partial/small_only.py: in large: required wrong"}));
  std::vector<std::string> groups;
  for (const auto& g : problem["groups"])
    groups.push_back(g["name"].get<std::string>() + " " + g["aggregation"].get<std::string>() + " " +
                     g["score"].dump());
  // dump() prints the number as JSON holds it, and a floating-point 70 is written 70.0.
  EXPECT_EQ(groups, (std::vector<std::string>{"large sum 70.0", "small pass-fail 30.0"}));
  EXPECT_EQ(problem["errors"].size(), 0u) << problem["errors"].dump();
}

// A package made in a temporary folder, removed at the end.
class HostilePackage : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable array and not a string
    // literal.
    char templ[] = "/tmp/crosscheck-package-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    // The package lies one level below root_. That leaves room for a file outside the package but
    // still inside the tree that TearDown removes.
    dir_ = root_ + "/hostile";
    fs::create_directories(dir_ + "/data/secret");
    fs::create_directories(dir_ + "/submissions/accepted");
    // Created empty. A test that wants the default output validator removes this folder first; one
    // that wants its own writes into it.
    fs::create_directories(dir_ + "/output_validator");
  }
  void TearDown() override { fs::remove_all(root_); }
  // Creates no folders: a test that needs more than those SetUp makes has to create them before it
  // writes.
  void write(const std::string& rel, const std::string& text) {
    support::write_file(dir_ + "/" + rel, text);
  }
  std::string root_, dir_;
};

TEST_F(HostilePackage, SaysEveryFileItLeavesAsideOnce) {
  write("problem.yaml", "name: x\nlimits:\n  time_limit: 2\n  speed: 3\nfavourite: 7\n");
  write("data/secret/1.in", "1\n");
  write("data/secret/1.ans", "1\n");
  write("data/secret/2.in", "2\n");  // no answer
  support::write_file(root_ + "/outside", "secret\n");
  // The link itself lies in data/secret, but its target does not. The test must be refused by
  // where the path resolves to, and the message must name that target.
  fs::create_symlink(root_ + "/outside", dir_ + "/data/secret/3.in");
  write("submissions/accepted/cat.py", "print(input())\n");
  write("submissions/accepted/Main.ts", "class Main {}\n");
  // Two sources and neither called __main__.py: nothing says which to start, so the folder cannot
  // serve as a validator.
  write("output_validator/a.py", "import sys\nsys.exit(42)\n");
  write("output_validator/b.py", "import sys\nsys.exit(42)\n");
  auto r = crosscheck({"run", dir_});
  // The status is 2 because of the tests left out and the validator without an entry point; the
  // lines marked "warning" would not cause it by themselves.
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  const std::string p = dir_ + "/";
  // The prefix is part of what is checked: unknown keys and a language that cannot run are
  // warnings, while a lost test or validator is reported as an error, without the word "warning".
  for (const std::string& line : {
           "crosscheck: warning: " + p + "problem.yaml:4: unknown limit 'speed': left aside\n",
           "crosscheck: warning: " + p + "problem.yaml:5: unknown key 'favourite': left aside\n",
           "crosscheck: warning: " + p + "submissions/accepted/Main.ts: written in TypeScript, which crosscheck cannot run: not run\n",
           "crosscheck: " + p + "data/secret/2.in: no .ans file beside it (data/secret/2.ans): the test is left out\n",
           "crosscheck: " + p + "data/secret/3.in: test file 'data/secret/3.in' resolves to " + root_ +
               "/outside, outside the problem's folder: the test is left out\n",
           "crosscheck: " + p + "output_validator: a folder program of 2 Python 3 sources without its entry point __main__.py (submissions.yaml's `entrypoint` names it): no output can be judged\n"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n---\n" << r.err;
  }
}

// The endings of the language table name a submission's language: .C and
// .c++ are C++, .py3 is Python 3, alone or as a folder's one source.
TEST_F(HostilePackage, TheLanguageTablesEndingsRunAsSubmissions) {
  // remove() deletes a folder only if it is empty, which holds here because SetUp wrote nothing
  // into it. Without the folder the default validator judges.
  fs::remove(dir_ + "/output_validator");
  write("problem.yaml", "name: x\n");
  write("data/secret/1.in", "1 2\n");
  write("data/secret/1.ans", "3\n");
  // <cstdio> and std:: do not compile as C, so a .C file taken for C by ignoring the case of its
  // ending would fail to build and its expectation would not be met.
  const std::string cpp = "#include <cstdio>\nint main() { long long a, b; if (std::scanf(\"%lld %lld\", &a, &b) == 2) std::printf(\"%lld\\n\", a + b); }\n";
  write("submissions/accepted/upper.C", cpp);
  // A submission that is a folder is reported under the folder's name, so the expected key is
  // accepted/folder and not the name of its source.
  fs::create_directories(dir_ + "/submissions/accepted/folder");
  write("submissions/accepted/folder/sum.c++", cpp);
  write("submissions/accepted/three.py3", "a, b = map(int, input().split())\nprint(a + b)\n");
  auto r = crosscheck({"--json", "run", dir_});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(met_by_program(problem_json(r)),
            (std::map<std::string, bool>{{"accepted/folder", true}, {"accepted/three.py3", true},
                                         {"accepted/upper.C", true}}));
}

// Without limits.time_limit the limit comes from the accepted submission's
// time (a shell script's few milliseconds: one step of the resolution);
// the time-limit submission spins a second of CPU and then answers.
TEST_F(HostilePackage, DerivesTheTimeLimitFromTheSubmissions) {
  write("data/secret/1.in", "5\n");
  write("data/secret/1.ans", "5\n");
  write("submissions/accepted/cat", "#!/bin/sh\nexec cat\n");
  // The script has no ending to tell its language, so it is run as a program by its #! line and
  // needs the execute permission.
  fs::permissions(dir_ + "/submissions/accepted/cat", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directories(dir_ + "/submissions/time_limit_exceeded");
  write("submissions/time_limit_exceeded/spins.py",
        "import time\nt = time.process_time()\nwhile time.process_time() - t < 1.0:\n    pass\n"
        "print(input())\n");
  // Takes the empty folder away so that the default validator compares the outputs.
  fs::remove_all(dir_ + "/output_validator");
  struct Case {
    std::string limits;
    int status;
    double time_limit;
    std::string error;  // part of a line on stderr
  };
  // In all three cases `cat` needs one step of the resolution. First, 0.25 s is the limit, and the
  // 1 s spinner exceeds it even with the margin, so it gets its time limit verdict. Second, the
  // margin is 0.25 x 100 = 25 s: the spinner finishes inside it though it is over 0.25 s, so the
  // limit does not separate the two and that is an error. Third, one step is 20 s, above the run
  // limit of 10 s, so 10 is reported together with an error.
  const std::vector<Case> cases = {
      {"limits:\n  time_resolution: 0.25\n", 0, 0.25, ""},
      {"limits:\n  time_resolution: 0.25\n  time_multipliers:\n    time_limit_to_tle: 100\n", 2, 0.25,
       "problem.yaml: the time-limit submission time_limit_exceeded/spins.py ("},
      {"limits:\n  time_resolution: 20\n", 2, 10,
       "asks for is above the run limit of 10 s: set limits.time_limit"},
  };
  for (const auto& c : cases) {
    // Only problem.yaml changes between cases; the tests and submissions stay, so a different
    // result can come only from the limits.
    write("problem.yaml", "name: derived\n" + c.limits);
    auto r = crosscheck({"--json", "run", dir_});
    EXPECT_EQ(r.status, c.status) << c.limits << r.err;
    // The JSON is read in the failing cases too: even with status 2 the run must report the limit
    // it used.
    auto problem = problem_json(r);
    EXPECT_EQ(problem["time_limit"], c.time_limit) << c.limits;
    if (c.error.empty()) {
      EXPECT_EQ(met_by_program(problem), (std::map<std::string, bool>{{"accepted/cat", true},
                                                                   {"time_limit_exceeded/spins.py", true}}));
    } else {
      EXPECT_NE(r.err.find(c.error), std::string::npos) << c.limits << r.err;
    }
  }
}

// Every input validator must accept a valid test; an invalid one must be
// rejected by one of them at least.
TEST_F(HostilePackage, RunsEveryInputValidator) {
  write("problem.yaml", "name: x\nlimits:\n  time_limit: 5\n");
  fs::create_directories(dir_ + "/data/invalid_input");
  fs::create_directories(dir_ + "/input_validators");
  // small.py wants at most 10 and even.py an even number. 4 passes both. 7 is odd, so a secret
  // test is rejected. 12 fails small.py alone and 3 fails even.py alone, and one rejection is
  // enough for a test marked invalid. 8 passes both although it is marked invalid.
  for (auto [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"secret/1", "4"}, {"secret/2", "7"}, {"invalid_input/big", "12"},
           {"invalid_input/odd", "3"}, {"invalid_input/fine", "8"}}) {
    write("data/" + name + ".in", text + "\n");
    // Only the secret tests get an answer file; an invalid input has no answer.
    if (name.starts_with("secret")) write("data/" + name + ".ans", text + "\n");
  }
  // Package validators answer with the exit code: 42 accepts and 43 rejects. A plain 0 is not an
  // acceptance.
  write("input_validators/small.py", "import sys\nsys.exit(42 if int(input()) <= 10 else 43)\n");
  write("input_validators/even.py", "import sys\nsys.exit(42 if int(input()) % 2 == 0 else 43)\n");
  write("input_validators/format.viva", "whatever\n");
  write("submissions/accepted/cat.py", "print(input())\n");
  fs::remove_all(dir_ + "/output_validator");
  auto r = crosscheck({"--json", "run", dir_});
  // Two tests contradict their marks, secret/2 and invalid_input/fine, which makes this an error.
  // The VIVA validator gives just a warning.
  EXPECT_EQ(r.status, 2) << r.err;
  auto problem = problem_json(r);
  std::vector<std::string> validity;
  for (const auto& t : problem["tests"]) validity.push_back(t["validity"]["verdict"]);
  // secret/1, secret/2, invalid_input/big, fine, odd
  EXPECT_EQ(validity, (std::vector<std::string>{"valid", "invalid", "invalid", "valid", "invalid"}));
  const std::string p = dir_ + "/";
  for (const std::string& line : {
           "crosscheck: warning: " + p + "input_validators/format.viva: written in VIVA, which crosscheck "
               "cannot run: crosscheck goes on without it\n",
           std::string("validator 'input_validators/even.py' rejects this test, which is not marked 'invalid'"),
           std::string("every validator accepts this test, which is marked 'invalid'")}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n---\n" << r.err;
  }
}

// --- export and the round trip -------------------------------------------

std::map<std::string, std::string> files_below(const std::string& dir) {
  // The keys are paths relative to dir, so the trees of two different folders can be compared with
  // ==, names and bytes at once. The map also sorts them, which the directory iterator does not
  // promise. Empty folders leave no trace.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).string()] = support::read_file(entry.path().string());
  return files;
}

// The program's name without the folder a package files it in.
std::string base_name(const std::string& program) { return fs::path(program).filename().string(); }

// The parameter is the name of a manifest problem among the fixtures. A TEST_F also uses this
// class for its temporary folder; GetParam() must not be called there, since such a test has no
// parameter.
class RoundTrip : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/crosscheck-roundtrip-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

TEST_P(RoundTrip, TheExportedPackageRunsToTheSameVerdicts) {
  const std::string name = GetParam();
  const std::string package = root_ + "/" + name;
  auto exported = crosscheck({"--problems", kFixtures, "export", name, package, "--layout", "package"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // Exports once more to another path. Equal trees show that the files do not depend on the output
  // folder or on the moment of the export.
  auto again = crosscheck({"--problems", kFixtures, "export", name, root_ + "/again", "--layout", "package"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(files_below(package), files_below(root_ + "/again"));
  // The identifier is computed from the problem's name, so a package exported again keeps it.
  EXPECT_NE(support::read_file(package + "/problem.yaml").find("uuid: " + problem_uuid(name) + "\n"),
            std::string::npos);

  auto original = crosscheck({"--json", "--problems", kFixtures, "run", name});
  auto copy = crosscheck({"--json", "run", package});
  // The two statuses are compared with each other and not with 0, because the claim is that the
  // copy behaves as its source does, whatever that result is.
  EXPECT_EQ(original.status, copy.status) << original.err << copy.err;
  auto a = problem_json(original), b = problem_json(copy);
  std::map<std::string, bool> met_a, met_b;
  // The export files programs under folders such as accepted/ or wrong_answer/, which the
  // manifest's names lack, so both sides are reduced to the last part of the path.
  for (const auto& [program, met] : met_by_program(a)) met_a[base_name(program)] = met;
  for (const auto& [program, met] : met_by_program(b)) met_b[base_name(program)] = met;
  EXPECT_EQ(met_a, met_b);
  // The scores too, where the problem has them.
  auto scores_of = [](const nlohmann::json& problem) {
    // A problem without scores gives an empty map, and two empty maps are equal, so the same check
    // serves problems with and without scoring.
    std::map<std::string, double> scores;
    if (problem.contains("scores"))
      for (const auto& [program, score] : problem["scores"].items()) scores[base_name(program)] = score;
    return scores;
  };
  EXPECT_EQ(scores_of(a), scores_of(b));
  EXPECT_EQ(b["errors"].size(), 0u) << b["errors"].dump();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip, ::testing::Values("packaged", "packaged-plain", "scored", "limited"),
                         [](const auto& info) {
                           // googletest allows only letters, digits and underscores in a
                           // parameter's name, so "packaged-plain" becomes packaged_plain.
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// Group expectations of memory and time are exported in the format's four
// verdicts (a run over the memory limit is RTE there), and the package earns
// them as the manifest did.
TEST_F(RoundTrip, MemoryAndTimeExpectationsOfGroupsSurviveTheExport) {
  const std::string package = root_ + "/limited";
  auto exported = crosscheck({"--problems", kFixtures, "export", "limited", package, "--layout", "package"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The leading newline makes this match a whole last line and not the tail of a longer one.
  EXPECT_TRUE(exported.out.ends_with("\ntime limit in problem.yaml: 1 s, the manifest's timelimit\n")) << exported.out;
  std::string rules = support::read_file(package + "/submissions/submissions.yaml");
  // hog.py goes to submissions/other, a folder without a rule of its own, so its permitted
  // verdicts are written out. The manifest's memory expectation for `large` arrives as a required
  // RTE, while `small` permits AC alone.
  EXPECT_NE(rules.find("\"other/hog.py\":\n  permitted: [AC, WA, TLE, RTE]\n  secret/small:\n    permitted: [AC]\n"
                       "  secret/large:\n    permitted: [AC, WA, TLE, RTE]\n    required: [RTE]\n"),
            std::string::npos) << rules;
  EXPECT_NE(rules.find("  secret/large:\n    permitted: [AC, WA, TLE, RTE]\n    required: [TLE]\n"),
            std::string::npos) << rules;
  auto original = crosscheck({"--json", "--problems", kFixtures, "run", "limited"});
  auto copy = crosscheck({"--json", "run", package});
  auto a = problem_json(original), b = problem_json(copy);
  const std::map<std::string, bool> all_met{{"full.py", true}, {"hog.py", true}, {"slow.py", true}};
  std::map<std::string, bool> met_a, met_b;
  // Programs with the same base name in different folders are joined with "and", so one unmet
  // expectation is enough for false. The count comes first because operator[] would insert false
  // for a new name and the "and" could then never give true. This relies on the right side of the
  // assignment being evaluated before the left, as C++17 guarantees.
  for (const auto& [program, met] : met_by_program(a)) met_a[base_name(program)] = met_a.count(base_name(program)) ? met_a[base_name(program)] && met : met;
  for (const auto& [program, met] : met_by_program(b)) met_b[base_name(program)] = met_b.count(base_name(program)) ? met_b[base_name(program)] && met : met;
  EXPECT_EQ(met_a, met_b) << original.out << copy.out;
  // Equal maps alone would also pass if both runs failed alike, so one side is compared with the
  // wanted result as well.
  EXPECT_EQ(met_a, all_met) << original.out;
  // The advice honours the group expectations: hog.py accepted on small,
  // slow.py over the limit on large.
  const auto& advice = a["time_advice"];
  // The advice is read from the manifest run.
  EXPECT_EQ(advice["slowest_tl"]["program"], "slow.py") << advice;
  EXPECT_EQ(advice["accepted"].size(), 2u) << advice;
}

// A package exported as a package runs as the package itself does: its
// problem.yaml, every group's test_group.yaml (or testdata.yaml) and its
// statements go along byte for byte, so the copy meets the same expectations with the
// same scores.
class PackageExportAgain : public ::testing::TestWithParam<const char*> {};

TEST_P(PackageExportAgain, RunsAsThePackageDoes) {
  char templ[] = "/tmp/crosscheck-roundtrip-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string source = kFixtures + "/packages/" + GetParam(), package = std::string(templ) + "/copy";
  auto exported = crosscheck({"export", source, package, "--layout", "package"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // Both maps are filled before the comparison. Looking up a path that was not copied yields an
  // empty string, so a missing file shows up as a difference in content.
  auto own_files = files_below(source), copied = files_below(package);
  for (const auto& [path, bytes] : own_files) {
    std::string name = fs::path(path).filename().string();
    // The statements go as they are: a judge replaces their constants.
    if (path == "problem.yaml" || name == "test_group.yaml" || name == "testdata.yaml" ||
        path.starts_with("statement/")) {
      EXPECT_EQ(copied[path], bytes) << path;
    }
  }
  auto original = crosscheck({"--json", "run", source});
  auto copy = crosscheck({"--json", "run", package});
  EXPECT_EQ(copy.status, original.status) << copy.err;
  auto a = problem_json(original), b = problem_json(copy);
  EXPECT_EQ(met_by_program(b), met_by_program(a));
  // A package without scoring has no "scores" key. Indexing these non-const values then gives null
  // on both sides, which compares equal.
  EXPECT_EQ(b["scores"], a["scores"]);
  EXPECT_EQ(b["tests"].size(), a["tests"].size());
  EXPECT_EQ(b["errors"].size(), 0u) << b["errors"].dump();
  fs::remove_all(templ);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PackageExportAgain, ::testing::Values("divisor", "subtasks", "constants"),
                         [](const auto& info) { return std::string(info.param); });

// What cannot run here goes into the package all the same, test folders
// flattened, the output checks under their own names.
TEST(PackageExport, CopiesAPackageWholeAndTheSameEachTime) {
  char templ[] = "/tmp/crosscheck-export-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string source = kFixtures + "/packages/yesno", dir = std::string(templ) + "/out";
  // The source is a package folder given by its path, so no --problems option is needed.
  auto r = crosscheck({"export", source, dir, "--layout", "package"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto again = crosscheck({"export", source, std::string(templ) + "/again", "--layout", "package"});
  ASSERT_EQ(again.status, 0) << again.err;
  auto files = files_below(dir);
  EXPECT_EQ(files, files_below(std::string(templ) + "/again"));
  std::vector<std::string> names;
  // The map is sorted by path, so the expected list below must be in byte order as well.
  for (const auto& [path, bytes] : files) names.push_back(path);
  // The fixture's data/secret/small/1 becomes data/secret/03, since tests are renumbered in one
  // sequence. The cases of valid_output and invalid_output keep their names, and format.ctd is
  // copied although it cannot be run here.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "data/invalid_input/01.in", "data/invalid_input/02.in",
                       "data/invalid_output/maybe.ans", "data/invalid_output/maybe.in",
                       "data/invalid_output/maybe.out", "data/sample/01.ans", "data/sample/01.in",
                       "data/secret/01.ans", "data/secret/01.in", "data/secret/02.ans",
                       "data/secret/02.in", "data/secret/03.ans", "data/secret/03.in",
                       "data/secret/04.ans", "data/secret/04.in", "data/valid_output/lower.ans",
                       "data/valid_output/lower.in", "data/valid_output/lower.out",
                       "input_validators/format.ctd", "input_validators/two_numbers.py", "left_out.tsv",
                       "problem.yaml", "submissions/accepted/capitalised.py",
                       "submissions/accepted/misplaced.py", "submissions/brute_force/counts.cpp",
                       "submissions/rejected/odd.py", "submissions/run_time_error/divides.py",
                       "submissions/time_limit_exceeded/spins.py", "submissions/wrong_answer/always_yes.py",
                       "tests.tsv"}));
  EXPECT_EQ(files["problem.yaml"], support::read_file(source + "/problem.yaml"));
  EXPECT_EQ(files["data/secret/03.ans"], support::read_file(source + "/data/secret/small/1.ans"));
  // The header alone means that nothing was left out.
  EXPECT_EQ(files["left_out.tsv"], "line\tmanifest\treason\n");
  fs::remove_all(templ);
}

TEST(PackageExport, WrapsTheCheckerAndValidatorAndFilesTheSubmissions) {
  char templ[] = "/tmp/crosscheck-export-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = std::string(templ) + "/out";
  auto r = crosscheck({"--problems", kFixtures, "export", "packaged", dir, "--layout", "package"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first count excludes invalid tests: one sample and two secret tests make 3, and the fourth
  // .in file is the invalid one. Numbering starts again at 01 in each folder.
  EXPECT_EQ(r.out, "exported 3 tests of packaged to " + dir +
                       " (package), 1 marked invalid in data/invalid_input\n"
                       "time limit in problem.yaml: 10 s, the manifest's timelimit\n");
  std::vector<std::string> names;
  for (const auto& [path, bytes] : files_below(dir)) names.push_back(path);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "data/invalid_input/01.in", "data/sample/01.ans", "data/sample/01.in",
                       "data/secret/01.ans", "data/secret/01.in", "data/secret/02.ans",
                       "data/secret/02.in", "input_validators/validator.py", "left_out.tsv",
                       "output_validator/checker.py", "problem.yaml",
                       "submissions/accepted/reverse.py", "submissions/accepted/upper.py",
                       "submissions/submissions.yaml", "submissions/wrong_answer/twice.py",
                       "tests.tsv"}));
  EXPECT_EQ(support::read_file(dir + "/problem.yaml"),
            "problem_format_version: 2025-09\nname: \"packaged\"\nuuid: " + problem_uuid("packaged") +
                "\nlimits:\n  time_limit: 10\n");
  // Only twice.py gets an entry; the two accepted submissions are covered by the rule of their
  // folder. The manifest asks for a wrong answer somewhere, so WA is required while the other
  // verdicts stay permitted on other tests.
  EXPECT_EQ(support::read_file(dir + "/submissions/submissions.yaml"),
            "# The verdicts each submission may and must earn, as the manifest expects.\n"
            "\"wrong_answer/twice.py\":\n  permitted: [AC, WA, TLE, RTE]\n  required: [WA]\n");
  EXPECT_EQ(support::read_file(dir + "/data/sample/01.ans"), "c b a\n");
  fs::remove_all(templ);
}

// A program goes into submissions/ when the language table knows its
// source's ending (.C and .py3 as well), and into left_out.tsv when not.
TEST(PackageExport, SubmissionsAreTheSourcesOfTheLanguageTable) {
  support::TempDir problem, out;
  // The program names differ from the file names on purpose: the export must name a submission by
  // its program and keep the source's ending, so sum.py3 becomes main.py3.
  problem.write("manifest", "program main sum.py3\nprogram upper sum.C\nprogram shell sum.sh\nmain main\ninput 1 2\n");
  problem.write("sum.py3", "a, b = map(int, input().split())\nprint(a + b)\n");
  problem.write("sum.C", "#include <cstdio>\nint main() { long long a, b; if (std::scanf(\"%lld %lld\", &a, &b) == 2) std::printf(\"%lld\\n\", a + b); }\n");
  problem.write("sum.sh", "#!/bin/sh\nread a b; echo $((a + b))\n");
  // The shell script is started directly in the manifest problem, so it needs the execute
  // permission.
  fs::permissions(problem.file("sum.sh"), fs::perms::owner_exec, fs::perm_options::add);
  const std::string dir = out.file("package");
  auto r = crosscheck({"export", problem.path(), dir, "--layout", "package"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto files = files_below(dir);
  // The main program goes to accepted/. The other two have no expectation in the manifest, so they
  // are filed under other/, which sets no rule.
  EXPECT_EQ(files["submissions/accepted/main.py3"], problem.read("sum.py3"));
  EXPECT_EQ(files["submissions/other/upper.C"], problem.read("sum.C"));
  // sum.sh is Bash, a language of the package.
  EXPECT_EQ(files["submissions/other/shell.sh"], problem.read("sum.sh"));
  EXPECT_EQ(files["left_out.tsv"], "line\tmanifest\treason\n");
}

TEST(PackageExport, GroupsBecomeFoldersAndExpectationsGoToSubmissionsYaml) {
  char templ[] = "/tmp/crosscheck-export-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = std::string(templ) + "/out";
  // `scored` has two test groups, which is what makes the export write folders below secret/ and
  // test_group.yaml files.
  auto r = crosscheck({"--problems", kFixtures, "export", "scored", dir, "--layout", "package"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto files = files_below(dir);
  std::vector<std::string> data;
  for (const auto& [path, bytes] : files)
    if (path.starts_with("data/")) data.push_back(path);
  EXPECT_EQ(data, (std::vector<std::string>{
                      "data/sample/01.ans", "data/sample/01.in", "data/secret/large/01.ans",
                      "data/secret/large/01.in", "data/secret/large/02.ans", "data/secret/large/02.in",
                      "data/secret/large/test_group.yaml", "data/secret/small/01.ans",
                      "data/secret/small/01.in", "data/secret/small/02.ans", "data/secret/small/02.in",
                      "data/secret/small/test_group.yaml", "data/secret/test_group.yaml",
                      "data/test_group.yaml"}));
  EXPECT_EQ(files["data/secret/test_group.yaml"], "max_score: 100\n");
  // `large` gives its 60 points only as a whole, and only if `small` passes; the dependency on a
  // group is written as the path of its folder.
  EXPECT_EQ(files["data/secret/large/test_group.yaml"],
            "max_score: 60\nscore_aggregation: pass-fail\nrequire_pass: [secret/small]\n");
  EXPECT_NE(files["problem.yaml"].find("\ntype: scoring\n"), std::string::npos) << files["problem.yaml"];
  // The total fits the groups: capped.py must pass `small` and must have a wrong answer in
  // `large`, which is pass-fail, so its 40 points are the 100 of the problem less the 60 of
  // `large`.
  EXPECT_EQ(files["submissions/submissions.yaml"],
            "# The verdicts each submission may and must earn, as the manifest expects.\n"
            "\"other/capped.py\":\n  permitted: [AC, WA, TLE, RTE]\n  score: 40\n"
            "  secret/small:\n    permitted: [AC]\n"
            "  secret/large:\n    permitted: [AC, WA, TLE, RTE]\n    required: [WA]\n");
  fs::remove_all(templ);
}

// `checker default ARGS`: the built-in default output validator judges every
// program against main's answer, and the package it is exported to judges
// the same way (output_validator_args), so its run meets the same expectations.
TEST(PackageExport, CheckerDefaultJudgesAgainstMainAndTravelsAsOutputValidatorArgs) {
  support::TempDir problem, out;
  // For input 1 the main program prints 0.3333333333333333. near.py prints 9 decimals, about 3e-10
  // away and well within 1e-6; far.py prints 0.333, about 3e-4 away and outside it.
  problem.write("manifest",
                "programs third.py near.py far.py\nmain third.py\nchecker default float_tolerance 1e-6\n"
                "expect near.py accepted\nexpect far.py wrong\ninput 1\ninput 2\n");
  problem.write("third.py", "print(int(input()) / 3)\n");
  problem.write("near.py", "print('%.9f' % (int(input()) / 3))\n");
  problem.write("far.py", "print('%.3f' % (int(input()) / 3))\n");
  auto run = crosscheck({"run", problem.path()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("B ok"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("checker: token 1: expected '0.3333333333333333', got '0.333'"), std::string::npos) << run.out;
  const std::string dir = out.file("package");
  auto r = crosscheck({"export", problem.path(), dir, "--layout", "package"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto files = files_below(dir);
  // The arguments stay separate list items and in their order, so the package's validator gets the
  // same words as the manifest gave.
  EXPECT_EQ(files["data/test_group.yaml"], "output_validator_args: [\"float_tolerance\", \"1e-6\"]\n");
  // Without a timelimit the package gets the advice (0.5 s steps), and export says so.
  const std::string yaml = files["problem.yaml"];
  auto at = yaml.find("limits:\n  time_limit: ");
  ASSERT_NE(at, std::string::npos) << yaml;
  // 22 is the length of the text searched for above, so this cuts out the number up to the end of
  // its line. Changing that text means changing the 22 in all three places.
  std::string seconds = yaml.substr(at + 22, yaml.find('\n', at + 22) - at - 22);
  // The advice depends on how fast the programs ran, so no fixed value can be expected, only a
  // multiple of the step. 0.5 and its multiples are exact in binary, so comparing the remainder
  // with 0 is sound.
  EXPECT_EQ(std::fmod(std::stod(seconds), 0.5), 0) << seconds;
  EXPECT_NE(r.out.find("time limit in problem.yaml: " + seconds +
                       " s, crosscheck's time limit advice (the manifest has no timelimit)\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(files["submissions/wrong_answer/far.py"], problem.read("far.py"));
  // The package is run by its folder alone, without the manifest, so the tolerance can have come
  // only from test_group.yaml.
  auto again = crosscheck({"run", dir});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("B ok"), std::string::npos) << again.out;

  // Without main there is nothing to judge against; an unknown argument or a
  // second checker stops the problem.
  struct Case {
    // Each expected error begins at the colon before the line number, since the text ahead of it
    // depends on the temporary folder.
    std::string manifest, error;
  };
  // The misspelt float_tolerence is the point of the second case and has to stay: a mistyped
  // option must stop the problem, not be ignored.
  for (const Case& c : std::vector<Case>{
           {"programs third.py\nchecker default\ninput 1\n",
            ":2: 'checker default' needs a 'main' program, whose answers it judges against\n"},
           {"programs third.py\nmain third.py\nchecker default float_tolerence 1\ninput 1\n",
            ":3: unknown argument 'float_tolerence' of the default output validator"},
           {"programs third.py\nmain third.py\nchecker default\nchecker third.py\ninput 1\n",
            ":4: 'checker' named twice\n"}}) {
    problem.write("manifest", c.manifest);
    auto bad = crosscheck({"run", problem.path()});
    EXPECT_EQ(bad.status, 2) << c.manifest;
    EXPECT_NE(bad.err.find(c.error), std::string::npos) << bad.err;
    // No test may be judged once the manifest has an error; a result line would contain " ok ".
    EXPECT_EQ(bad.out.find(" ok "), std::string::npos) << bad.out;
  }
}

// `validator PROGRAM in GROUP ARGS...`: the group's tests (marked invalid
// too) are validated with ARGS, and the package says so in the group's
// test_group.yaml and an invalid test's own yaml, so it validates the same.
TEST(PackageExport, ValidatorArgumentsPerGroupTravelAsInputValidatorArgs) {
  support::TempDir problem, out;
  // Input 50 appears twice, invalid in `small` (above 10) and valid in `large` (below 1000). No
  // single bound suits both tests, so the run succeeds only if each group's tests get their own
  // argument.
  problem.write("manifest",
                "programs twice.py\nmain twice.py\nvalidator bound.py in small 10\n"
                "validator bound.py in large 1000\ngroup small\ninput 5\ninvalid input 50\n"
                "group large\ninput 50\ninvalid input 5000\n");
  problem.write("twice.py", "print(int(input()) * 2)\n");
  // Under the manifest's convention this validator rejects with exit code 1 and accepts by ending
  // normally, unlike the 42 and 43 of a package. The exported package must still reach the same
  // verdicts.
  problem.write("bound.py",
                "import sys\nn = int(input())\nif n > int(sys.argv[1]):\n"
                "    print('n = %d is above %s' % (n, sys.argv[1]), file=sys.stderr)\n    sys.exit(1)\n");
  auto run = crosscheck({"run", problem.path()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string dir = out.file("package");
  auto r = crosscheck({"export", problem.path(), dir, "--layout", "package"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto files = files_below(dir);
  EXPECT_EQ(files["data/secret/small/test_group.yaml"], "score_aggregation: pass-fail\ninput_validator_args: [\"10\"]\n");
  EXPECT_EQ(files["data/secret/large/test_group.yaml"], "score_aggregation: pass-fail\ninput_validator_args: [\"1000\"]\n");
  EXPECT_EQ(files["data/invalid_input/01.in"], "50\n");
  // Invalid tests leave their group's folder and are numbered together in data/invalid_input,
  // where the group's test_group.yaml no longer reaches them. Each therefore has a yaml of its
  // own: 01 comes from `small` with 10, and 02 from `large` with 1000.
  EXPECT_EQ(files["data/invalid_input/01.yaml"], "input_validator_args: [\"10\"]\n");
  EXPECT_EQ(files["data/invalid_input/02.yaml"], "input_validator_args: [\"1000\"]\n");
  auto again = crosscheck({"run", dir});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
}

TEST(ManifestValidatorArgs, EachGroupOnceAndOneValidator) {
  struct Case {
    std::string lines, error;
  };
  // One group with one test is enough: it gives `small` something to refer to and leaves a single
  // configuration to inspect.
  const std::string tail = "group small\ninput 1\n";
  // The first case shows what may be combined: arguments for a group and a plain line, as long as
  // both name the same program. The others break one rule each: an unknown group, a group given
  // twice, a second program, and a plain line given twice.
  for (const Case& c : std::vector<Case>{
           {"validator v.py in small 1 2\nvalidator v.py\n", ""},
           {"validator v.py in smal 1\n", "m:2: 'validator ... in smal' names no group; did you mean 'small'?"},
           {"validator v.py in small 1\nvalidator v.py in small 2\n", "m:3: validator arguments for group 'small' given twice"},
           {"validator v.py in small 1\nvalidator w.py\n", "m:3: 'validator w.py' names another program than the validator 'v.py'"},
           {"validator v.py\nvalidator v.py\n", "m:3: 'validator' named twice"}}) {
    Problem p = parse_manifest("programs a.py\n" + c.lines + tail, "m");
    if (c.error.empty()) {
      EXPECT_TRUE(p.errors.empty()) << p.errors.front();
      EXPECT_EQ(p.validator, "v.py");
      ASSERT_EQ(p.tests.size(), 1u);
      // Just the arguments are kept with the test; the program's name is stored once for the
      // problem, in p.validator.
      EXPECT_EQ(p.tests[0].config.input_validator_args, (std::vector<std::string>{"1", "2"}));
    } else {
      ASSERT_FALSE(p.errors.empty()) << c.lines;
      EXPECT_EQ(p.errors.front(), c.error);
    }
  }
}

// The generators of `gen` tests go into generators/ with a README naming the
// command of each test; one we only have as a program is in left_out.tsv.
TEST(PackageExport, GeneratorsGoWithAReadmeOfHowEachTestWasMade) {
  support::TempDir problem, out;
  // `sized` is gen.py with a fixed first argument, so `gen sized 7 it's` runs gen.py --size 7
  // it's. The apostrophe is there to test the quoting in the README.
  problem.write("manifest",
                "programs echo.py\nmain echo.py\nprogram sized gen.py --size\n"
                "gen gen.py 5\ngen sized 7 it's\ngen ./made 1\ninput 4\n");
  problem.write("echo.py", "print(input())\n");
  // Prints its own arguments, so the content of a test file shows exactly what the generator was
  // called with.
  problem.write("gen.py", "import sys\nprint(' '.join(sys.argv[1:]))\n");
  problem.write("made", "#!/bin/sh\necho \"$1\"\n");
  fs::permissions(problem.file("made"), fs::perms::owner_exec, fs::perm_options::add);
  const std::string dir = out.file("package");
  auto r = crosscheck({"export", problem.path(), dir, "--layout", "package"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto files = files_below(dir);
  EXPECT_EQ(files["generators/gen.py"], problem.read("gen.py"));
  // The same source is copied a second time under the name of its program; the fixed --size is not
  // part of the file, so the README has to repeat it in the command.
  EXPECT_EQ(files["generators/sized.py"], problem.read("gen.py"));
  EXPECT_EQ(files["data/secret/02.in"], "--size 7 it's\n");
  // The commands are written for a shell: in 'it'\''s' the quote is closed, an escaped apostrophe
  // added and the quote opened again. Test 03 still gets a line although its generator is missing,
  // so that a reader learns where the input came from.
  EXPECT_EQ(files["generators/README"],
            "How each test was made: the standard output of the generator run with these arguments\n"
            "(a C++ generator built first), from the manifest's `gen` lines.\n\n"
            "data/secret/01.in: generators/gen.py 5\n"
            "data/secret/02.in: generators/sized.py --size 7 'it'\\''s'\n"
            "data/secret/03.in: ./made 1  (not in the package: see left_out.tsv)\n");
  // The 6 is the line of `gen ./made` in the manifest. `made` has no ending that names a language,
  // so it counts as a program without source.
  EXPECT_EQ(files["left_out.tsv"], "line\tmanifest\treason\n6\tgen ./made\tonly a binary: no source to put in the package\n");
}

TEST(PackageExport, UuidIsStableAndWellFormed) {
  EXPECT_EQ(problem_uuid("maxsub"), problem_uuid("maxsub"));
  // Two names that differ in one letter must give different identifiers, since the name is the
  // function's only input.
  EXPECT_NE(problem_uuid("maxsub"), problem_uuid("maxsum"));
  const std::string u = problem_uuid("maxsub");
  // 32 hexadecimal digits and 4 hyphens. The size is asserted first because the checks below index
  // into the string.
  ASSERT_EQ(u.size(), 36u);
  // Position 14 opens the third block and holds the version digit; 8 is the version the UUID
  // standard leaves to custom schemes.
  EXPECT_EQ(u[14], '8');
  // Position 19 opens the fourth block. Its two highest bits must be 10 in a standard UUID, which
  // leaves the digits 8, 9, a and b.
  EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos);
}

}  // namespace
}  // namespace crosscheck
