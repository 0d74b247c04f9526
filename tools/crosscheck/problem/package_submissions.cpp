#include "problem/package_submissions.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "problem/package_programs.h"
#include "problem/package_yaml.h"
#include "problem/test_group.h"
#include "problem/text.h"

namespace crosscheck {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxSubmissions = 5000;

struct FolderDefault {
  const char* folder;
  unsigned permitted;
  unsigned required;
};

constexpr FolderDefault kDefaults[] = {
    {"accepted", kAccepted, 0},
    {"wrong_answer", kAccepted | kWrong, kWrong},
    {"time_limit_exceeded", kAccepted | kOverTime, kOverTime},
    {"run_time_error", kAccepted | kCrash, kCrash},
    {"rejected", 0, kCrash | kOverTime | kWrong},
    {"brute_force", kAccepted | kCrash | kOverTime, kCrash | kOverTime},
};

// The bytes of a submission's files: the file, or every regular file below
// its folder (links not followed, at most a few thousand files looked at).
std::uintmax_t submitted_bytes(const fs::path& entry) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(entry, ec))) return fs::file_size(entry, ec);
  std::uintmax_t total = 0;
  int seen = 0;
  for (fs::recursive_directory_iterator it(entry, ec), end; !ec && it != end && ++seen < 5000; it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec) && !it->is_symlink(size_ec)) total += it->file_size(size_ec);
  }
  return total;
}

const FolderDefault* default_of(const std::string& folder) {
  for (const auto& d : kDefaults)
    if (folder == d.folder) return &d;
  return nullptr;
}

// Settings narrowed to the test groups whose "secret/NAME" a glob matches.
struct Narrowed {
  std::string glob;
  VerdictRule rule;
};

struct Entry {
  std::string glob;
  std::optional<unsigned> permitted, required;
  std::optional<Expectation> score;  // low and high of its `score`
  std::vector<Narrowed> narrowed;
  int line = 0;
  bool used = false;
};

class SubmissionReader {
 public:
  explicit SubmissionReader(Problem* p) : p_(*p) {}

  void read() {
    fs::path root = fs::path(p_.dir) / "submissions";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root, ec))) {
      p_.warnings.push_back(show("submissions") + ": no submissions/ folder: nothing to run");
      return;
    }
    read_rules();
    for (const auto& folder : sorted(root)) {
      std::string name = folder.filename().string();
      if (name[0] == '.' || name == "submissions.yaml") continue;
      if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        warn("submissions/" + name, "a file directly in submissions/ is no submission (put it in a folder such as accepted/): left aside");
        continue;
      }
      for (const auto& entry : sorted(folder)) {
        std::string program = name + "/" + entry.filename().string();
        if (entry.filename().string()[0] == '.') continue;
        add(program);
      }
    }
    for (const auto& e : entries_)
      if (!e.used)
        p_.warnings.push_back(show("submissions/submissions.yaml") + ":" + std::to_string(e.line) +
                              ": '" + escape_controls(e.glob) + "' matches no submission");
  }

 private:
  std::string show(const std::string& rel) const {
    return escape_controls((fs::path(p_.dir) / rel).string());
  }
  void warn(const std::string& rel, const std::string& message) {
    p_.warnings.push_back(show(rel) + ": " + message);
  }

  std::vector<fs::path> sorted(const fs::path& dir) {
    std::vector<fs::path> all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (++seen_ > kMaxSubmissions) {
        p_.errors.push_back(show("submissions") + ": more than " + std::to_string(kMaxSubmissions) + " entries");
        break;
      }
      all.push_back(e.path());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  void add(const std::string& name) {
    PackageProgram program = package_program(p_.dir, "submissions/" + name);
    if (program.file.empty()) return warn("submissions/" + name, program.why + ": not run");
    check_code_size(name);
    std::string folder = name.substr(0, name.find('/'));
    const FolderDefault* d = default_of(folder);
    VerdictRule rule;
    if (d) {
      rule.permitted = d->permitted;
      rule.required = d->required;
      rule.source = "submissions/" + folder;
    }
    bool ruled = d != nullptr;
    std::optional<Expectation> score;
    std::vector<Expectation> in_groups;
    for (auto& e : entries_) {
      if (!matches(e.glob, name)) continue;
      e.used = true;
      if (e.score) score = e.score;
      for (const auto& n : e.narrowed) add_narrowed(name, n, &in_groups);
      if (!e.permitted && !e.required && (e.score || !e.narrowed.empty())) continue;
      ruled = true;
      if (e.permitted) rule.permitted = *e.permitted;
      if (e.required) rule.required = *e.required;
      rule.source = "submissions.yaml '" + e.glob + "'";
    }
    if (!ruled && !score && in_groups.empty())
      warn("submissions/" + name, "its folder has no default verdicts and no submissions.yaml entry matches it: it runs without an expectation");
    ProgramDef def;
    def.name = name;
    def.file = program.file;
    p_.defined.push_back(def);
    p_.programs.push_back(name);
    p_.program_lines.push_back(0);
    if (ruled) {
      Expectation e;
      e.program = name;
      e.rules.push_back(rule);
      p_.expectations.push_back(std::move(e));
    }
    if (score) {
      score->program = name;
      p_.expectations.push_back(*score);
    }
    for (auto& e : in_groups) p_.expectations.push_back(std::move(e));
  }

  // limits.code: a judge refuses a submission whose files are larger. It
  // still runs here, and the package is in error.
  void check_code_size(const std::string& name) {
    const auto& kib = p_.package_limits.code_kib;
    if (!kib) return;
    std::uintmax_t bytes = submitted_bytes(fs::path(p_.dir) / "submissions" / name);
    if (static_cast<double>(bytes) <= *kib * 1024) return;
    p_.errors.push_back(show("submissions/" + name) + ": its files are " + std::to_string(bytes) +
                        " bytes, over limits.code of " + fmt_kib(*kib) + " KiB: a judge refuses it");
  }
  static std::string fmt_kib(double kib) {
    std::string text = std::to_string(kib);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  }

  // One expectation per test group whose "secret/NAME" the narrowing glob matches.
  void add_narrowed(const std::string& program, const Narrowed& n, std::vector<Expectation>* out) {
    for (const auto& g : p_.groups) {
      if (fnmatch(n.glob.c_str(), ("secret/" + g.name).c_str(), FNM_PATHNAME) != 0) continue;
      Expectation e;
      e.program = program;
      e.group = g.name;
      e.rules.push_back(n.rule);
      out->push_back(std::move(e));
    }
  }

  // `score: N` or `score: [LO, HI]`.
  std::optional<Expectation> score_of(const YamlNode& value, const std::string& where) {
    Expectation e;
    std::string text = value.is_scalar() ? value.text
                       : value.is_seq() && value.seq.size() == 2 ? value.seq[0].text + ".." + value.seq[1].text
                                                                 : "";
    if (!parse_score_range(text, &e)) {
      p_.errors.push_back(where + "'score' must be a number or a range [LO, HI] of numbers from 0 to 1e9");
      return std::nullopt;
    }
    if (!has_scores(p_.groups)) {
      p_.warnings.push_back(where + "'score' is left aside: the package has no scored test groups");
      return std::nullopt;
    }
    return e;
  }

  // A key naming tests (`sample`, `secret/group1`, `secret/*-hard`) with
  // its own permitted and required; only whole groups can be narrowed to.
  void narrowing(const std::string& glob, const YamlNode& value, const std::string& file, Entry* e) {
    const std::string where = file + ":" + std::to_string(value.line) + ": ";
    if (!value.is_map()) {
      p_.errors.push_back(where + "'" + escape_controls(glob) + "' needs settings (permitted, required)");
      return;
    }
    Narrowed n;
    n.glob = glob;
    n.rule.source = "submissions.yaml '" + e->glob + "' " + glob;
    for (const auto& [key, v] : value.map) {
      const std::string here = file + ":" + std::to_string(v.line) + ": ";
      if (key == "permitted" || key == "required") {
        auto bits = verdict_set(v, here + key);
        if (bits) (key == "permitted" ? n.rule.permitted : n.rule.required) = *bits;
      } else {
        p_.warnings.push_back(here + "'" + escape_controls(key) + "' under '" + escape_controls(glob) + "' is left aside");
      }
    }
    bool any = false;
    for (const auto& g : p_.groups)
      any |= fnmatch(glob.c_str(), ("secret/" + g.name).c_str(), FNM_PATHNAME) == 0;
    if (!any) {
      p_.warnings.push_back(where + "'" + escape_controls(glob) +
                            "' names no test group (only whole groups of data/secret/ can be narrowed to): left aside");
      return;
    }
    e->narrowed.push_back(std::move(n));
  }

  // A glob matches the name or a folder above it.
  static bool matches(const std::string& glob, const std::string& name) {
    if (fnmatch(glob.c_str(), name.c_str(), FNM_PATHNAME) == 0) return true;
    for (std::size_t i = name.find('/'); i != std::string::npos; i = name.find('/', i + 1))
      if (fnmatch(glob.c_str(), name.substr(0, i).c_str(), FNM_PATHNAME) == 0) return true;
    return false;
  }

  void read_rules() {
    fs::path file = fs::path(p_.dir) / "submissions" / "submissions.yaml";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return;
    const std::string where = show("submissions/submissions.yaml");
    std::string text;
    if (!read_yaml_file(file.string(), &text)) {
      p_.errors.push_back(where + ": unreadable, or larger than " + std::to_string(kMaxYamlBytes) + " bytes");
      return;
    }
    auto doc = parse_yaml(text);
    if (!doc) return p_.errors.push_back(diagnostic_text({where, doc.diagnostic().line, doc.diagnostic().message}));
    if (doc->kind == YamlNode::Kind::Null) return;
    if (!doc->is_map()) return p_.errors.push_back(where + ": must map submission globs to their settings");
    for (const auto& [glob, settings] : doc->map) {
      Entry e;
      e.glob = glob;
      e.line = settings.line;
      auto at = [&](int line) { return where + ":" + std::to_string(line) + ": "; };
      if (!settings.is_map()) {
        p_.errors.push_back(at(settings.line) + "'" + escape_controls(glob) + "' needs settings (permitted, required, ...)");
        continue;
      }
      for (const auto& [key, value] : settings.map) {
        if (key == "permitted" || key == "required") {
          auto bits = verdict_set(value, at(value.line) + key);
          if (!bits) continue;
          (key == "permitted" ? e.permitted : e.required) = *bits;
        } else if (key == "message" || key == "author" || key == "use_for_time_limit" ||
                   key == "language" || key == "entrypoint") {
          // Descriptions and judge settings: nothing to check here.
        } else if (key == "score") {
          e.score = score_of(value, at(value.line));
        } else if (key == "sample" || key == "secret" || key.find('/') != std::string::npos) {
          narrowing(key, value, where, &e);
        } else {
          p_.warnings.push_back(at(value.line) + "unknown key '" + escape_controls(key) + "': left aside");
        }
      }
      entries_.push_back(std::move(e));
    }
  }

  std::optional<unsigned> verdict_set(const YamlNode& value, const std::string& where) {
    if (!value.is_seq()) {
      p_.errors.push_back(where + " must be a list of verdicts ([AC, WA, TLE, RTE])");
      return std::nullopt;
    }
    unsigned bits = 0;
    for (const auto& v : value.seq) {
      unsigned bit = v.is_scalar() ? verdict_of_package_word(v.text) : 0;
      if (!bit) {
        p_.errors.push_back(where + ": unknown verdict '" + escape_controls(v.text) + "' (AC, WA, TLE or RTE)");
        return std::nullopt;
      }
      bits |= bit;
    }
    return bits;
  }

  Problem& p_;
  std::vector<Entry> entries_;
  std::size_t seen_ = 0;
};

}  // namespace

void read_package_submissions(Problem* problem) { SubmissionReader(problem).read(); }

}  // namespace crosscheck
