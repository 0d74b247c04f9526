/*
 * Works out each test's arguments, description, hint and files folder by laying settings files
 * over one another. For a test, ConfigReader walks from data/ down to the folder that holds it and
 * then to the test's own .yaml, and a nearer file overwrites what an outer one gave. Folder files
 * are parsed on first use and kept, so tests in one folder share its settings and its messages
 * appear once. Bad input is recorded in the Problem's errors and warnings, and reading goes on.
 * The Problem's tests, output cases and constants must be filled in beforehand.
 */
#include "problem/package_test_config.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "problem/package_groups.h"
#include "problem/package_yaml.h"
#include "problem/test_file.h"
#include "problem/text.h"

namespace crosscheck {
namespace fs = std::filesystem;

namespace {

// Keys that change nothing crosscheck runs, and why.
struct Unapplied {
  const char* key;
  const char* why;
};
// is_test_config_key() consults this table too, so a key added here also becomes a known key
// there. In a test's own file only the entries ending in "_args" get the warning; the others are
// errors.
constexpr Unapplied kUnapplied[] = {
    {"input_visualizer_args", "crosscheck runs no visualizer"},
    {"output_visualizer_args", "crosscheck runs no visualizer"},
    {"static_validator_args", "crosscheck runs no static validator"},
    {"static_validation_score", "crosscheck runs no static validator"},
    {"on_reject", "every test is run"},
    {"grading", "the score is made as the format's default grader makes it"},
    {"grader_flags", "the score is made as the format's default grader makes it"},
    {"accept_score", "an accepted test is worth its share of the group"},
    {"reject_score", "a rejected test is worth nothing"},
    {"range", "a group's score is bounded by its max_score"},
};

const char* unapplied_why(const std::string& key) {
  for (const auto& u : kUnapplied)
    if (key == u.key) return u.why;
  return nullptr;
}

// Either `all` or `by_name` is filled, never both: `all` from a list or string, `by_name` from a
// mapping.
struct InputArgs {
  std::vector<std::string> all;
  std::vector<std::pair<std::string, std::vector<std::string>>> by_name;
  // Kept apart from by_name because an empty mapping is still a mapping, though it leaves by_name
  // empty.
  bool named = false;
};

// What one folder's file gives; absent keys stay nullopt.
struct FolderSettings {
  // An empty list differs from nullopt: nullopt leaves the outer folder's value standing, while an
  // empty list replaces it with no arguments.
  std::optional<std::vector<std::string>> output_args, args;
  std::optional<InputArgs> input_args;
  std::optional<std::string> description, hint;
};

// Holds references to the Problem and the flags, so it must not outlive either.
class ConfigReader {
 public:
  ConfigReader(Problem* p, const std::vector<std::string>& flags) : p_(*p), flags_(flags) {}

  void read() {
    for (auto& t : p_.tests) t.config = config_of(t.path, t.invalid);
    for (auto& c : p_.output_cases) c.config = config_of(c.input, false);
  }

 private:
  std::string show(const std::string& rel) const { return escape_controls((fs::path(p_.dir) / rel).string()); }
  std::string at(const std::string& where, const YamlNode& v) const { return where + ":" + std::to_string(v.line) + ": "; }

  // A list of strings, or one string of words (older packages write them so).
  std::optional<std::vector<std::string>> words_of(const YamlNode& v, const std::string& where, const std::string& key) {
    std::vector<std::string> out;
    // A key without a value counts as given, so it clears the arguments of an outer folder instead
    // of inheriting them.
    if (v.kind == YamlNode::Kind::Null) return out;
    if (v.is_scalar()) {
      // A string is split, so `--eps 0.1` becomes two arguments; an item of a list stays one
      // argument whatever blanks it holds.
      for (auto w : words(v.text)) out.emplace_back(w);
      return out;
    }
    if (v.is_seq() && std::all_of(v.seq.begin(), v.seq.end(), [](const YamlNode& n) { return n.is_scalar(); })) {
      for (const auto& n : v.seq) out.push_back(n.text);
      return out;
    }
    p_.errors.push_back(at(where, v) + "'" + key + "' must be a list of strings");
    // The caller stores this nullopt as if the key were absent, so after the error the outer
    // folder's value remains in force.
    return std::nullopt;
  }

  // A list for every validator, or a mapping of a validator's name to its
  // list (legacy: {name: N, flags: F}).
  std::optional<InputArgs> input_args_of(const YamlNode& v, const std::string& where, const std::string& key) {
    InputArgs out;
    if (v.is_map()) {
      out.named = true;
      const YamlNode* name = v.find("name");
      const YamlNode* flags = v.find("flags");
      // The {name, flags} form is recognised only under the legacy key. Under
      // input_validator_args, "name" and "flags" are taken as names of validators like any other
      // key.
      if (key == "input_validator_flags" && name && name->is_scalar()) {
        auto list = flags ? words_of(*flags, where, key) : std::vector<std::string>{};
        if (!list) return std::nullopt;
        out.by_name.emplace_back(name->text, *list);
        return out;
      }
      for (const auto& [validator, list] : v.map) {
        auto words_given = words_of(list, where, key);
        // One bad list drops the whole mapping, so a partly read one is never applied.
        if (!words_given) return std::nullopt;
        out.by_name.emplace_back(validator, *words_given);
      }
      return out;
    }
    auto list = words_of(v, where, key);
    if (!list) return std::nullopt;
    out.all = *list;
    return out;
  }

  std::optional<std::vector<std::string>> output_args_of(const YamlNode& v, const std::string& where, const std::string& key) {
    // Legacy {name, flags}: only the flags can be applied; the name picks a validator of several.
    if (v.is_map() && key == "output_validator_flags") {
      if (v.find("name"))
        p_.warnings.push_back(at(where, v) + "the 'name' of output_validator_flags is left aside: the package's one output validator runs");
      const YamlNode* flags = v.find("flags");
      // Without `flags` the result is an empty list, not nullopt, so the mapping still overrides
      // the folders above.
      return flags ? words_of(*flags, where, key) : std::vector<std::string>{};
    }
    return words_of(v, where, key);
  }

  // A folder's test_group.yaml or testdata.yaml, read once.
  const FolderSettings& folder(const std::string& rel) {
    // The entry is inserted before the file is read, so a folder whose file is missing or broken
    // keeps empty settings and is not tried again. References to map elements survive later
    // insertions, which makes returning one sound.
    auto [it, fresh] = folders_.emplace(rel, FolderSettings{});
    if (!fresh) return it->second;
    FolderSettings& s = it->second;
    // The first name that is a regular file ends the search: with a test_group.yaml present,
    // testdata.yaml is not opened, even if the former fails to parse.
    for (const char* name : {"test_group.yaml", "testdata.yaml"}) {
      std::string file_rel = rel + "/" + name;
      std::error_code ec;
      if (!fs::is_regular_file(fs::path(p_.dir) / file_rel, ec)) continue;
      Result<std::string> read = read_yaml_file((fs::path(p_.dir) / file_rel).string());
      // Unreadable and unparsable files are reported by the groups' reader
      // for groups and data/secret; here for the other folders.
      bool reported_elsewhere = rel == "data" || rel.starts_with("data/secret");
      if (!read) {
        if (!reported_elsewhere) p_.errors.push_back(show(file_rel) + ": unreadable, or larger than " + std::to_string(kMaxYamlBytes) + " bytes");
        return s;
      }
      // Constants are replaced in the raw text, so their values are parsed as YAML along with the
      // rest.
      std::string replaced = with_constants(*read, p_.constants, show(file_rel), &p_.warnings);
      auto doc = parse_yaml(replaced);
      if (!doc) {
        if (!reported_elsewhere)
          p_.errors.push_back(diagnostic_text({show(file_rel), doc.diagnostic().line, doc.diagnostic().message}));
        return s;
      }
      // An empty file parses to Null and leaves here with nothing set.
      if (!doc->is_map()) return s;
      const std::string where = show(file_rel);
      // The other keys of the folder whose file gives the default
      // validator's arguments, and of the groups, are said by their readers.
      const bool others_read = rel == defaults_folder() || is_group_folder(rel);
      // The order of the tests matters: keys that are applied come first, then the table of
      // unapplied keys, then group keys in places that are not scored, and last the unknown ones.
      // If a file has both the current and the legacy spelling of a key, the later one decides.
      for (const auto& [key, value] : doc->map) {
        if (key == "output_validator_args" || key == "output_validator_flags") s.output_args = output_args_of(value, where, key);
        else if (key == "input_validator_args" || key == "input_validator_flags") s.input_args = input_args_of(value, where, key);
        else if (key == "args") s.args = words_of(value, where, key);
        else if (key == "full_feedback") check_bool(value, where, key);  // what solvers are shown: nothing to run
        else if (const char* why = unapplied_why(key)) p_.warnings.push_back(at(where, value) + "'" + key + "' is not applied: " + why);
        else if (is_group_key(key) && rel != "data/secret" && !is_group_folder(rel))
          p_.warnings.push_back(at(where, value) + "'" + key + "' is not applied: " +
                                (rel == "data/sample" ? "the format permits it not in data/sample"
                                                      : "only data/secret and its test groups are scored"));
        else if (!others_read && !is_group_key(key))
          p_.warnings.push_back(at(where, value) + "unknown key '" + escape_controls(key) + "': left aside");
      }
      return s;
    }
    return s;
  }

  // The folder whose test_group.yaml (testdata.yaml) gives the default
  // output validator's arguments: data/, else data/secret/.
  std::string defaults_folder() const {
    std::error_code ec;
    for (const char* name : {"test_group.yaml", "testdata.yaml"})
      if (fs::is_regular_file(fs::path(p_.dir) / "data" / name, ec)) return "data";
    return "data/secret";
  }

  void check_bool(const YamlNode& value, const std::string& where, const std::string& key) {
    if (!value.is_scalar() || (value.text != "true" && value.text != "false"))
      p_.errors.push_back(at(where, value) + "'" + key + "' must be true or false");
  }

  // True only for folders directly below data/secret: "data/secret/g1" is one, while "data/secret"
  // and "data/secret/g1/sub" are not.
  bool is_group_folder(const std::string& rel) const {
    const std::string prefix = "data/secret/";
    return rel.starts_with(prefix) && rel.find('/', prefix.size()) == std::string::npos;
  }

  // The test's own NAME.yaml: the keys of the format, anything else an error.
  FolderSettings own_file(const std::string& in) {
    FolderSettings s;
    const std::string rel = in.substr(0, in.size() - 3) + ".yaml";
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as present and reaches
    // check_test_file() instead of passing as "no file".
    if (!fs::exists(fs::symlink_status(fs::path(p_.dir) / rel, ec))) return s;
    if (Result<std::string> checked = check_test_file(p_.dir, rel); !checked) {
      p_.errors.push_back(show(rel) + ": " + escape_controls(checked.diagnostic().message));
      return s;
    }
    Result<std::string> read = read_yaml_file((fs::path(p_.dir) / rel).string());
    if (!read) {
      p_.errors.push_back(show(rel) + ": unreadable, or larger than " + std::to_string(kMaxYamlBytes) + " bytes");
      return s;
    }
    auto doc = parse_yaml(*read);
    if (!doc) {
      p_.errors.push_back(diagnostic_text({show(rel), doc.diagnostic().line, doc.diagnostic().message}));
      return s;
    }
    // An empty file, or one of comments alone, is accepted and sets nothing.
    if (doc->kind == YamlNode::Kind::Null) return s;
    const std::string where = show(rel);
    if (!doc->is_map()) {
      p_.errors.push_back(where + ": must be a mapping (args, input_validator_args, output_validator_args, ...)");
      return s;
    }
    for (const auto& [key, value] : doc->map) {
      // The legacy *_flags spellings are not accepted in a test's own file; they fall through to
      // the unknown-key error below.
      if (key == "output_validator_args") s.output_args = output_args_of(value, where, key);
      else if (key == "input_validator_args") s.input_args = input_args_of(value, where, key);
      else if (key == "args") s.args = words_of(value, where, key);
      else if (key == "description" || key == "hint") {
        if (!value.is_scalar()) p_.errors.push_back(at(where, value) + "'" + key + "' must be a string");
        else (key == "hint" ? s.hint : s.description) = value.text;
      } else if (key == "full_feedback") {
        check_bool(value, where, key);
      } else if (const char* why = unapplied_why(key); why && key.ends_with("_args")) {
        p_.warnings.push_back(at(where, value) + "'" + key + "' is not applied: " + why);
      } else {
        p_.errors.push_back(at(where, value) + "unknown key '" + escape_controls(key) +
                            "' of a test's configuration (args, input_validator_args, output_validator_args, "
                            "input_visualizer_args, output_visualizer_args, full_feedback, hint, description)");
      }
    }
    return s;
  }

  // Lists are replaced whole, not joined with those of outer folders. The three input fields are
  // set together, so a nearer plain list also wipes the names that an outer mapping gave.
  static void apply(const FolderSettings& s, PackageTestConfig* c, bool* output_given) {
    if (s.output_args) {
      c->output_validator_args = *s.output_args;
      *output_given = true;
    }
    if (s.args) c->args = *s.args;
    if (s.input_args) {
      c->input_validator_args = s.input_args->all;
      c->input_validator_args_by_name = s.input_args->by_name;
      c->input_args_by_name = s.input_args->named;
    }
    if (s.description) c->description = *s.description;
    if (s.hint) c->hint = *s.hint;
  }

  // `in` must start with "data/" and end in a three-character extension, since both are cut by
  // length. For "data/secret/g1/01.in" the files are applied in the order data, data/secret,
  // data/secret/g1 and then data/secret/g1/01.yaml; being last, the test's own file wins.
  PackageTestConfig config_of(const std::string& in, bool invalid) {
    PackageTestConfig c;
    bool output_given = false;
    // Every folder from data/ down to the test's own.
    std::string rel = "data";
    apply(folder(rel), &c, &output_given);
    // Drops "data/", which was applied above, so the loop's first slash ends the next folder's
    // name.
    const std::string below = in.substr(5);
    for (std::size_t slash = below.find('/'); slash != std::string::npos; slash = below.find('/', slash + 1))
      apply(folder("data/" + below.substr(0, slash)), &c, &output_given);
    apply(own_file(in), &c, &output_given);
    // The flags go in front once all files are applied, so no folder can replace them: flags {a}
    // with a nearest list {b} give {a, b}. With neither flags nor a given list, the field is left
    // untouched.
    if (output_given || !flags_.empty()) {
      std::vector<std::string> all = flags_;
      if (c.output_validator_args) all.insert(all.end(), c.output_validator_args->begin(), c.output_validator_args->end());
      c.output_validator_args = all;
    }
    // A symbolic link to a folder does not count, because symlink_status reports the link itself.
    // Invalid tests get no files folder.
    const std::string files = in.substr(0, in.size() - 3) + ".files";
    std::error_code ec;
    if (!invalid && fs::is_directory(fs::symlink_status(fs::path(p_.dir) / files, ec))) c.files = files;
    return c;
  }

  Problem& p_;
  const std::vector<std::string>& flags_;
  // Keyed by the folder's path relative to the package, such as "data/secret".
  std::map<std::string, FolderSettings> folders_;
};

}  // namespace

// `description` and `hint` are missing here because only a test's own file may give them.
bool is_test_config_key(const std::string& key) {
  return key == "output_validator_args" || key == "output_validator_flags" || key == "input_validator_args" ||
         key == "input_validator_flags" || key == "args" || key == "full_feedback" || unapplied_why(key) != nullptr;
}

// The cache of folders lasts for this one call, so another call reads the files afresh and adds
// its messages again.
void read_package_test_configs(Problem* problem, const std::vector<std::string>& validator_flags) {
  ConfigReader(problem, validator_flags).read();
}

}  // namespace crosscheck
