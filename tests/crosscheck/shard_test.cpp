// Shards and their merge as functions: the split of the tests, the merge of
// run parts (in any order: the report of the whole run, times and memory
// apart), the refusal of parts that do not make one run, and the stress
// shards' smallest finding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/merge.h"
#include "commands/stress.h"
#include "reporting/report.h"
#include "matrix/shard.h"
#include "support/run_program.h"

namespace crosscheck {
namespace {

using nlohmann::json;

const std::string kFixtures = FIXTURE_DIR;

Settings fixture_settings() {
  Settings s;
  s.bin_dir = kFixtures + "/bin";
  s.jobs = 2;
  return s;
}

std::vector<Problem> fixture_problems(const std::vector<std::string>& names,
                                      const std::string& folder = kFixtures) {
  std::vector<Problem> problems;
  for (const auto& n : names) problems.push_back(load_problem(folder, n));
  return problems;
}

// The report's JSON without what differs from run to run: times and memory.
json without_cost(json j) {
  if (j.is_object()) {
    for (const char* key : {"seconds", "wall_seconds", "max_rss_kb", "worst_seconds",
                            "worst_seconds_test", "worst_rss_kb", "worst_rss_test", "time_advice",
                            "memory_advice"})
      j.erase(key);
    for (auto& [key, value] : j.items()) value = without_cost(value);
  } else if (j.is_array()) {
    for (auto& value : j) value = without_cost(value);
  }
  return j;
}

struct Report {
  int status = 0;
  std::string out, err;
};

Report full_run(const std::vector<std::string>& names) {
  auto problems = fixture_problems(names);
  TempRoot root = std::move(*TempRoot::make());
  auto outcomes = run_matrix(problems, fixture_settings(), root);
  ReportOptions options;
  options.json = true;
  std::ostringstream out, err;
  int status = report_matrix(outcomes, options, out, err);
  return {status, out.str(), err.str()};
}

std::string write_shard(const std::vector<std::string>& names, Shard shard, const std::string& path,
                        const std::string& folder = kFixtures) {
  TempRoot root = std::move(*TempRoot::make());
  std::ostringstream out, err;
  PartHeader header = run_part_header(shard, folder, kFixtures + "/bin");
  EXPECT_EQ(run_shard({fixture_settings(), root, out, err}, fixture_problems(names, folder), header, path), 0)
      << err.str();
  return path;
}

Report merge(const std::vector<std::string>& paths, bool json_output = true) {
  ReportOptions options;
  options.json = json_output;
  std::ostringstream out, err;
  int status = merge_command(paths, options, "merge", out, err);
  return {status, out.str(), err.str()};
}

TEST(ShardSplit, EveryTestIsInExactlyOneShardInManifestOrder) {
  std::vector<Problem> problems(4);
  const std::size_t sizes[] = {0, 1, 5, 7};
  for (std::size_t p = 0; p < problems.size(); ++p) problems[p].tests.resize(sizes[p]);
  for (int count : {1, 2, 3, 4, 13}) {
    std::vector<std::vector<int>> seen(problems.size());
    for (std::size_t p = 0; p < problems.size(); ++p) seen[p].assign(sizes[p], 0);
    for (int index = 1; index <= count; ++index) {
      auto taken = shard_tests(problems, Shard{index, count});
      for (std::size_t p = 0; p < taken.size(); ++p) {
        EXPECT_TRUE(std::is_sorted(taken[p].begin(), taken[p].end()));
        for (std::size_t t : taken[p]) ++seen[p].at(t);
      }
    }
    for (const auto& row : seen)
      for (int n : row) EXPECT_EQ(n, 1) << count << " shards";
  }
}

TEST(ShardSplit, ShardOptionIsKOfN) {
  const std::pair<const char*, bool> cases[] = {{"1/1", true}, {"3/3", true}, {"2/10", true},
                                                {"0/2", false}, {"3/2", false}, {"1/0", false},
                                                {"1/", false},  {"/2", false},  {"1/2x", false},
                                                {"a/b", false}, {"12", false},  {"-1/2", false}};
  for (const auto& [text, valid] : cases) EXPECT_EQ(parse_shard(text).has_value(), valid) << text;
}

const std::vector<std::string> kProblems = {"echo", "split", "crash", "judged", "mapped", "hostile"};

TEST(ShardMerge, PartsInAnyOrderGiveTheReportOfTheWholeRun) {
  Report full = full_run(kProblems);
  support::TempDir dir;
  std::vector<std::string> parts;
  for (int k = 1; k <= 3; ++k) parts.push_back(write_shard(kProblems, {k, 3}, dir.file("p" + std::to_string(k))));
  std::sort(parts.begin(), parts.end());
  do {
    Report merged = merge(parts);
    EXPECT_EQ(merged.status, full.status);
    EXPECT_EQ(merged.err, full.err);
    EXPECT_EQ(without_cost(json::parse(merged.out)), without_cost(json::parse(full.out)));
  } while (std::next_permutation(parts.begin(), parts.end()));
}

// Every fixture problem (each folder of fixtures/ with a manifest) and every
// package of fixtures/packages, whole and as 1, 2 and 3 shards merged: the
// same report, times and memory apart. One test per problem, so that ctest
// spreads them.
struct FixtureProblem {
  std::string folder, name;
};

void PrintTo(const FixtureProblem& p, std::ostream* os) { *os << p.name; }

std::vector<FixtureProblem> every_fixture_problem() {
  std::vector<FixtureProblem> all;
  for (const std::string& folder : {kFixtures, kFixtures + "/packages"})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (std::filesystem::exists(entry.path() / "manifest") || std::filesystem::exists(entry.path() / "problem.yaml"))
        all.push_back({folder, entry.path().filename().string()});
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return all;
}

// The report without costs, and without the answers of two fixtures that
// differ from run to run by design: export-unreproducible's generator
// writes another test each time, and how many lines escaping's escaped
// writer gets out before its run ends is a matter of time.
json comparable(const std::string& report) {
  json j = without_cost(json::parse(report));
  for (auto& problem : j["problems"])
    if (problem["name"] == "export-unreproducible" || problem["name"] == "escaping")
      for (auto& test : problem["tests"])
        for (auto& run : test["runs"]) {
          run.erase("answer");
          run.erase("answer_size");
        }
  return j;
}

class EveryFixture : public ::testing::TestWithParam<FixtureProblem> {};

// A copy of the escaping fixture whose escapee writes another word: the
// hostile test, which may run beside this one, looks for any process
// writing the fixture's own word. The test runs the matrix in its own
// process, where the runs start without the launcher that sweeps what they
// leave behind, so the copy's escapee ends by itself after a few seconds.
std::string escaping_copy(const support::TempDir& dir) {
  std::filesystem::create_directories(dir.file("copy/escaping"));
  for (const char* file : {"manifest", "leaves.sh", "stays.sh"}) {
    std::string text = support::read_file(kFixtures + "/escaping/" + file);
    for (std::size_t at; (at = text.find("crosscheck-escapee")) != std::string::npos;)
      text.replace(at, 18, "sharded-escapee");
    for (std::size_t at; (at = text.find("while :;")) != std::string::npos;)
      text.replace(at, 8, "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15;");
    dir.write(std::string("copy/escaping/") + file, text);
    std::filesystem::permissions(dir.file(std::string("copy/escaping/") + file), std::filesystem::perms::owner_all);
  }
  return dir.file("copy");
}

TEST_P(EveryFixture, MergedShardsGiveTheReportOfTheWholeRun) {
  const std::string& name = GetParam().name;
  support::TempDir dir;
  const std::string folder = name == "escaping" ? escaping_copy(dir) : GetParam().folder;
  Settings settings = fixture_settings();
  // Its submission that spins to the limit would spend the package's 6 s in each of the four runs.
  if (name == "yesno") settings.time_limit = 1;
  TempRoot root = std::move(*TempRoot::make());
  ReportOptions options;
  options.json = true;
  std::ostringstream whole_out, whole_err;
  auto problems = fixture_problems({name}, folder);
  int whole_status = report_matrix(run_matrix(problems, settings, root), options, whole_out, whole_err);
  const json whole = comparable(whole_out.str());
  for (int count = 1; count <= 3; ++count) {
    std::vector<std::string> parts;
    for (int k = 1; k <= count; ++k) {
      parts.push_back(dir.file(std::to_string(count) + "-" + std::to_string(k)));
      std::ostringstream out, err;
      PartHeader header = run_part_header({k, count}, folder, kFixtures + "/bin");
      ASSERT_EQ(run_shard({settings, root, out, err}, fixture_problems({name}, folder), header, parts.back()), 0)
          << err.str();
    }
    Report merged = merge(parts);
    ASSERT_EQ(merged.status, whole_status) << count << " shards: " << merged.err;
    EXPECT_EQ(merged.err, whole_err.str()) << count << " shards";
    json report = comparable(merged.out);
    EXPECT_EQ(report, whole) << count << " shards";
    if (name == "subtasks") {
      EXPECT_EQ(report["problems"][0]["scores"]["partial/off_by_one.py"], 65);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryFixture, ::testing::ValuesIn(every_fixture_problem()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(ShardMerge, PartsThatDoNotMakeOneRunAreRefusedByName) {
  support::TempDir dir;
  std::string p1 = write_shard({"echo", "split"}, {1, 3}, dir.file("p1.json"));
  std::string p2 = write_shard({"echo", "split"}, {2, 3}, dir.file("p2.json"));
  std::string p3 = write_shard({"echo", "split"}, {3, 3}, dir.file("p3.json"));
  std::string other = write_shard({"echo"}, {3, 3}, dir.file("other.json"));
  std::string half = write_shard({"echo", "split"}, {1, 2}, dir.file("half.json"));
  dir.write("garbage.json", "{\"crosscheck_part\": 1");
  struct Case {
    std::vector<std::string> parts;
    std::string message;
  };
  const Case cases[] = {
      {{p1, p2}, "missing shard 3/3"},
      {{p1, p2, p2, p3}, p2 + ": shard 2/3 again"},
      {{p1, p2, other}, other + ": made from other problems"},
      {{p1, p2, half}, half + ": shard 1/2, but"},
      {{p1, p2, dir.file("garbage.json")}, dir.file("garbage.json") + ": not a part file"},
      {{p1, dir.file("none.json"), p3}, dir.file("none.json") + ": cannot read"},
  };
  for (const auto& c : cases) {
    Report r = merge(c.parts);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(ShardMerge, ManifestChangedSinceThePartsIsRefused) {
  support::TempDir dir;
  std::filesystem::create_directories(dir.file("echo"));
  dir.write("echo/manifest", "programs cat.sh cat2.sh\ninput 1\ninput 2\n");
  std::vector<std::string> parts;
  for (int k = 1; k <= 2; ++k)
    parts.push_back(write_shard({"echo"}, {k, 2}, dir.file("p" + std::to_string(k)), dir.path()));
  EXPECT_EQ(merge(parts).status, 0);
  dir.write("echo/manifest", "programs cat.sh cat2.sh\ninput 1\ninput 3\n");
  Report r = merge(parts);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(dir.file("echo/manifest") + ": changed since the parts were made"), std::string::npos)
      << r.err;
}

TEST(ShardMerge, GeneratorChangedBetweenShardsIsRefused) {
  support::TempDir dir;
  std::filesystem::create_directories(dir.file("made"));
  dir.write("made/manifest", "programs cat.sh cat2.sh\ngen ./gen.sh 1\ngen ./gen.sh 2\n");
  dir.write("made/gen.sh", "#!/bin/sh\necho \"$1\"\n");
  std::filesystem::permissions(dir.file("made/gen.sh"), std::filesystem::perms::owner_all);
  std::string p1 = write_shard({"made"}, {1, 2}, dir.file("p1"), dir.path());
  dir.write("made/gen.sh", "#!/bin/sh\necho \"$1$1\"\n");
  std::string p2 = write_shard({"made"}, {2, 2}, dir.file("p2"), dir.path());
  Report r = merge({p1, p2});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(p2 + ": made from other problems"), std::string::npos) << r.err;
}

// Where the digits and dots from `at` end; npos when there are none.
std::size_t number_end(const std::string& text, std::size_t at) {
  std::size_t end = at;
  auto numeric = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; };
  while (end < text.size() && numeric(text[end])) ++end;
  return end > at ? end : std::string::npos;
}

// The length of ", TIME, MEMORY" at `at` (TIME as 23ms or 1.5s, MEMORY as
// 1.6M), or 0.
std::size_t cost_length(const std::string& text, std::size_t at) {
  if (text.compare(at, 2, ", ") != 0) return 0;
  std::size_t i = number_end(text, at + 2);
  if (i == std::string::npos) return 0;
  if (text.compare(i, 2, "ms") == 0) i += 2;
  else if (text.compare(i, 1, "s") == 0) i += 1;
  else return 0;
  if (text.compare(i, 2, ", ") != 0) return 0;
  i = number_end(text, i + 2);
  if (i == std::string::npos || i >= text.size() || text[i] == '\0' ||
      !std::strchr("KMG", text[i]))
    return 0;
  return i + 1 < text.size() && text[i + 1] == ')' ? i + 1 - at : 0;
}

// The stress text without times and memory: "(A, 23ms, 1.6M)" -> "(A)".
// (By hand: GCC 12 warns inside std::regex in the sanitizer build.)
std::string stress_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::size_t n = cost_length(text, i)) i += n;
    out += text[i];
  }
  return out;
}

TEST(ShardMerge, StressShardsFindWhatTheWholeSearchFinds) {
  support::TempDir dir;
  Problem problem = load_problem(kFixtures, "split");
  StressOptions options;
  options.runs = 12;
  TempRoot root = std::move(*TempRoot::make());
  std::ostringstream whole, err;
  ASSERT_EQ(run_stress({fixture_settings(), root, whole, err}, problem, options), 1) << err.str();
  std::vector<std::string> parts;
  for (int k = 1; k <= 4; ++k) {
    options.shard = {k, 4};
    options.part = dir.file("s" + std::to_string(k));
    std::ostringstream out;
    ASSERT_EQ(run_stress({fixture_settings(), root, out, err}, problem, options), 0) << err.str();
    EXPECT_EQ(out.str(), "");
    parts.push_back(options.part);
  }
  Report merged = merge(parts, false);
  EXPECT_EQ(merged.status, 1);
  EXPECT_EQ(stress_text(merged.out), stress_text(whole.str()));
}

TEST(ShardMerge, EarliestStressRunWinsWhateverItsShard) {
  // Shard 1 found run 5, shard 3 run 3, both of size 7: the whole search
  // stops at run 3.
  auto part = [](int shard, bool found, int size, int run) {
    StressPart p;
    p.header.shard = {shard, 4};
    p.found = found;
    p.size = size;
    p.run = run;
    return p;
  };
  const std::vector<StressPart> none = {part(1, false, 0, 0), part(2, false, 0, 0)};
  EXPECT_EQ(best_stress_part(none), nullptr);
  const std::vector<StressPart> parts = {part(1, true, 7, 5), part(2, false, 0, 0), part(3, true, 7, 3),
                                         part(4, true, 9, 8)};
  ASSERT_NE(best_stress_part(parts), nullptr);
  EXPECT_EQ(best_stress_part(parts)->run, 3);
}

}  // namespace
}  // namespace crosscheck
