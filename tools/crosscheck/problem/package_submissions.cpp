/*
 * Turns the submissions/ folder of a package into programs and expectations on a Problem. The
 * rules of submissions.yaml are read first into a list of entries; then the folders are walked in
 * path order, and add() matches a submission against those entries, joins their rules to its
 * folder's default and appends the program with what is expected of it. Settings narrowed to some
 * tests become expectations per test group or over test globs. Groups, tests and limits are taken
 * from the Problem, so they must be filled in beforehand. Findings go to its errors and warnings,
 * and reading carries on where it can.
 */
#include "problem/package_submissions.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "problem/package_glob.h"
#include "problem/missing_toolchains.h"
#include "problem/package_programs.h"
#include "problem/package_yaml.h"
#include "problem/test_group.h"
#include "problem/text.h"

namespace crosscheck {
namespace fs = std::filesystem;
namespace {

// Bounds the directory entries looked at, hidden and skipped ones included, over submissions/ and
// its folders together.
constexpr std::size_t kMaxSubmissions = 5000;

// Both sets are verdict bits. A permitted set of 0 means no restriction, not that nothing is
// permitted; a required set is met by one of its verdicts, so check_consistent() asks only for an
// overlap.
struct FolderDefault {
  const char* folder;
  unsigned permitted;
  unsigned required;
};

// Folder names match exactly. "rejected" leaves permitted at 0, so some tests may pass as long as
// a crash, a timeout or a wrong answer turns up; "wrong_answer" also rules out crashes and
// timeouts.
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
  // Folders and links count towards the bound too. When the bound or a walking error ends the
  // loop, the total covers the files seen so far.
  for (fs::recursive_directory_iterator it(entry, ec), end; !ec && it != end && ++seen < 5000; it.increment(ec)) {
    // Kept apart from ec, which the loop condition tests: one file that cannot be examined must
    // not end the walk.
    std::error_code size_ec;
    if (it->is_regular_file(size_ec) && !it->is_symlink(size_ec)) total += it->file_size(size_ec);
  }
  return total;
}

// Null for a folder outside the table, which callers must test; otherwise a pointer into the
// static table, valid for the whole run.
const FolderDefault* default_of(const std::string& folder) {
  for (const auto& d : kDefaults)
    if (folder == d.folder) return &d;
  return nullptr;
}

// Settings narrowed to some tests: the test groups whose "secret/NAME" a
// key matches (as whole groups), else the tests it matches by name.
struct Narrowed {
  // Kept as written, for messages and for tests_key; matching uses the patterns.
  std::string key;
  std::vector<std::string> patterns;  // braces expanded
  // Set by permitted, required or use_for_time_limit. Without it, a key with only a message or a
  // score would also add an empty rule.
  bool has_rule = false;
  VerdictRule rule;
  std::string message;
  std::optional<Expectation> score;  // of each matched test group
};

// One top-level key of submissions.yaml with its settings. It may match several submissions, so
// add() copies from it and moves nothing out.
struct Entry {
  std::string language, entrypoint;  // `language` and `entrypoint`: "" when not given
  std::string glob;
  std::vector<std::string> patterns;  // braces expanded
  // Unset means the key was not given, which lets add() keep the folder's own set for it.
  std::optional<unsigned> permitted, required;
  TimeUse time_use = TimeUse::Default;
  std::optional<Expectation> score;  // low and high of its `score`
  std::string message;
  std::vector<Narrowed> narrowed;
  int line = 0;
  bool used = false;

  // `use_for_time_limit: true` reads as Default, so on its own it does not count as a rule.
  bool has_rule() const { return permitted || required || time_use != TimeUse::Default; }
};

// Meant for a single read(): the entries and the counter live as long as the object, and a second
// call would append the programs again.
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
    // Must come before the walk, since add() looks up the language, entrypoint and rules of a
    // submission in entries_.
    read_rules();
    for (const auto& folder : sorted(root)) {
      std::string name = folder.filename().string();
      // submissions.yaml has been read by now and is no folder of submissions, so it is passed
      // over without the warning below.
      if (name[0] == '.' || name == "submissions.yaml") continue;
      // symlink_status does not follow links, so a link to a folder is left aside here as well.
      if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        warn("submissions/" + name, "a file directly in submissions/ is no submission (put it in a folder such as accepted/): left aside");
        continue;
      }
      for (const auto& entry : sorted(folder)) {
        // A file or a whole folder at this level is one submission, named like "accepted/sol.py".
        // The slash is relied on when add() cuts the folder name off.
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

  // Directory order is unspecified; sorting keeps programs and messages in the same order from run
  // to run. A folder that cannot be opened gives an empty list.
  std::vector<fs::path> sorted(const fs::path& dir) {
    std::vector<fs::path> all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      // The count carries over between calls: with 6 entries in submissions/ and 4994 in its
      // folders the bound is just reached, and the next entry records the error. What was
      // collected up to then is still returned.
      if (++seen_ > kMaxSubmissions) {
        p_.errors.push_back(show("submissions") + ": more than " + std::to_string(kMaxSubmissions) + " entries");
        break;
      }
      all.push_back(e.path());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  // The rule of a submission: its folder's default, with the keys an entry
  // named exactly by the folder gives in its place; every other entry that
  // matches adds a rule of its own, which must hold as well.
  void add(const std::string& name) {
    // Gathered in a loop of their own because package_program() needs both before the submission
    // is known to be runnable.
    std::string language, entrypoint;  // the last matching entry's that gives one
    for (const auto& e : entries_)
      if (glob_matches_path(e.patterns, name)) {
        if (!e.language.empty()) language = e.language;
        if (!e.entrypoint.empty()) entrypoint = e.entrypoint;
      }
    PackageProgram program = package_program(p_.dir, "submissions/" + name, language, entrypoint);
    // An empty file means no runnable program was found. Returning here keeps the submission out
    // of programs and expectations alike.
    if (program.file.empty()) {
      note_missing_package(&p_, program);
      return warn("submissions/" + name, program.why + ": not run");
    }
    check_code_size(name);
    std::string folder = name.substr(0, name.find('/'));
    const FolderDefault* d = default_of(folder);
    std::vector<VerdictRule> rules;
    // Has to be the first rule pushed: the loop below changes the folder's rule through
    // rules.front(), and does so only when d is set.
    if (d) rules.push_back({d->permitted, d->required, "submissions/" + folder, TimeUse::Default});
    // Expectations collected without a program name, which is filled in at the end.
    std::vector<Expectation> more;
    ProgramDef def;
    def.name = name;
    def.file = program.file;
    def.language = program.language;
    def.entrypoint = entrypoint;
    for (auto& e : entries_) {
      if (!glob_matches_path(e.patterns, name)) continue;
      e.used = true;
      if (e.score) more.push_back(*e.score);
      if (!e.message.empty()) more.push_back(message_expectation(e.message, {}, ""));
      for (const auto& n : e.narrowed) add_narrowed(e, n, &more);
      if (!e.has_rule()) continue;
      // Such an entry would otherwise push a rule with both sets 0, which demands nothing.
      if (!e.permitted && !e.required && e.time_use == TimeUse::No) {
        // Alone, `use_for_time_limit: false` takes the folder's rule out of the derived limit.
        if (d) rules.front().time_use = TimeUse::No;
        continue;
      }
      if (d && e.glob == folder) {
        // The folder's default, overwritten key by key.
        VerdictRule& base = rules.front();
        if (e.permitted) base.permitted = *e.permitted;
        if (e.required) base.required = *e.required;
        base.time_use = e.time_use;
        base.source = "submissions.yaml '" + e.glob + "'";
        continue;
      }
      // A set the entry does not give becomes 0, no constraint, unless with_time_use() fills it
      // in.
      rules.push_back(with_time_use({e.permitted.value_or(0), e.required.value_or(0), "submissions.yaml '" + e.glob + "'", e.time_use}));
    }
    if (rules.empty() && more.empty())
      warn("submissions/" + name, "its folder has no default verdicts and no submissions.yaml entry matches it: it runs without an expectation");
    // Must run before rules is moved into the expectation below. A contradiction is recorded as an
    // error, and the submission is added all the same.
    check_consistent(name, rules);
    p_.defined.push_back(def);
    // programs and program_lines grow together, one element each per submission.
    p_.programs.push_back(name);
    p_.program_lines.push_back(0);
    // The rules over all tests share one expectation; narrowed rules, scores and messages get
    // their own.
    if (!rules.empty()) {
      Expectation e;
      e.program = name;
      e.rules = std::move(rules);
      p_.expectations.push_back(std::move(e));
    }
    for (auto& e : more) {
      e.program = name;
      p_.expectations.push_back(std::move(e));
    }
  }

  // Rules over all tests that no run could meet together: two permitted
  // sets without a common verdict, a required set outside what is permitted,
  // or a time use that another rule rules out.
  void check_consistent(const std::string& name, const std::vector<VerdictRule>& rules) {
    // Intersection of the permitted sets. The folder wrong_answer (AC, WA) with a further entry
    // `permitted: [TLE]` leaves nothing in common and is reported.
    unsigned permitted = kAccepted | kFails;
    std::string narrowest;
    for (const VerdictRule& r : rules) {
      if (!r.permitted) continue;
      permitted &= r.permitted;
      // Collects the sources that restrict the verdicts, joined by " and ", so that an error can
      // name them.
      narrowest += (narrowest.empty() ? "" : " and ") + r.source;
    }
    auto contradiction = [&](const std::string& why) {
      p_.errors.push_back(show("submissions/" + name) + ": its rules contradict each other: " + why);
    };
    // Comes first because the checks below compare with a set that has something in it. The first
    // contradiction found ends the check, so a submission gets at most one such error.
    if (!permitted) return contradiction(narrowest + " permit no verdict in common");
    const std::string only = "only " + package_words(permitted) + " " + (narrowest.empty() ? "" : "(" + narrowest + ") ");
    for (const VerdictRule& r : rules) {
      // One shared verdict is enough. For the folder rejected, an entry `permitted: [AC, TLE]`
      // leaves TLE to satisfy the required set, while `permitted: [AC]` is a contradiction.
      if (r.required && !(r.required & permitted))
        return contradiction(r.source + " requires " + package_words(r.required) + ", but " + only + "is permitted");
      // An upper bound comes from a submission that runs over time. `use_for_time_limit: upper` on
      // the entry `accepted` lands here, as that folder permits only AC.
      if (r.time_use == TimeUse::Upper && !(permitted & kOverTime))
        return contradiction(r.source + " bounds the time limit from above, but " + only + "is permitted");
    }
  }

  // `lower` is the constraint permitted [AC, WA, RTE], `upper` required [TLE],
  // where the entry gives none of its own.
  static VerdictRule with_time_use(VerdictRule rule) {
    if (rule.time_use == TimeUse::Lower && !rule.permitted) rule.permitted = kAccepted | kWrong | kCrash;
    if (rule.time_use == TimeUse::Upper && !rule.required) rule.required = kOverTime;
    return rule;
  }

  // A message for the whole submission passes no globs and an empty key; a narrowed one passes its
  // patterns and the key as written.
  static Expectation message_expectation(const std::string& message, std::vector<std::string> globs,
                                         const std::string& key) {
    Expectation e;
    e.message = message;
    e.test_globs = std::move(globs);
    e.tests_key = key;
    return e;
  }

  // A narrowed entry's expectations: one per test group whose "secret/NAME"
  // it matches, else one over the tests it matches.
  void add_narrowed(const Entry& entry, const Narrowed& n, std::vector<Expectation>* out) {
    VerdictRule rule = with_time_use(n.rule);
    rule.source = "submissions.yaml '" + entry.glob + "' " + n.key;
    std::vector<std::string> groups;
    // any_of adds a group once, however many of the expanded patterns match it.
    for (const auto& g : p_.groups)
      if (std::any_of(n.patterns.begin(), n.patterns.end(), [&](const std::string& pattern) {
            return fnmatch(pattern.c_str(), ("secret/" + g.name).c_str(), FNM_PATHNAME) == 0;
          }))
        groups.push_back(g.name);
    if (!n.message.empty()) out->push_back(message_expectation(n.message, n.patterns, n.key));
    // Copied per group, since the same narrowing may serve other groups and submissions.
    if (n.score)
      for (const auto& g : groups) {
        Expectation e = *n.score;
        e.group = g;
        out->push_back(std::move(e));
      }
    if (!n.has_rule) return;
    if (!groups.empty()) {
      // `secret/group*` over group1 and group2 gives two expectations, so the rule applies to each
      // group by itself.
      for (const auto& g : groups) {
        Expectation e;
        e.group = g;
        e.rules.push_back(rule);
        out->push_back(std::move(e));
      }
      return;
    }
    Expectation e;
    e.test_globs = n.patterns;
    e.tests_key = n.key;
    e.rules.push_back(rule);
    out->push_back(std::move(e));
  }

  // limits.code: a judge refuses a submission whose files are larger. It
  // still runs here, and the package is in error.
  void check_code_size(const std::string& name) {
    const auto& kib = p_.package_limits.code_kib;
    // No limits.code, no check, and the files are not measured.
    if (!kib) return;
    std::uintmax_t bytes = submitted_bytes(fs::path(p_.dir) / "submissions" / name);
    // Compared as doubles because the limit may be fractional. Exactly at the limit passes: for 64
    // KiB, 65536 bytes are fine and 65537 are an error.
    if (static_cast<double>(bytes) <= *kib * 1024) return;
    p_.errors.push_back(show("submissions/" + name) + ": its files are " + std::to_string(bytes) +
                        " bytes, over limits.code of " + fmt_kib(*kib) + " KiB: a judge refuses it");
  }
  static std::string fmt_kib(double kib) {
    // to_string writes six decimals. 1.500000 becomes 1.5; 100.000000 becomes "100." and then 100,
    // as the point stops the trimming before the zeros of the whole number.
    std::string text = std::to_string(kib);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  }

  // `score: N` or `score: [LO, HI]`.
  std::optional<Expectation> score_of(const YamlNode& value, const std::string& where) {
    Expectation e;
    // Brings both forms into one text for a single parser: [20, 40] becomes "20..40".
    std::string text = value.is_scalar() ? value.text
                       : value.is_seq() && value.seq.size() == 2 ? value.seq[0].text + ".." + value.seq[1].text
                                                                 : "";
    auto range = parse_score_range(text);
    if (!range) {
      p_.errors.push_back(where + "'score' must be a number or a range [LO, HI] of numbers from 0 to 1e9");
      return std::nullopt;
    }
    // Tested after the range, so a malformed score is an error even in a package without scored
    // groups, where a valid one is only left aside.
    if (!has_scores(p_.groups)) {
      p_.warnings.push_back(where + "'score' is left aside: the package has no scored test groups");
      return std::nullopt;
    }
    e.set_score(*range);
    return e;
  }

  // `use_for_time_limit`: true, false, lower or upper.
  std::optional<TimeUse> time_use_of(const YamlNode& value, const std::string& where) {
    if (value.is_scalar()) {
      if (value.text == "true") return TimeUse::Default;
      if (value.text == "false") return TimeUse::No;
      if (value.text == "lower") return TimeUse::Lower;
      if (value.text == "upper") return TimeUse::Upper;
    }
    p_.errors.push_back(where + "'use_for_time_limit' must be true, false, lower or upper");
    return std::nullopt;
  }

  std::optional<std::vector<std::string>> patterns_of(const std::string& glob, const std::string& where) {
    // Without a value the caller drops the whole entry or narrowing, as there is nothing to match
    // with.
    auto patterns = expand_braces(glob);
    if (!patterns)
      p_.errors.push_back(where + "'" + escape_controls(glob) + "': its braces do not pair up, or expand to more than " +
                          std::to_string(kMaxGlobPatterns) + " patterns");
    return patterns;
  }

  // Whether some test group is matched as a whole ("secret/NAME").
  bool names_groups(const std::vector<std::string>& patterns) const {
    // Has to match the way add_narrowed() does; if the two differed, a score could be kept here
    // and then reach no group.
    for (const auto& g : p_.groups)
      for (const auto& pattern : patterns)
        if (fnmatch(pattern.c_str(), ("secret/" + g.name).c_str(), FNM_PATHNAME) == 0) return true;
    return false;
  }

  // Whether some test or test folder of the package is matched.
  bool names_tests(const std::vector<std::string>& patterns) const {
    for (const auto& t : p_.tests)
      if (glob_matches_path(patterns, package_test_name(t.path))) return true;
    return false;
  }

  // A key naming tests (`sample`, `secret/group1`, `secret/*-hard`) with
  // its own permitted, required, message and use_for_time_limit.
  void narrowing(const std::string& key, const YamlNode& value, const std::string& file, Entry* e) {
    const std::string where = file + ":" + std::to_string(value.line) + ": ";
    if (!value.is_map()) {
      p_.errors.push_back(where + "'" + escape_controls(key) + "' needs settings (permitted, required)");
      return;
    }
    Narrowed n;
    n.key = key;
    auto patterns = patterns_of(key, where);
    if (!patterns) return;
    n.patterns = std::move(*patterns);
    for (const auto& [k, v] : value.map) {
      // Settings are reported at their own line, the narrowing as a whole at the line in `where`.
      const std::string here = file + ":" + std::to_string(v.line) + ": ";
      if (k == "permitted" || k == "required") {
        auto bits = verdict_set(v, here + k);
        if (bits) (k == "permitted" ? n.rule.permitted : n.rule.required) = *bits;
        n.has_rule = true;
      } else if (k == "message" && v.is_scalar()) {
        // A message that is no scalar falls through to the last branch and is left aside with a
        // warning.
        n.message = v.text;
      } else if (k == "use_for_time_limit") {
        if (auto use = time_use_of(v, here)) n.rule.time_use = *use;
        n.has_rule = true;
      } else if (k == "score") {
        n.score = score_of(v, here);
      } else {
        p_.warnings.push_back(here + "'" + escape_controls(k) + "' under '" + escape_controls(key) + "' is left aside");
      }
    }
    // Comes after the settings are read, so errors in them are reported even when the key names no
    // test.
    if (!names_tests(n.patterns)) {
      p_.warnings.push_back(where + "'" + escape_controls(key) + "' names no test: left aside");
      return;
    }
    if (n.score && !names_groups(n.patterns)) {
      p_.warnings.push_back(where + "'score' under '" + escape_controls(key) +
                            "' is left aside: it names no test group, and only groups have scores");
      n.score.reset();
    }
    e->narrowed.push_back(std::move(n));
  }

  // Keys of an entry that describe its submissions: nothing to check.
  static bool descriptive_key(const std::string& key) {
    return key == "authors" || key == "author" || key == "model_solution";
  }

  void read_rules() {
    fs::path file = fs::path(p_.dir) / "submissions" / "submissions.yaml";
    std::error_code ec;
    // Having no submissions.yaml is fine: the folder defaults then stand alone. A dangling link
    // still exists for symlink_status and goes on to be read.
    if (!fs::exists(fs::symlink_status(file, ec))) return;
    const std::string where = show("submissions/submissions.yaml");
    auto text = read_yaml_file(file.string());
    if (!text) {
      p_.errors.push_back(where + ": unreadable, or larger than " + std::to_string(kMaxYamlBytes) + " bytes");
      return;
    }
    auto doc = parse_yaml(*text);
    if (!doc) return p_.errors.push_back(diagnostic_text({where, doc.diagnostic().line, doc.diagnostic().message}));
    // A document with no content is valid and gives no entries.
    if (doc->kind == YamlNode::Kind::Null) return;
    if (!doc->is_map()) return p_.errors.push_back(where + ": must map submission globs to their settings");
    for (const auto& [glob, settings] : doc->map) {
      Entry e;
      e.glob = glob;
      e.line = settings.line;
      auto at = [&](int line) { return where + ":" + std::to_string(line) + ": "; };
      if (!settings.is_map()) {
        p_.errors.push_back(at(settings.line) + "'" + escape_controls(glob) + "' needs settings (permitted, required, ...)");
        // One bad entry is skipped and the rest are still read, so a single run reports as many
        // errors as it can.
        continue;
      }
      auto patterns = patterns_of(glob, at(settings.line));
      if (!patterns) continue;
      e.patterns = std::move(*patterns);
      for (const auto& [key, value] : settings.map) {
        if (key == "permitted" || key == "required") {
          auto bits = verdict_set(value, at(value.line) + key);
          // Drops this key alone; the entry keeps its other settings, and the error is already
          // recorded.
          if (!bits) continue;
          (key == "permitted" ? e.permitted : e.required) = *bits;
        } else if (key == "use_for_time_limit") {
          if (auto use = time_use_of(value, at(value.line))) e.time_use = *use;
        } else if (key == "message") {
          if (value.is_scalar()) e.message = value.text;
          else p_.errors.push_back(at(value.line) + "'message' must be a string");
        } else if (key == "language" || key == "entrypoint") {
          (key == "language" ? e.language : e.entrypoint) = value.text;
        } else if (descriptive_key(key)) {
          // Who wrote it, whether it is a model solution: nothing to check.
        } else if (key == "score") {
          e.score = score_of(value, at(value.line));
        } else if (key == "sample" || key == "secret" || key.find('/') != std::string::npos) {
          // A slash marks a key as naming tests, as in secret/group1; without one, only `sample`
          // and `secret` do.
          narrowing(key, value, where, &e);
        } else {
          p_.warnings.push_back(at(value.line) + "unknown key '" + escape_controls(key) + "': left aside");
        }
      }
      entries_.push_back(std::move(e));
    }
  }

  // One unknown word refuses the whole list, so a misspelt verdict cannot quietly leave a narrower
  // set. [AC, WA] gives kAccepted | kWrong.
  std::optional<unsigned> verdict_set(const YamlNode& value, const std::string& where) {
    if (!value.is_seq()) {
      p_.errors.push_back(where + " must be a list of verdicts ([AC, WA, TLE, RTE])");
      return std::nullopt;
    }
    unsigned bits = 0;
    for (const auto& v : value.seq) {
      // 0 serves as "unknown", since a real verdict has a bit set.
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
  // In the order the YAML map yields them, which decides whose language or entrypoint wins in
  // add().
  std::vector<Entry> entries_;
  std::size_t seen_ = 0;
};

}  // namespace

// The problem must not be null: the reader binds a reference to it at once and appends to its
// lists.
void read_package_submissions(Problem* problem) { SubmissionReader(problem).read(); }

}  // namespace crosscheck
