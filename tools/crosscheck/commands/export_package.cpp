#include "commands/export_package.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "commands/export_groups.h"
#include "commands/package_wrappers.h"
#include "problem/language.h"
#include "problem/program_line.h"
#include "problem/path_within.h"
#include "problem/test_group.h"
#include "problem/test_file.h"
#include "running/sha256.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace fs = std::filesystem;

std::string problem_uuid(const std::string& name) {
  std::string hex = sha256_hex("crosscheck problem " + name).substr(0, 32);
  hex[12] = '8';  // version 8: made by us, from a name
  const char* variant = "89ab";
  hex[16] = variant[std::stoi(hex.substr(16, 1), nullptr, 16) & 3];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

namespace {

// A double-quoted YAML scalar.
std::string yaml_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "\"";
}

std::string number_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(value);
}

// A program's source in the problem's folder, with its own arguments.
struct Source {
  std::string path;       // resolved, inside the problem's folder
  std::string extension;  // ".cpp", ".py", ...
  const Language* language = nullptr;  // its row; null: in no language of the package
  std::vector<std::string> args;
  std::string why;        // when there is none
};

Source source_of(const Problem& problem, const std::string& word) {
  Source s;
  std::string file;
  for (const auto& def : problem.defined)
    if (def.name == word) {
      file = def.file;
      s.args = def.args;
    }
  if (file.empty() && is_source_word(word)) file = word;
  if (file.empty()) {
    s.why = "only a binary: no source to put in the package";
    return s;
  }
  Result<std::string> checked = check_test_file(problem.dir, file);
  if (!checked) {
    s.why = "its source: " + checked.diagnostic().message;
    return s;
  }
  s.path = *checked;
  s.extension = fs::path(s.path).extension().string();
  s.language = language_of_file(s.path);
  return s;
}

// The languages whose sources export wraps to a package's conventions.
bool is_cpp(const Source& s) { return s.language && s.language->code == "cpp"; }
bool is_python(const Source& s) { return s.language && s.language->code == "python3"; }

// The name a program's source gets in a package folder: its word with '/'
// made '_', its source's ending added.
std::string packaged_file_name(const std::string& word, const Source& s) {
  std::string file = word;
  std::replace(file.begin(), file.end(), '/', '_');
  if (!file.ends_with(s.extension)) file += s.extension;
  return file;
}

// A word of a command line as a shell reads it back.
std::string shell_word(const std::string& word) {
  bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("-_./=+,:@%", c);
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file of the toolchain (a system header), which every judge has: never carried.
bool is_toolchain_file(const std::string& path) {
  if (path.starts_with("/usr/local/")) return false;  // installed by hand: not every judge has it
  for (const char* root : {"/usr/", "/lib/", "/lib64/", "/opt/", "/etc/"})
    if (path.starts_with(root)) return true;
  return false;
}

struct Writer {
  const Problem& problem;
  std::string dir;
  std::vector<LeftOut>* left_out;
  const std::map<std::string, Command>* commands = nullptr;
  std::map<std::string, std::string> carried;  // include/ path -> the file it holds

  // The files the build of program `name` read besides its source (its
  // headers): one in the problem's folder goes to include/LANGUAGE/ by its
  // path from the source's folder, since the package adds those to every
  // submission of the language; what cannot go there is a row of left_out.
  Status carry_included(const std::string& name, const Source& s, int line) {
    auto found = commands ? commands->find(name) : std::map<std::string, Command>::const_iterator{};
    if (!commands || found == commands->end()) return Done{};
    std::error_code ec;
    const fs::path base = fs::canonical(problem.dir, ec);
    const bool folder = fs::is_directory(s.path, ec);
    const fs::path from = folder ? fs::canonical(s.path, ec) : fs::canonical(s.path, ec).parent_path();
    for (const std::string& file : found->second.read_besides) {
      if (is_toolchain_file(file)) continue;
      const std::string what = "program " + name + ": " + file;
      fs::path real = fs::canonical(file, ec);
      if (ec || !is_at_or_below(base, real)) {
        leave(line, what, "a file it includes from outside the problem's folder: not carried");
        continue;
      }
      if (folder && is_at_or_below(from, real)) continue;  // it goes with its folder
      fs::path rel = real.lexically_relative(from);
      if (rel.empty() || *rel.begin() == "..") {
        leave(line, what, "a file it includes from above its own folder, where the package's include/ cannot put it");
        continue;
      }
      const std::string to = "include/" + std::string(s.language->code) + "/" + rel.string();
      auto [at, added] = carried.emplace(to, real.string());
      if (!added) {
        if (at->second != real.string()) leave(line, what, "another file is carried as " + to);
        continue;
      }
      Result<std::string> text = read_whole_file(real.string());
      if (!text) return Diagnostic{"", 0, "cannot read " + real.string()};
      if (Status written = write(to, *text); !written) return written;
    }
    return Done{};
  }

  Status write(const std::string& rel, const std::string& bytes) {
    fs::path path = fs::path(dir) / rel;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Diagnostic{"", 0, "cannot make " + path.parent_path().string() + ": " + ec.message()};
    return write_whole_file(path.string(), bytes);
  }

  void leave(int line, const std::string& text, const std::string& reason) {
    left_out->push_back({line, text, reason});
  }

  Status problem_yaml() {
    std::string y = "problem_format_version: 2025-09\nname: " + yaml_quoted(problem.name) +
                    "\nuuid: " + problem_uuid(problem.name) + "\n";
    std::vector<std::string> types;
    if (problem.interactive) types.push_back("interactive");
    if (problem.validation_passes) types.push_back("multi-pass");
    if (has_scores(problem.groups)) types.push_back("scoring");
    if (types.size() == 1) y += "type: " + types[0] + "\n";
    if (types.size() > 1) {
      y += "type: [" + types[0];
      for (std::size_t i = 1; i < types.size(); ++i) y += ", " + types[i];
      y += "]\n";
    }
    bool passes = problem.validation_passes && problem.validation_passes != 2;  // 2: the default
    if (problem.time_limit || problem.memory_limit || passes) {
      y += "limits:\n";
      if (problem.time_limit) y += "  time_limit: " + number_text(*problem.time_limit) + "\n";
      if (problem.memory_limit) y += "  memory: " + number_text(*problem.memory_limit) + "\n";
      if (passes) y += "  validation_passes: " + std::to_string(problem.validation_passes) + "\n";
    }
    return write("problem.yaml", y);
  }

  // The wrapped source of a validator or checker, or nullopt after a row of
  // left_out; a diagnostic when the source cannot be read.
  using Wrapped = std::optional<std::string>;
  Result<Wrapped> wrapped(const std::string& word, int line, const std::string& what,
                          std::vector<std::string> extra, WrappedRole role) {
    Source s = source_of(problem, word);
    if (!s.why.empty()) {
      leave(line, what + " " + word, s.why);
      return Wrapped();
    }
    Result<std::string> read = read_whole_file(s.path);
    if (!read) return Diagnostic{"", 0, "cannot read " + s.path};
    const std::string& text = *read;
    s.args.insert(s.args.end(), extra.begin(), extra.end());
    if (is_cpp(s)) return Wrapped(wrap_cpp(text, s.args, role));
    if (is_python(s)) return Wrapped(wrap_python(text, s.args, role));
    leave(line, what + " " + word, "its source " + fs::path(s.path).filename().string() +
                                       " cannot be wrapped (C++ and Python can)");
    return Wrapped();
  }

  Status input_validator() {
    if (problem.validator.empty()) return Done{};
    Source s = source_of(problem, problem.validator);
    auto text = wrapped(problem.validator, problem.validator_line, "validator", {}, WrappedRole::Validator);
    if (!text) return text.diagnostic();
    if (!*text) return Done{};
    return write("input_validators/validator" + std::string(is_python(s) ? ".py" : ".cpp"), **text);
  }

  Status output_validator() {
    if (problem.default_output_validator) {
      // `checker default ARGS`: the package's own default output validator.
      if (problem.default_validator_args.empty()) return Done{};
      return write("data/test_group.yaml", "output_validator_args: " + quoted_args_list(problem.default_validator_args) + "\n");
    }
    if (problem.checker.empty()) {
      // Our comparison with main: tokens at white space, letters as they are.
      return write("data/test_group.yaml", "output_validator_args: [case_sensitive]\n");
    }
    const std::string& word = problem.checker[0];
    std::vector<std::string> args(problem.checker.begin() + 1, problem.checker.end());
    Source s = source_of(problem, word);
    std::string ext = is_python(s) ? ".py" : ".cpp";
    if (problem.checker_convention == ExitConvention::Package) {
      if (!s.why.empty() || !(is_cpp(s) || is_python(s)) || !s.args.empty()) {
        leave(problem.checker_line, "checker " + word,
              s.why.empty() ? "its source cannot go into the package as it is" : s.why);
        return Done{};
      }
      Result<std::string> read = read_whole_file(s.path);
      if (!read) return Diagnostic{"", 0, "cannot read " + s.path};
      const std::string& text = *read;
      std::string list;
      for (const auto& a : args) list += (list.empty() ? "" : ", ") + yaml_quoted(a);
      if (!args.empty())
        if (Status written = write("data/test_group.yaml", "output_validator_args: [" + list + "]\n"); !written)
          return written;
      // An interactor keeps its role in its name: the package's type says what it does.
      return write(std::string(problem.interactive ? "output_validator/interactor" : "output_validator/checker") + ext,
                   text);
    }
    auto text = wrapped(word, problem.checker_line, "checker", args, WrappedRole::Checker);
    if (!text) return text.diagnostic();
    if (!*text) return Done{};
    return write("output_validator/checker" + ext, **text);
  }

  // The generators of the `gen` tests, under generators/ as they are (the
  // README says which test each made); one that cannot go is in left_out.
  Status generators() {
    std::set<std::string> done;
    for (const TestCase& t : problem.tests) {
      if (t.kind != SourceKind::Generator || t.argv.empty() || !done.insert(t.argv[0]).second) continue;
      const std::string& word = t.argv[0];
      Source s = source_of(problem, word);
      if (s.why.empty() && !fs::is_regular_file(s.path)) s.why = "its source is not one file, which export does not carry";
      if (!s.why.empty()) {
        leave(t.line, "gen " + word, s.why);
        continue;
      }
      Result<std::string> read = read_whole_file(s.path);
      if (!read) return Diagnostic{"", 0, "cannot read " + s.path};
      const std::string& text = *read;
      if (Status written = write("generators/" + packaged_file_name(word, s), text); !written) return written;
    }
    return Done{};
  }

  // The expectation of a program: main's, its `expect` line's, or none.
  std::optional<Expectation> expectation(const std::string& program) const {
    for (const auto& e : problem.expectations)
      if (e.program == program && about_all_tests(e)) return e;
    if (program == problem.main_program) return implied_accepted(program);
    return std::nullopt;
  }

  struct Placement {
    std::string folder;
    std::optional<VerdictRule> rule;  // for submissions.yaml
    std::string looser;               // why the package's rule is looser than ours
  };

  static Placement place(const std::optional<Expectation>& e) {
    if (!e) return {"other", VerdictRule{kAccepted | kFails, 0, ""}, ""};
    unsigned v = as_format_verdicts(e->verdicts);  // `ml` is RTE there
    if (v == kAccepted) return {"accepted", std::nullopt, ""};
    VerdictRule any{kAccepted | kFails, v & kFails, ""};
    if (v == kWrong) return {"wrong_answer", any, ""};
    if (v == kOverTime) return {"time_limit_exceeded", any, ""};
    if (v == kCrash) return {"run_time_error", any, ""};
    if (!(v & kAccepted)) return {"rejected", any, ""};
    return {"other", VerdictRule{kAccepted | kFails, 0, ""},
            "expected " + verdicts_text(e->verdicts) + ", which a package's rule cannot say: anything is permitted there"};
  }

  static std::string words_of(unsigned bits) { return format_words(bits); }

  // The folder of a folder program (its every source compiled together, or
  // its entry point run beside its modules); "" for a program of one file.
  std::string program_folder(const std::string& name) const {
    if (!commands) return "";
    auto found = commands->find(name);
    if (found == commands->end() || !found->second.language) return "";
    std::error_code ec;
    const std::string& shown = found->second.shown;
    if (shown.empty() || !fs::is_directory(fs::symlink_status(shown, ec))) return "";
    return is_at_or_below(fs::canonical(problem.dir, ec), fs::path(shown)) ? shown : "";
  }

  // A folder program's files (not those starting with '.', no symbolic
  // links), as a folder of submissions/: the package builds it as one.
  Status write_folder(const std::string& folder, const std::string& rel, int line, const std::string& name) {
    constexpr std::size_t kMaxFolderFiles = 1000;
    std::size_t files = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string file_name = it->path().filename().string();
      if (file_name.starts_with(".")) {
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      if (it->is_symlink(ec)) {
        leave(line, "program " + name + ": " + it->path().string(), "a symbolic link in its folder: not carried");
        continue;
      }
      if (!it->is_regular_file(ec)) continue;
      if (++files > kMaxFolderFiles)
        return Diagnostic{"", 0, folder + ": more than " + std::to_string(kMaxFolderFiles) + " files"};
      Result<std::string> text = read_whole_file(it->path().string());
      if (!text) return Diagnostic{"", 0, "cannot read " + it->path().string()};
      const std::string inner = it->path().lexically_relative(folder).string();
      if (Status written = write("submissions/" + rel + "/" + inner, *text); !written) return written;
    }
    if (ec) return Diagnostic{"", 0, "cannot read the folder " + folder + ": " + ec.message()};
    return Done{};
  }

  Status submissions() {
    std::map<std::string, std::string> rules;  // path below submissions/ -> its entry
    for (std::size_t i = 0; i < problem.programs.size(); ++i) {
      const std::string& name = problem.programs[i];
      int line = i < problem.program_lines.size() ? problem.program_lines[i] : 0;
      const std::string folder = program_folder(name);
      Source s = folder.empty() ? source_of(problem, name) : Source{folder, "", commands->at(name).language, {}, ""};
      if (!folder.empty())
        for (const auto& def : problem.defined)
          if (def.name == name) s.args = def.args;
      if (s.why.empty() && !s.args.empty()) s.why = "it runs with arguments, which a submission cannot have";
      if (s.why.empty() && !s.language)
        s.why = "its source is in no language of the package";
      if (!s.why.empty()) {
        leave(line, "program " + name, s.why);
        continue;
      }
      Placement where = place(expectation(name));
      std::string file = name;
      std::replace(file.begin(), file.end(), '/', '_');
      if (!file.ends_with(s.extension)) file += s.extension;
      std::string rel = where.folder + "/" + file;
      if (!folder.empty()) {
        if (Status written = write_folder(folder, rel, line, name); !written) return written;
      } else {
        Result<std::string> read = read_whole_file(s.path);
        if (!read) return Diagnostic{"", 0, "cannot read " + s.path};
        const std::string& text = *read;
        if (Status written = write("submissions/" + rel, text); !written) return written;
      }
      if (Status included = carry_included(name, s, line); !included) return included;
      auto [groups, looser] = group_expectations_yaml(problem, name);
      if (where.rule || !groups.empty()) {
        std::string entry = yaml_quoted(rel) + ":\n";
        if (where.rule) entry += "  permitted: " + words_of(where.rule->permitted) + "\n";
        if (where.rule && where.rule->required) entry += "  required: " + words_of(where.rule->required) + "\n";
        rules[rel] = entry + groups;
      }
      if (!where.looser.empty()) leave(line, "expect " + name, where.looser);
      if (!looser.empty()) leave(line, "expect " + name, looser);
    }
    if (rules.empty()) return Done{};
    std::string yaml = "# The verdicts each submission may and must earn, as the manifest expects.\n";
    for (const auto& [rel, entry] : rules) yaml += entry;
    return write("submissions/submissions.yaml", yaml);
  }
};

// A problem that is itself a package passes on what is its own: problem.yaml
// as it is (name, uuid, limits), the programs' folders, the output
// validator's arguments and the test groups' files, file by file. A symbolic
// link is followed only where it stays in the package; files starting with
// '.' stay behind.
struct PackageCopy {
  const Problem& problem;
  std::string dir;
  std::vector<LeftOut>* left_out;
  fs::path base;
  std::size_t files = 0;

  static constexpr std::size_t kMaxFiles = 20000;
  static constexpr int kMaxDepth = 16;

  Status copy_file(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::path real = fs::canonical(base / from, ec);
    if (ec || !is_at_or_below(base, real) || !fs::is_regular_file(real, ec)) {
      left_out->push_back({0, from, "a link that leads out of the package, or no regular file"});
      return Done{};
    }
    if (++files > kMaxFiles)
      return Diagnostic{"", 0, problem.dir + ": more than " + std::to_string(kMaxFiles) + " files to copy"};
    Result<std::string> read = read_whole_file(real.string());
    if (!read) return Diagnostic{"", 0, "cannot read " + real.string()};
    const std::string& bytes = *read;
    fs::path target = fs::path(dir) / to;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Diagnostic{"", 0, "cannot make " + target.parent_path().string() + ": " + ec.message()};
    if (Status written = write_whole_file(target.string(), bytes); !written) return written;
    // An executable stays one (a validator without a file ending runs as it is).
    if (access(real.c_str(), X_OK) == 0) fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec |
                                                                     fs::perms::others_exec,
                                                          fs::perm_options::add, ec);
    if (ec) return Diagnostic{"", 0, "cannot make " + target.string() + " executable"};
    return Done{};
  }

  // The entry `from` (a file or a folder) of the package as `to`.
  Status copy(const std::string& from, const std::string& to, int depth = 0) {
    std::error_code ec;
    fs::path path = base / from;
    if (!fs::is_directory(fs::symlink_status(path, ec))) return copy_file(from, to);
    if (depth > kMaxDepth) return Diagnostic{"", 0, (base / from).string() + ": folders nested too deep"};
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path, ec)) {
      std::string name = e.path().filename().string();
      if (name[0] != '.') names.push_back(name);
      if (names.size() > kMaxFiles) break;
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
      if (Status copied = copy(from + "/" + name, to + "/" + name, depth + 1); !copied) return copied;
    return Done{};
  }

  bool exists(const std::string& rel) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(base / rel, ec));
  }

  // The entry of a program below `folder`: the first part of its file's path after it.
  static std::string entry_of(const std::string& file, const std::string& folder) {
    std::string rest = file.substr(folder.size() + 1);
    return folder + "/" + rest.substr(0, rest.find('/'));
  }

  // Every test_group.yaml and testdata.yaml below `folder` (the tests keep
  // their folders, so each group's settings, scores included, stay with it).
  Status copy_group_files(const std::string& folder, int depth = 0) {
    if (depth > kMaxDepth) return Done{};
    for (const char* name : {"test_group.yaml", "testdata.yaml"}) {
      std::string rel = folder + "/" + name;
      if (!exists(rel)) continue;
      if (Status copied = copy(rel, rel); !copied) return copied;
    }
    std::error_code ec;
    std::vector<std::string> subfolders;
    for (const auto& e : fs::directory_iterator(base / folder, ec)) {
      std::string name = e.path().filename().string();
      if (name[0] != '.' && fs::is_directory(fs::symlink_status(e.path(), ec))) subfolders.push_back(name);
      if (subfolders.size() > kMaxFiles) break;
    }
    std::sort(subfolders.begin(), subfolders.end());
    for (const auto& name : subfolders)
      if (Status copied = copy_group_files(folder + "/" + name, depth + 1); !copied) return copied;
    return Done{};
  }

  Status output_validator() {
    if (exists("output_validator")) return copy("output_validator", "output_validator");
    for (const auto& def : problem.defined)
      if (def.name == "output_validator" && def.file.starts_with("output_validators/")) {
        std::string entry = entry_of(def.file, "output_validators");
        std::string name = fs::path(entry).filename().string();
        // A folder's files go in output_validator/ itself; a single file goes there too.
        return copy(entry, fs::is_directory(base / entry) ? "output_validator" : "output_validator/" + name);
      }
    return Done{};
  }

  // The files a build read besides its sources that lie in the package but
  // outside the folders copied whole go as they are; one outside the
  // package is a row of left_out.
  Status carry_included(const std::map<std::string, Command>& commands) {
    std::set<std::string> done;
    for (const auto& [word, command] : commands)
      for (const std::string& file : command.read_besides) {
        if (is_toolchain_file(file) || !done.insert(file).second) continue;
        std::error_code ec;
        fs::path real = fs::canonical(file, ec);
        if (ec || !is_at_or_below(base, real)) {
          left_out->push_back({0, "program " + word + ": " + file,
                               "a file it includes from outside the package: not carried"});
          continue;
        }
        const std::string rel = real.lexically_relative(base).string();
        if (Status copied = copy(rel, rel); !copied) return copied;
      }
    return Done{};
  }

  Status write_all(const std::map<std::string, Command>& commands) {
    std::error_code ec;
    base = fs::canonical(problem.dir, ec);
    if (ec) return Diagnostic{"", 0, "cannot resolve " + problem.dir};
    if (Status copied = copy("problem.yaml", "problem.yaml"); !copied) return copied;
    if (Status carried = carry_included(commands); !carried) return carried;
    for (const char* folder : {"submissions", "input_validators", "input_format_validators", "include", "statement",
                               "problem_statement", "solution", "attachments"}) {
      if (!exists(folder)) continue;
      if (Status copied = copy(folder, folder); !copied) return copied;
    }
    if (Status copied = output_validator(); !copied) return copied;
    if (Status copied = copy_group_files("data"); !copied) return copied;
    for (const auto& c : problem.output_cases)
      for (const std::string* file : {&c.input, &c.answer, &c.output})
        if (Status copied = copy(*file, *file); !copied) return copied;
    return Done{};
  }
};

}  // namespace

Status write_package_files(const Problem& problem, const std::map<std::string, Command>& commands,
                           const std::string& dir, std::vector<LeftOut>* left_out) {
  if (problem.from_package) return PackageCopy{problem, dir, left_out, {}}.write_all(commands);
  Writer w{problem, dir, left_out, &commands, {}};
  for (const auto& [rel, text] : group_files(problem))
    if (Status written = w.write(rel, text); !written) return written;
  if (Status written = w.problem_yaml(); !written) return written;
  if (Status written = w.input_validator(); !written) return written;
  if (Status written = w.output_validator(); !written) return written;
  if (Status written = w.generators(); !written) return written;
  return w.submissions();
}

std::string generators_readme(const Problem& problem,
                              const std::vector<std::pair<std::string, const TestCase*>>& tests) {
  std::string lines;
  for (const auto& [path, test] : tests) {
    if (test->kind != SourceKind::Generator || test->argv.empty()) continue;
    const std::string& word = test->argv[0];
    Source s = source_of(problem, word);
    bool carried = s.why.empty() && fs::is_regular_file(s.path);
    std::string command = carried ? "generators/" + packaged_file_name(word, s) : word;
    for (const auto& a : s.args) command += " " + shell_word(a);
    for (std::size_t i = 1; i < test->argv.size(); ++i) command += " " + shell_word(test->argv[i]);
    lines += path + ": " + command + (carried ? "" : "  (not in the package: see left_out.tsv)") + "\n";
  }
  if (lines.empty()) return "";
  return "How each test was made: the standard output of the generator run with these arguments\n"
         "(a C++ generator built first), from the manifest's `gen` lines.\n\n" + lines;
}

}  // namespace crosscheck
