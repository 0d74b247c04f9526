// Merge against damaged and forged part files, problems named by path, and
// stress shards: every such part is refused with its name and why, exit 2,
// and nothing a part says reaches the terminal unescaped.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "commands/merge.h"
#include "commands/stress.h"
#include "support/run_program.h"

namespace crosscheck {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kFixtures = FIXTURE_DIR;

Settings fixture_settings() {
  Settings s;
  s.bin_dir = kFixtures + "/bin";
  s.jobs = 2;
  return s;
}

// Exit status and both texts of one merge, kept apart so that a test can show a refusal writes to
// err and leaves out empty.
struct Merged {
  int status = 0;
  std::string out, err;
};

// Calls merge_command in this process with string streams in place of the terminal, so the exact
// bytes it writes can be searched, control characters included.
Merged merge(const std::vector<std::string>& paths, bool json_output = false) {
  ReportOptions options;
  options.json = json_output;
  std::ostringstream out, err;
  int status = merge_command(paths, options, "merge", out, err);
  return {status, out.str(), err.str()};
}

// The two parts of a run of the named problems (words as on a command line).
std::vector<std::string> run_parts(const std::vector<std::string>& words, const support::TempDir& dir,
                                   const std::string& problems_dir = kFixtures) {
  std::vector<std::string> paths;
  for (int k = 1; k <= 2; ++k) {
    // Loaded anew for each shard, because the list is moved into run_shard and is spent after the
    // first round.
    std::vector<Problem> problems;
    for (const auto& w : words) problems.push_back(load_problem(problems_dir, w));
    TempRoot root = std::move(*TempRoot::make());
    std::ostringstream out, err;
    std::string path = dir.file("part" + std::to_string(k) + ".json");
    EXPECT_EQ(run_shard({fixture_settings(), root, out, err}, std::move(problems),
                        run_part_header({k, 2}, problems_dir, kFixtures + "/bin"), path),
              0)
        << err.str();
    paths.push_back(path);
  }
  return paths;
}

// The change gets the parsed tree by reference, and whatever it leaves is written back over the
// same file. The result is still well-formed JSON, so a refusal after an edit comes from the
// checks on the fields, not from the syntax.
void edit(const std::string& path, const std::function<void(json&)>& change) {
  json j = json::parse(support::read_file(path));
  change(j);
  support::write_file(path, j.dump());
}

// Returns a reference into the part, so assigning through it changes the tree that edit writes
// back. The non-const operator[] creates what it does not find, so a wrong key here would add an
// entry instead of failing.
json& first_run(json& part) { return part["problems"][0]["tests"][0]["runs"][0]; }

TEST(PartFile, ForgedFieldsAreRefusedWithThePartsNameAndWhy) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    const char* message;
  };
  // Values such as 1e300 are valid JSON numbers that fit no integer field, while -2147483648 does
  // fit a 32-bit int, so only a range check can refuse it. The skip case gets past the field
  // checks and is caught when the runs are compared with the manifest. Where the message is just a
  // quoted field name, the wording of the reason is left open.
  const Case cases[] = {
      {"exit code", [](json& j) { first_run(j)["result"]["code"] = 1e300; }, "'code'"},
      {"negative code", [](json& j) { first_run(j)["result"]["code"] = -2147483648LL; }, "'code': out of range"},
      {"memory", [](json& j) { first_run(j)["result"]["max_rss_kb"] = 1e300; }, "'max_rss_kb'"},
      {"negative seconds", [](json& j) { first_run(j)["result"]["seconds"] = -5; }, "'seconds': out of range"},
      {"huge seconds", [](json& j) { first_run(j)["result"]["wall_seconds"] = 1e308; },
       "'wall_seconds': out of range"},
      {"end", [](json& j) { first_run(j)["result"]["end"] = 99; }, "'end': out of range"},
      {"unknown field", [](json& j) { first_run(j)["extra"] = 1; }, "unknown field 'extra'"},
      {"missing field", [](json& j) { first_run(j).erase("answer"); }, "no field 'answer'"},
      {"skip the manifest does not make", [](json& j) { first_run(j)["skip"] = 1; },
       "its runs do not match the manifest"},
      {"time limit", [](json& j) { j["problems"][0]["resolved"]["time_limit"] = -1; }, "'time_limit'"},
      {"position", [](json& j) { j["problems"][0]["positions"][0] = 1e20; }, "'positions'"},
      {"shard", [](json& j) { j["shard"] = 1e300; }, "'shard'"},
  };
  for (const auto& c : cases) {
    support::TempDir dir;
    auto parts = run_parts({"echo"}, dir);
    // The untouched parts must merge first; otherwise the refusal below could have a cause other
    // than the edit.
    ASSERT_EQ(merge(parts).status, 0) << c.what;
    edit(parts[0], c.change);
    Merged r = merge(parts);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_NE(r.err.find(parts[0]), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
}

TEST(PartFile, DeepNestingFifoAndDeviceAreRefusedAtOnce) {
  support::TempDir dir;
  auto parts = run_parts({"echo"}, dir);
  std::string text = support::read_file(parts[1]);
  // As many closing as opening brackets, so the value itself is well formed and only its depth of
  // 100000, against a limit of 64, can be the complaint.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // 14 is the length of the searched text, quotes and colon included, so the position is just
  // after the colon, where the value begins. The deep value goes in there and the old one follows
  // the comma.
  std::size_t at = text.find("\"fingerprint\":") + 14;
  dir.write("deep.json", text.substr(0, at) + deep + "," + text.substr(at));
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait forever, and
  // /dev/zero would never reach its end. A merge that did not look at the file type first would
  // hang this test rather than fail it.
  ASSERT_EQ(mkfifo(dir.file("fifo.json").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("deep.json"), "not a part file (nested deeper than 64)"},
      {dir.file("fifo.json"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir.path(), "not a regular file"},
  };
  for (const auto& [bad, message] : cases) {
    // The good part comes first, so the message has to name the bad path and not simply the first
    // argument.
    Merged r = merge({parts[0], bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find(bad + ": " + message), std::string::npos) << r.err;
  }
}

// A problem named by a relative path merges from any working folder.
TEST(PartFile, ProblemGivenByPathMergesFromAnyFolder) {
  support::TempDir dir;
  fs::create_directories(dir.file("work/maxsum"));
  dir.write("work/maxsum/manifest", "programs cat.sh cat2.sh\ninput 1\ninput 2\ninput 3\n");
  fs::path before = fs::current_path();
  // The working folder belongs to the whole process. The parts are made in work, where ./maxsum
  // exists, and merged one level up, where it does not; the old folder is restored before the
  // checks so that later tests do not inherit the change.
  fs::current_path(dir.file("work"));
  auto parts = run_parts({"./maxsum"}, dir, "problems");
  fs::current_path(dir.path());
  Merged r = merge(parts);
  fs::current_path(before);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("maxsum"), std::string::npos) << r.out;
}

TEST(PartFile, ScriptChangedBetweenShardsIsRefused) {
  support::TempDir dir;
  fs::create_directories(dir.file("py"));
  dir.write("py/manifest", "programs cat.sh one.py\ninput 1\ninput 2\n");
  dir.write("py/one.py", "import sys\nsys.stdout.write(sys.stdin.read())\n");
  std::vector<std::string> paths;
  for (int k = 1; k <= 2; ++k) {
    // Only the script's bytes change between the shards. The manifest stays the same, so a
    // comparison of manifests alone would let these two parts merge.
    if (k == 2) dir.write("py/one.py", "print(1)\n");
    TempRoot root = std::move(*TempRoot::make());
    std::ostringstream out, err;
    paths.push_back(dir.file("p" + std::to_string(k)));
    ASSERT_EQ(run_shard({fixture_settings(), root, out, err}, {load_problem(dir.path(), "py")},
                        run_part_header({k, 2}, dir.path(), kFixtures + "/bin"), paths.back()),
              0);
  }
  Merged r = merge(paths);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("made from other problems"), std::string::npos) << r.err;
}

// Stress parts of the fixture "split" copied into a folder of its own.
struct StressShards {
  support::TempDir dir;
  std::vector<std::string> parts;

  explicit StressShards(bool add) {
    // The copy lets the tests change the manifest without touching the shared fixture. With no
    // options, fs::copy takes the files directly in the folder but not those in subfolders.
    fs::copy(kFixtures + "/split", dir.file("split"));
    Problem problem = load_problem(dir.path(), "split");
    StressOptions options;
    options.runs = 12;
    options.add = add;
    TempRoot root = std::move(*TempRoot::make());
    for (int k = 1; k <= 3; ++k) {
      options.shard = {k, 3};
      options.part = dir.file("s" + std::to_string(k));
      std::ostringstream out, err;
      // Each shard is expected to exit 0 even though merging these parts gives 1: what the shards
      // found shows in the status of the merge, not in theirs.
      EXPECT_EQ(run_stress({fixture_settings(), root, out, err}, problem, options), 0) << err.str();
      parts.push_back(options.part);
    }
  }
};

TEST(PartFile, StressMergeEscapesTheTextAndChecksTheManifest) {
  StressShards shards(false);
  // Every part is edited, so the control bytes are there whichever part's text the merge prints.
  for (const auto& p : shards.parts)
    edit(p, [](json& j) { j["text"] = std::string(j["text"]) + "\x1b]0;owned\x07\n"; });
  Merged r = merge(shards.parts);
  // Status 1 rather than 2: the altered text is accepted and reported, only in escaped form, with
  // ESC as \x1B and BEL as \x07.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("\\x1B]0;owned\\x07"), std::string::npos) << r.out;
  // The same parts merged a moment ago, so the added input line is the sole reason for the refusal
  // that follows.
  shards.dir.write("split/manifest", support::read_file(shards.dir.file("split/manifest")) + "input 5\n");
  r = merge(shards.parts);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("changed since the parts were made"), std::string::npos) << r.err;
}

TEST(PartFile, StressAddWithShardsAppendsAtMerge) {
  StressShards shards(true);
  std::string before = support::read_file(shards.dir.file("split/manifest"));
  Merged r = merge(shards.parts);
  EXPECT_EQ(r.status, 1) << r.err;
  std::string after = support::read_file(shards.dir.file("split/manifest"));
  // Stops here if nothing was appended; the next check then shows that the old manifest is still
  // an unchanged prefix of the new one.
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_NE(after.find("# added by crosscheck stress"), std::string::npos) << after;
  EXPECT_NE(r.out.find("added to "), std::string::npos) << r.out;
  // Merging again finds the manifest changed: the line is never added twice.
  EXPECT_EQ(merge(shards.parts).status, 2);
}

}  // namespace
}  // namespace crosscheck
