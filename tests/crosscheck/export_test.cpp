// `crosscheck export` as users run it: both layouts of a small fixture problem
// (every file and the index, byte for byte), the real map problem, the
// refusals that leave DIR as it was, replacing DIR; and the pieces export is
// built on: the manifest's `main` line, SHA-256 and the index's escaping.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/export.h"
#include "problem/manifest.h"
#include "running/sha256.h"
#include "support/run_program.h"

namespace {
namespace fs = std::filesystem;

// FIXTURE_DIR comes in as a macro. The folder serves twice: as the default problems folder and,
// with "/bin" added, as the value of --bin.
const std::string kFixtures = FIXTURE_DIR;
using Files = std::map<std::string, std::string>;

// `crosscheck export` over the fixture problems (or another problems folder).
support::RunResult export_set(std::vector<std::string> args,
                              const std::string& problems = kFixtures) {
  // --bin points into the fixtures even when problems is another folder, so a problem made up
  // inside a test still runs with the fixtures' bin folder. The general options stand before the
  // word export.
  std::vector<std::string> all = {"--problems", problems, "--bin", kFixtures + "/bin", "-j", "2",
                                  "export"};
  // The caller's arguments follow export, so the problem, DIR and flags such as --layout or
  // --force are read as export's own.
  all.insert(all.end(), args.begin(), args.end());
  return support::run("crosscheck", all);
}

// Every file below dir, by path relative to it, with its bytes.
Files files_below(const std::string& dir) {
  Files files;
  // The walk goes into subfolders but records regular files alone. An empty folder therefore
  // leaves no entry in the map, which is why the tests that must find nothing behind use names_in
  // or fs::is_empty instead.
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).string()] = support::read_file(entry.path().string());
  return files;
}

// Lists one level of dir, folders and dot files included, which makes it the check for anything
// left beside DIR.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // directory_iterator gives no fixed order, so the names are sorted before they can be compared
  // with a list.
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

// Cuts text at newlines without keeping them. A final newline ends the last line and adds no empty
// one: "a\nb\n" gives start 0, 2, then 4, which is the size, so the result is {"a", "b"}. Blank
// lines in the middle are kept as empty strings, and empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1 and
    // the loop ends.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The fixture `exported`: cat.sh copies each test, so every answer is its input.
const std::vector<std::pair<std::string, std::string>> kExportedTests = {
    {"01", "3\n"}, {"02", "a\tb"}, {"03", "1\n2\n"}, {"04", "9\n"}, {"05", "x\ty\n"}, {"06", "3\n"}};

// The whole expected index, with the manifest's line number in the second column. Each row repeats
// its size and digest because the answer equals the input, and rows 01 and 06 agree because both
// inputs are "3\n". Rows 02 and 05 differ in their escaping: the line of 02 spells its tab as a
// backslash and a t, so the index doubles the backslash, while the line of 05 holds a real tab,
// which becomes \t.
const std::string kExportedIndex =
    "test\tline\tmanifest\tinput_bytes\tanswer_bytes\tinput_sha256\tanswer_sha256\n"
    "01\t4\tinput 3\t2\t2\t"
    "1121cfccd5913f0a63fec40a6ffd44ea64f9dc135c66634ba001d10bcf4302a2\t"
    "1121cfccd5913f0a63fec40a6ffd44ea64f9dc135c66634ba001d10bcf4302a2\n"
    "02\t5\tbytes a\\\\tb\t3\t3\t"
    "894891f8b78a9945b0aa07e70d5f71f10b1f1990af127de561cc0ac36024c188\t"
    "894891f8b78a9945b0aa07e70d5f71f10b1f1990af127de561cc0ac36024c188\n"
    "03\t6\tgen numbers.sh 2\t4\t4\t"
    "a6e2b7a040683432de03a18fd8a1939a2fdf82585b364bfc874bdd4095c4cae1\t"
    "a6e2b7a040683432de03a18fd8a1939a2fdf82585b364bfc874bdd4095c4cae1\n"
    "04\t7\tinput 9\t2\t2\t"
    "2e6d31a5983a91251bfae5aefa1c0a19d8ba3cf601d0e8a706b4cfa9661a6b8a\t"
    "2e6d31a5983a91251bfae5aefa1c0a19d8ba3cf601d0e8a706b4cfa9661a6b8a\n"
    "05\t8\tinput x\\ty\t4\t4\t"  // the tab of the manifest line, escaped
    "2c2d61aa4b1b2e46cebc5507010bd5ca482763e103de850c8930b91ab4725788\t"
    "2c2d61aa4b1b2e46cebc5507010bd5ca482763e103de850c8930b91ab4725788\n"
    "06\t9\tinput 3\t2\t2\t"
    "1121cfccd5913f0a63fec40a6ffd44ea64f9dc135c66634ba001d10bcf4302a2\t"
    "1121cfccd5913f0a63fec40a6ffd44ea64f9dc135c66634ba001d10bcf4302a2\n";

// Runs the same fixture through both layouts. The layouts change only where the test files go and
// what they are called; tests.tsv and left_out.tsv are expected at the top of DIR with the same
// bytes in both.
TEST(CrosscheckExport, BothLayoutsWriteEveryTestWithMainsAnswerAndTheIndex) {
  struct Case {
    const char* layout;
    const char* folder;
    const char* input_suffix;
    const char* answer_suffix;
  };
  // Test 01 becomes tests/01 and tests/01.a in the numbered layout, and data/secret/01.in and
  // data/secret/01.ans in the data layout.
  for (const Case& c : {Case{"numbered", "tests/", "", ".a"},
                        Case{"data", "data/secret/", ".in", ".ans"}}) {
    support::TempDir tmp;
    const std::string dir = tmp.file("set");
    auto r = export_set({"exported", dir, "--layout", c.layout});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "exported 6 tests of exported to " + dir + " (" + c.layout + ")\n");
    // Identical inputs are worth a warning but do not stop the export: the status is still 0 and
    // both copies are written.
    EXPECT_EQ(r.err, "crosscheck: warning: tests 01 and 06 have identical inputs\n");
    // left_out.tsv is there even when no test was left out, holding its heading line alone.
    Files expected = {{"tests.tsv", kExportedIndex}, {"left_out.tsv", "line\tmanifest\treason\n"}};
    for (const auto& [number, bytes] : kExportedTests) {
      expected[c.folder + number + c.input_suffix] = bytes;
      expected[c.folder + number + c.answer_suffix] = bytes;
    }
    // Comparing whole maps catches a missing file, an extra one and a changed byte at once.
    EXPECT_EQ(files_below(dir), expected) << c.layout;
    EXPECT_EQ(names_in(tmp.path()), Names{"set"});  // nothing left beside DIR
  }
}

// Guards against anything in the set that depends on the run, such as a time, a path of DIR or
// unsteady generator output: the two sets go to different folders and must still match in names
// and bytes, index included.
TEST(CrosscheckExport, TwoExportsOfTheSameProblemAreByteIdentical) {
  // The real primes problem: fourteen of its tests come from a generator.
  support::TempDir tmp;
  for (const char* dir : {"first", "second"}) {
    auto r = support::run("crosscheck", {"--problems", PROBLEMS_DIR, "-j", "2", "export", "primes",
                                         tmp.file(dir)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  Files first = files_below(tmp.file("first"));
  // Two files for each of the 24 tests, plus tests.tsv and left_out.tsv, makes 50.
  EXPECT_EQ(first.size(), 2 * 24 + 2u);  // the 8 tests marked invalid left out
  EXPECT_EQ(first["tests/01"], "100\n22\n");
  EXPECT_EQ(first["tests/01.a"], "20 119\n");
  EXPECT_EQ(first, files_below(tmp.file("second")));
}

// The width of the numbers follows the count of tests, with at least two digits: six tests give 01
// to 06, while a hundred give 001 to 100, so that names sort in test order.
TEST(CrosscheckExport, NumbersHaveAsManyDigitsAsTheCountNeeds) {
  support::TempDir problems;
  fs::create_directory(problems.file("hundred"));
  std::string manifest = "programs cat.sh\nmain cat.sh\n";
  for (int i = 1; i <= 100; ++i) manifest += "input " + std::to_string(i) + "\n";
  problems.write("hundred/manifest", manifest);
  support::TempDir tmp;
  auto r = export_set({"hundred", tmp.file("set")}, problems.path());
  ASSERT_EQ(r.status, 0) << r.err;
  Files files = files_below(tmp.file("set"));
  EXPECT_EQ(files.size(), 202u);
  EXPECT_EQ(files["tests/001"], "1\n");
  EXPECT_EQ(files["tests/100.a"], "100\n");
  // The first newline in the index ends its heading. Finding the row, with its leading newline, at
  // that same position shows that 001 comes directly after the heading. Both sizes are 2 because
  // "1\n" is copied as the answer.
  EXPECT_EQ(files["tests.tsv"].find("\n001\t3\tinput 1\t2\t2\t"), files["tests.tsv"].find('\n'));
}

// Here the input is a map turned into text, so the expected bytes come from the problem's own test
// files or are spelled out, as with the empty map of test 09.
TEST(CrosscheckExport, MapProblemWritesTheMapInTextAndMainsMapOut) {
  support::TempDir tmp;
  const std::string dir = tmp.file("map");
  auto r = support::run("crosscheck",
                        {"--problems", PROBLEMS_DIR, "-j", "2", "export", "map", dir, "--layout", "data"});
  ASSERT_EQ(r.status, 0) << r.err;
  Files files = files_below(dir);
  EXPECT_EQ(files.size(), 2 * 16 + 2u);
  const std::string map_tests = std::string(PROBLEMS_DIR) + "/map/tests/";
  EXPECT_EQ(files["data/secret/01.in"], support::read_file(map_tests + "standard.in"));
  EXPECT_EQ(files["data/secret/01.ans"], "Yes\n");  // map.out only, no progress lines
  EXPECT_EQ(files["data/secret/08.in"], "1 0\n");
  EXPECT_EQ(files["data/secret/09.in"], "");     // `bytes`: the empty map
  EXPECT_EQ(files["data/secret/09.ans"], "No\n");
  EXPECT_EQ(files["data/secret/13.in"], support::read_file(map_tests + "without-6-11.in"));
  EXPECT_EQ(files["data/secret/13.ans"], "No\n");  // mapcheck1's verdict (the others: Yes)
}

// What a refused export says, and that it writes nothing: neither DIR nor
// anything beside it, nor (with --force) over an existing DIR.
TEST(CrosscheckExport, RefusalsNameEveryFailingTestAndWriteNothing) {
  const std::string failing = kFixtures + "/export-failing/manifest";
  const std::string unreproducible = kFixtures + "/export-unreproducible/manifest";
  struct Case {
    std::string problem;
    std::vector<std::string> messages;  // the starts of the lines of standard error
  };
  // Failures of single tests get one line each, starting with the manifest's path and line, and
  // then a summary with the counts. Failures of the problem as a whole, such as a missing main
  // line or an unknown name, get one line and no summary.
  const std::vector<Case> cases = {
      {"export-failing",
       {failing + ":7: test 02: main program './picky.sh' ended abnormally (exit 3): picky.sh: zero",
        failing + ":8: test 03: the checker rejects the answer of main program './picky.sh': "
                  "wrong answer differs from the test",
        failing + ":9: test 04: main program './picky.sh' does not run this test (left out by its "
                  "'[...]' prefix)",
        "nothing exported: 3 of 4 tests failed"}},
      {"export-unreproducible",
       {unreproducible + ":5: test 02: generator './noise.sh' is not reproducible: its two runs "
                         "wrote different tests (from byte ",
        "nothing exported: 1 of 2 tests failed"}},
      {"echo",
       {kFixtures + "/echo/manifest: no 'main' line: name the program whose answers become the "
                    "answer files (main PROGRAM)"}},
      {"nosuch", {"unknown problem 'nosuch': no manifest at " + kFixtures + "/nosuch/manifest"}},
  };
  for (const Case& c : cases) {
    support::TempDir tmp;
    auto r = export_set({c.problem, tmp.file("set")});
    EXPECT_EQ(r.status, 2) << c.problem;
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines = split_lines(r.err);
    // This must be an ASSERT: the loop below indexes c.messages by the lines found, and more lines
    // than messages would read past its end.
    ASSERT_EQ(lines.size(), c.messages.size()) << r.err;
    // Only the start of each line is compared, since some endings vary, such as the byte where the
    // two runs of noise.sh first differ.
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i].starts_with("crosscheck: " + c.messages[i])) << lines[i];
    EXPECT_TRUE(fs::is_empty(tmp.path())) << c.problem;

    // The second round gives a DIR that is already there together with --force, since permission
    // to replace must not cost the old content when the export fails. Here DIR is a plain file, so
    // a single read shows whether it survived.
    tmp.write("kept", "the old set\n");
    r = export_set({c.problem, tmp.file("kept"), "--force"});
    EXPECT_EQ(r.status, 2) << c.problem;
    EXPECT_EQ(names_in(tmp.path()), Names{"kept"}) << c.problem;
    EXPECT_EQ(tmp.read("kept"), "the old set\n");
  }
}

// Every checked-in problem exports, and every exported input passes the
// problem's validator; updown's answers (updown_ref's) pass its checker.
TEST(CrosscheckExport, EveryRealProblemExportsValidTests) {
  // The number of tests each problem exports, which leaves out those marked invalid: primes has 24
  // here. A test added to or marked in one of these manifests changes its count.
  const std::vector<std::pair<std::string, std::size_t>> counts = {
      {"tableau", 16}, {"cycle", 15}, {"primes", 24}, {"radix", 9}, {"map", 16}, {"updown", 14}};
  support::TempDir tmp;
  for (const auto& [name, count] : counts) {
    const std::string dir = tmp.file(name);
    auto r = support::run("crosscheck", {"--problems", PROBLEMS_DIR, "-j", "2", "export", name, dir});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    Files files = files_below(dir);
    EXPECT_EQ(files.size(), 2 * count + 2) << name;
    if (name == "map") continue;  // its tests are what its validators judge
    for (std::size_t i = 1; i <= count; ++i) {
      // Rebuilds the two-digit names, so 9 gives tests/09 and 10 gives tests/10. This holds while
      // the counts stay below 100; from there on the names have three digits.
      const std::string test = "tests/" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      // at() throws when the file is missing, where operator[] would add an empty entry and hand
      // the validator an empty input.
      auto valid = support::run(name + "_validator", {}, files.at(test));
      EXPECT_EQ(valid.status, 0) << name << " " << test << ": " << valid.err;
      if (name != "updown") continue;
      // The checker takes paths, so it judges the files as they lie on disk in the numbered
      // layout: the input, then the same name with .a.
      auto judged = support::run("updown_check", {dir + "/" + test, dir + "/" + test + ".a"});
      EXPECT_EQ(judged.status, 0) << test << ": " << judged.err;
    }
  }
}

// The old set has one file that the new set also writes, tests/01, and one that it does not,
// stale. Together they tell a true replacement from new files merely written over old ones.
TEST(CrosscheckExport, ExistingDirIsReplacedOnlyWithForce) {
  support::TempDir tmp;
  const std::string dir = tmp.file("set");
  fs::create_directories(dir + "/tests");
  support::write_file(dir + "/tests/01", "old\n");
  support::write_file(dir + "/stale", "old\n");

  auto r = export_set({"exported", dir});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "crosscheck: " + dir + " exists (use --force to replace it)\n");
  EXPECT_EQ(files_below(dir), (Files{{"stale", "old\n"}, {"tests/01", "old\n"}}));

  r = export_set({"exported", dir + "/", "--force"});  // a trailing slash names the same DIR
  ASSERT_EQ(r.status, 0) << r.err;
  Files files = files_below(dir);
  // Two files for each of the 6 tests and the two tables make 14; a surviving stale would make 15.
  EXPECT_EQ(files.size(), 14u);
  EXPECT_EQ(files.count("stale"), 0u);
  EXPECT_EQ(files["tests/01"], "3\n");
  // Replacing may need a second folder for a while, but only DIR may remain beside where it stood.
  EXPECT_EQ(names_in(tmp.path()), Names{"set"});
}

// The three cases are a parent that is a plain file, a path ending in "..", and the root. The last
// two exist as folders, so --force is passed to show that it does not make them acceptable.
TEST(CrosscheckExport, UnusableDirIsAnError) {
  support::TempDir tmp;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {tmp.file("file/set"), "cannot make the directory " + tmp.file("file") +
                                 ": a file of that name is in the way"},
      {tmp.path() + "/..", "cannot export to '" + tmp.path() + "/..': DIR must end in a name of its own"},
      {"/", "cannot export to '/': DIR must end in a name of its own"},
  };
  // The cases above only build path strings; the file that blocks the first one has to exist
  // before the loop runs.
  tmp.write("file", "");
  for (const auto& [dir, message] : cases) {
    auto r = export_set({"exported", dir, "--force"});
    EXPECT_EQ(r.status, 2) << dir;
    EXPECT_TRUE(r.err.starts_with("crosscheck: " + message)) << r.err;
  }
  EXPECT_EQ(names_in(tmp.path()), Names{"file"});
}

TEST(CrosscheckExport, LeavesNothingInTheTemporaryDirectory) {
  // The exported sets go to out, so whatever is found in tmp afterwards was left there by the
  // program as scratch data. Both folders are made before TMPDIR is changed.
  support::TempDir tmp, out;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  auto ok = export_set({"exported", out.file("a")});
  // A refused export stops on another path than a finished one and has to clean up as well.
  auto refused = export_set({"export-failing", out.file("b")});
  // The environment belongs to the whole test process, so the variable is removed as soon as both
  // runs are over, before anything is checked.
  unsetenv("TMPDIR");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(ManifestMain, NamesOneOfTheProgramsAnywhereInTheManifest) {
  struct Case {
    const char* text;
    const char* main;
    std::vector<std::string> errors;
  };
  // The main line may stand before or after the programs it refers to, so the name can only be
  // checked once the whole manifest is read. Leaving it out is no error here: main_program stays
  // empty and it is export that refuses. An unknown name is kept beside its error, while a line
  // with no name or two names sets nothing.
  const std::vector<Case> cases = {
      {"programs a b\nmain b\n", "b", {}},
      {"main b\nprograms a b\n", "b", {}},
      {"programs a b\n", "", {}},
      {"programs a\nmain c\n", "c", {"m:2: main program 'c' is not among the programs"}},
      {"programs a b\nmain a b\n", "", {"m:2: 'main' names one program"}},
      {"programs a\nmain\n", "", {"m:2: 'main' names one program"}},
      {"programs a\nmain a\nmain a\n", "a", {"m:3: 'main' named twice"}},
  };
  for (const Case& c : cases) {
    // The second argument is the name that errors are reported under, hence the "m:2:" in the
    // expected texts.
    crosscheck::Problem p = crosscheck::parse_manifest(c.text, "m");
    EXPECT_EQ(p.main_program, c.main) << c.text;
    EXPECT_EQ(p.errors, c.errors) << c.text;
  }
}

TEST(Sha256, StandardTestVectors) {
  // The well-known vectors cover different paths: the empty message is padding alone, "abc" fits
  // one block, the third has 56 bytes and needs a second block, and a million bytes are exactly
  // 15625 blocks of 64 with the padding in one more.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure prints the message's size, not the message, which may be a million characters long.
  for (const auto& [message, digest] : vectors)
    EXPECT_EQ(crosscheck::sha256_hex(message), digest) << message.size() << " bytes";
}

// Padding adds at least one byte and then an 8-byte length. So 55 + 1 + 8 = 64 fills one block
// exactly, while 56 bytes come to 65 and spill into a second. The lengths 119 and 120 repeat this
// one block later: 119 + 9 = 128 is two blocks, 120 needs three.
TEST(Sha256, LengthsAroundTheBlockBoundary) {
  // 55 bytes leave room for the length in the last block, 56 do not.
  const std::vector<std::pair<std::size_t, std::string>> digests = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const auto& [length, digest] : digests)
    EXPECT_EQ(crosscheck::sha256_hex(std::string(length, 'a')), digest) << length << " bytes";
}

TEST(ExportIndex, ManifestLineCannotBreakTheRow) {
  // Tab, newline and carriage return would split a row or a column, so each becomes a backslash
  // and a letter. The backslash is doubled too, or a real tab and a spelled-out \t would look the
  // same in the index.
  EXPECT_EQ(crosscheck::tsv_field("input a\tb\\c\nd\re"), "input a\\tb\\\\c\\nd\\re");
  // Text without those characters passes through unchanged, spaces included.
  EXPECT_EQ(crosscheck::tsv_field("gen chance 100 possible 1"), "gen chance 100 possible 1");
}

}  // namespace

// Tests marked invalid stay out of the set, the others are numbered
// consecutively, and left_out.tsv says which lines were left out and why;
// DIR's missing parents are made. An unmarked test the validator rejects
// refuses the export, naming it.
TEST(CrosscheckExport, InvalidTestsAreLeftOutAndListed) {
  support::TempDir tmp;
  const std::string dir = tmp.file("out/new/marked");
  auto r = export_set({"marked", dir});
  ASSERT_EQ(r.status, 0) << r.err;
  // The closing part about tests left out appears only when there are some; the export of
  // exported, which has none, ends at the layout.
  EXPECT_EQ(r.out, "exported 3 tests of marked to " + dir + " (numbered), 3 marked invalid left out\n");
  Files files = files_below(dir);
  EXPECT_EQ(files.size(), 2 * 3 + 2u);
  EXPECT_EQ(files["tests/01"], "3\n");
  EXPECT_EQ(files["tests/02"], "9\n");
  EXPECT_EQ(files["tests/03.a"], "4\n");
  // Each row gives the manifest's own line number, the test without its mark, and the validator's
  // reason. Heading and rows are compared whole, so their order counts as well.
  EXPECT_EQ(files["left_out.tsv"],
            "line\tmanifest\treason\n"
            "7\tinput 0\tmarked invalid: line 1, col 1: '0' is not a positive number\n"
            "8\tinput -2\tmarked invalid: line 1, col 1: '-2' is not a positive number\n"
            "10\tinput x\tmarked invalid: line 1, col 1: 'x' is not a positive number\n");
  EXPECT_NE(files["tests.tsv"].find("\n02\t9\tinput 9\t"), std::string::npos) << files["tests.tsv"];
}

TEST(CrosscheckExport, RefusesWhenTheValidatorDisagreesWithAMark) {
  support::TempDir tmp;
  auto r = export_set({"mismarked", tmp.file("out/set")});
  EXPECT_EQ(r.status, 2);
  const std::string m = "crosscheck: " + kFixtures + "/mismarked/manifest:";
  // The whole of standard error is fixed here. Numbered tests come first and the marked one last,
  // although it stands earlier in the manifest, and it has no number because it would never be in
  // the set. It still counts in "3 of 4". A validator that breaks down, here with exit 3, is
  // reported as failed and not as a rejection.
  EXPECT_EQ(r.err,
            m + "7: test 02: validator 'positive.sh' rejects this test, which is not marked "
                "'invalid': line 1, col 1: '0' is not a positive number\n" +
            m + "8: test 03: validator 'positive.sh' failed (exit 3)\n" +
            m + "6: invalid test: validator 'positive.sh' accepts this test, which is marked "
                "'invalid'\n"
            "crosscheck: nothing exported: 3 of 4 tests failed\n");
  EXPECT_TRUE(fs::is_empty(tmp.path()));  // not even the parent made for DIR
}

TEST(CrosscheckExport, TheMarkInvalidInTheManifest) {
  struct Case {
    std::string text;
    bool invalid;
    std::string error;
  };
  // The mark may stand before or after the [p] prefix, but only ahead of the test itself: in
  // "input invalid" the word is the test's content. The invalid field is compared only in the
  // cases without an error.
  for (const Case& c : std::vector<Case>{
           {"invalid input 0", true, ""},
           {"[p] invalid input 0", true, ""},
           {"invalid [p] bytes", true, ""},
           {"input invalid", false, ""},
           {"invalid [p] invalid input 0", false, "m:2: 'invalid' marks the test twice"},
           {"invalid", false, "m:2: 'invalid' marks no test"},
           {"invalid main p", false, "m:2: only a test line can be marked 'invalid'"},
       }) {
    crosscheck::Problem p = crosscheck::parse_manifest("programs p\n" + c.text + "\n", "m");
    // An empty error in the table means that no errors at all are expected, not one error with
    // empty text.
    EXPECT_EQ(p.errors, c.error.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.error}) << c.text;
    if (c.error.empty()) {
      // Stops here if the line did not give exactly one test, because the next check reads
      // tests[0].
      ASSERT_EQ(p.tests.size(), 1u) << c.text;
      EXPECT_EQ(p.tests[0].invalid, c.invalid) << c.text;
    }
  }
}
