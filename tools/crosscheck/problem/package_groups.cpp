/*
 * Sorts the secret tests of a package into groups by their sub-folder of data/secret/ and gives
 * the groups scores, aggregation and requirements from yaml files. It expects the tests and
 * constants of the Problem to be there already, and writes the groups and each test's group index.
 * Scores are shared out and requirements checked only after the last group is added, since both
 * need the full list. What cannot be applied becomes an error or a warning, and the reading goes
 * on.
 */
#include "problem/package_groups.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "problem/package_test_config.h"
#include "problem/package_yaml.h"
#include "problem/test_group.h"
#include "problem/text.h"

namespace crosscheck {
namespace fs = std::filesystem;

// output_validator_args of the package reader asks this too: a key that read_file learns but this
// list lacks would be reported there as not applied.
bool is_group_key(const std::string& key) {
  return key == "max_score" || key == "score_aggregation" || key == "require_pass" || key == "scoring";
}

namespace {

constexpr double kSecretScore = 100;  // data/secret/'s max_score when none is given

// A group's settings as read from its yaml file.
struct GroupFile {
  std::optional<double> max_score;
  std::optional<Aggregation> aggregation;
  std::vector<std::string> required;
  int line = 0;
};

class GroupReader {
 public:
  GroupReader(Problem* p, bool scoring) : p_(*p), scoring_(scoring) {}

  void read() {
    GroupFile secret = read_file("data/secret");
    if (secret.aggregation && *secret.aggregation != Aggregation::Sum && scoring_)
      warn("data/secret", "the total score is always the sum of the groups' scores: the aggregation of data/secret is left aside");
    if (!secret.required.empty()) warn("data/secret", "require_pass of data/secret is left aside");
    if (!scoring_ && secret.max_score) warn("data/secret", "max_score in a pass-fail package is left aside");
    if (!scoring_ && secret.aggregation)
      warn("data/secret", "score_aggregation of data/secret in a pass-fail package is left aside");
    // The groups in order of their first test.
    std::map<std::string, int> index;
    // index maps a folder to its place in p_.groups, or to -1 when add_group refused it, so a
    // folder is read and reported once however many tests it holds.
    for (auto& t : p_.tests) {
      std::string name = group_folder(t);
      if (name.empty()) continue;
      // The size before add_group appends is the index the new group will have.
      auto [it, fresh] = index.emplace(name, static_cast<int>(p_.groups.size()));
      if (fresh && !add_group(name)) it->second = -1;
      t.group = it->second;
    }
    // True when no test lies in a sub-folder, and also when every such folder was refused; then
    // all secret tests, those of refused folders included, go into the one group.
    if (p_.groups.empty() && scoring_) one_secret_group(secret);
    share_out(secret.max_score.value_or(kSecretScore));
    // Unlike a manifest's, a package's required group may come later.
    for (const auto& g : p_.groups)
      for (const auto& name : g.required)
        if (group_index(p_.groups, name) < 0)
          error("data/secret/" + g.name, "require_pass names 'secret/" + escape_controls(name) + "', which is no group");
    if (scoring_) {
      for (const auto& t : p_.tests)
        if (t.group < 0 && !t.sample && !t.invalid) {
          // Only the first such test is named; one warning stands for the rest.
          warn(t.path, "a secret test in no group of a scoring package: it counts for no points");
          break;
        }
    }
  }

 private:
  void error(const std::string& rel, const std::string& message) { p_.errors.push_back(show(rel) + ": " + message); }
  void warn(const std::string& rel, const std::string& message) { p_.warnings.push_back(show(rel) + ": " + message); }
  std::string show(const std::string& rel) const { return escape_controls((fs::path(p_.dir) / rel).string()); }

  // "NAME" for a test below data/secret/NAME/; "" otherwise.
  static std::string group_folder(const TestCase& t) {
    const std::string prefix = "data/secret/";
    if (t.sample || t.invalid || !t.path.starts_with(prefix)) return "";
    // Only the first folder below data/secret/ counts: "data/secret/g1/a/2.in" gives "g1", while
    // "data/secret/2.in" has no further slash and gives "".
    std::size_t slash = t.path.find('/', prefix.size());
    return slash == std::string::npos ? "" : t.path.substr(prefix.size(), slash - prefix.size());
  }

  bool has_file(const std::string& rel) const {
    std::error_code ec;
    return fs::is_regular_file(fs::path(p_.dir) / rel / "test_group.yaml", ec) ||
           fs::is_regular_file(fs::path(p_.dir) / rel / "testdata.yaml", ec);
  }

  // False when the folder is no group: its tests then belong to none.
  bool add_group(const std::string& name) {
    std::string rel = "data/secret/" + name;
    // In a pass-fail package a folder without a settings file is plain storage, so it is refused
    // without a message.
    if (!scoring_ && !has_file(rel)) return false;
    if (!is_group_name(name)) {
      error(rel, "a group's folder name must be 1 to 64 letters, digits, '_', '-' or '.': its tests belong to no group");
      return false;
    }
    GroupFile file = read_file(rel);
    TestGroup g;
    g.name = name;
    g.line = 0;
    g.score = file.max_score;
    // A folder group defaults to pass-fail, while the single group made by one_secret_group
    // defaults to sum.
    g.aggregation = file.aggregation.value_or(Aggregation::PassFail);
    g.required = file.required;
    // The value was already checked in read_file, so a malformed max_score is an error in a
    // pass-fail package too; a good one is only dropped.
    if (!scoring_ && g.score) {
      warn(rel, "max_score in a pass-fail package is left aside");
      g.score.reset();
    }
    p_.groups.push_back(std::move(g));
    return true;
  }

  void one_secret_group(const GroupFile& secret) {
    TestGroup g;
    g.name = "secret";
    g.score = secret.max_score;
    g.aggregation = secret.aggregation.value_or(Aggregation::Sum);
    p_.groups.push_back(std::move(g));
    // Group 0 is the one just added, as this runs only while p_.groups is empty.
    for (auto& t : p_.tests)
      if (!t.sample && !t.invalid && t.path.starts_with("data/secret/")) t.group = 0;
  }

  // Groups without max_score share what the given ones leave of the total.
  void share_out(double total) {
    if (!scoring_) return;
    double given = 0;
    int open = 0;
    for (const auto& g : p_.groups) {
      if (g.score) given += *g.score;
      else ++open;
    }
    if (open == 0) return;
    if (given > total)
      warn("data/secret", "the groups' max_score add up to more than data/secret's " + score_text(total) +
                              ": the groups without one are worth 0");
    // With a total of 100, one group given 40 and two without a score, each of the two gets (100 -
    // 40) / 2 = 30. If the given scores exceed the total, max keeps the share at 0 instead of
    // below it. open is above 0 here because of the return above.
    double share = std::max(0.0, total - given) / open;
    for (auto& g : p_.groups)
      if (!g.score) g.score = share;
  }

  GroupFile read_file(const std::string& rel) {
    GroupFile out;
    // The first of the two names that exists decides; testdata.yaml is not looked at beside a
    // test_group.yaml.
    for (const char* name : {"test_group.yaml", "testdata.yaml"}) {
      std::string file_rel = rel + "/" + name;
      std::error_code ec;
      if (!fs::is_regular_file(fs::path(p_.dir) / file_rel, ec)) continue;
      auto text = read_yaml_file((fs::path(p_.dir) / file_rel).string());
      if (!text) {
        error(file_rel, "unreadable, or larger than " + std::to_string(kMaxYamlBytes) + " bytes");
        // The caller gets empty settings after the error, so the group is still made, with its
        // defaults.
        return out;
      }
      // Constants are replaced in the raw text before parsing, so one may stand for a number or a
      // word of the yaml.
      std::string replaced = with_constants(*text, p_.constants, show(file_rel), &p_.warnings);
      auto doc = parse_yaml(replaced);
      if (!doc) {
        p_.errors.push_back(diagnostic_text({show(file_rel), doc.diagnostic().line, doc.diagnostic().message}));
        return out;
      }
      if (!doc->is_map()) return out;
      // Must be set before the values are read, as at() builds the place of their messages from
      // it.
      where_ = show(file_rel);
      for (const auto& [key, value] : doc->map) {
        if (key == "max_score") out.max_score = score_of(value);
        else if (key == "score_aggregation") out.aggregation = aggregation_of(value);
        else if (key == "require_pass") out.required = required_of(value);
        else if (key == "scoring") scoring_keys(value, &out);
        else if (rel != "data/secret" && !is_test_config_key(key))  // data/secret's other keys are read with data/'s
          p_.warnings.push_back(at(value) + "'" + escape_controls(key) + "' is not applied to a group");
      }
      return out;
    }
    return out;
  }

  std::string at(const YamlNode& v) const { return where_ + ":" + std::to_string(v.line) + ": "; }

  // Gives nullopt both for "unbounded", which is a warning, and for a bad number, which is an
  // error. The group then counts as one without max_score and share_out gives it a share.
  std::optional<double> score_of(const YamlNode& v) {
    if (v.is_scalar() && v.text == "unbounded") {
      p_.warnings.push_back(at(v) + "an unbounded max_score cannot be scored here: the group gets a share of the total");
      return std::nullopt;
    }
    auto score = v.is_scalar() ? parse_score(v.text) : std::nullopt;
    if (!score) p_.errors.push_back(at(v) + "max_score must be a number from 0 to 1e9");
    return score;
  }

  std::optional<Aggregation> aggregation_of(const YamlNode& v) {
    auto a = v.is_scalar() ? aggregation_of_word(v.text) : std::nullopt;
    if (!a) p_.errors.push_back(at(v) + "score_aggregation must be pass-fail, sum or min");
    return a;
  }

  // Takes one name or a list of names; "secret/g1" and "g1" both come out as "g1". Whether such a
  // group exists is not asked here but at the end of read(), when all groups are known.
  std::vector<std::string> required_of(const YamlNode& v) {
    std::vector<const YamlNode*> items;
    if (v.is_scalar()) items.push_back(&v);
    for (const auto& item : v.seq) items.push_back(&item);
    std::vector<std::string> out;
    for (const YamlNode* item : items) {
      std::string name = item->text;
      if (name.starts_with("secret/")) name = name.substr(7);
      // A group is one folder directly below data/secret/, so a name that still holds a slash
      // after the prefix is gone cannot be one.
      if (name == "sample" || name.find('/') != std::string::npos || name.empty()) {
        p_.warnings.push_back(at(*item) + "require_pass '" + escape_controls(item->text) +
                              "' is no group of data/secret/: left aside");
        continue;
      }
      out.push_back(name);
    }
    return out;
  }

  // 2023-07 packages: `scoring: {score: N, aggregation: sum|min}`.
  void scoring_keys(const YamlNode& v, GroupFile* out) {
    if (!v.is_map()) return p_.errors.push_back(at(v) + "'scoring' must be a mapping (score, aggregation)");
    for (const auto& [key, value] : v.map) {
      if (key == "score") out->max_score = score_of(value);
      else if (key == "aggregation") out->aggregation = aggregation_of(value);
      else p_.warnings.push_back(at(value) + "scoring key '" + escape_controls(key) + "' is left aside");
    }
  }

  Problem& p_;
  bool scoring_;
  std::string where_;  // the yaml file being read, for messages
};

}  // namespace

void read_package_groups(Problem* problem, bool scoring) { GroupReader(problem, scoring).read(); }

}  // namespace crosscheck
