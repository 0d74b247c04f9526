/*
 * Builds a problem package's data/ from generators/generators.yaml and tells whether existing data
 * still matches its sources. A Generation reads the plan, checks data/, resolves the programs,
 * makes the tests' files in memory on a job pool, and after the pool has finished writes them from
 * one thread. What ties two runs together is the stamp data/.generated: a digest of the sources
 * plus a SHA-256 per written file. The next generation uses it to remove outdated files, and
 * stale_generated_data compares it with the disk to decide whether generate_stale_data must run a
 * Generation first. Steps that can fail return a message, where an empty string means success.
 */
#include "commands/generate.h"

#include <regex.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "matrix/execute.h"
#include "problem/generators_yaml.h"
#include "problem/package_programs.h"
#include "problem/package_reader.h"
#include "problem/package_yaml.h"
#include "problem/path_within.h"
#include "problem/problem_folder.h"
#include "problem/test_file.h"
#include "problem/text.h"
#include "running/interrupt.h"
#include "running/job_pool.h"
#include "running/sha256.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace fs = std::filesystem;
namespace {

constexpr const char* kStampName = ".generated";
// read_stamp refuses a stamp with another first line, so changing this text after a change of
// format makes older data count as not generated, and it is made again.
constexpr const char* kStampHeader = "crosscheck generate 1";
constexpr std::size_t kMaxGeneratorFiles = 5000;
// 64 * 2^20 = 67108864 bytes. Several messages below say "64 MiB" in words, so they have to change
// with this value.
constexpr std::size_t kMaxGeneratedFile = std::size_t{64} << 20;

// The files below generators/ in path order, bounded.
std::vector<std::string> generator_files(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  // A missing generators/ sets ec, the loop is not entered, and the list comes back empty.
  fs::path root = fs::path(dir) / "generators";
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it.depth() > 16 || files.size() >= kMaxGeneratorFiles) break;
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) files.push_back(fs::relative(it->path(), dir, type_ec).string());
  }
  // Directory iteration has no fixed order; sorting makes the list the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// A digest of everything the data is made from: generators/ and the
// solutions generators.yaml names.
std::string generation_digest(const std::string& dir, const GeneratorPlan& plan) {
  // A set, so a solution that also lies below generators/ is counted once, and the order of the
  // tests in the plan has no effect on the digest.
  std::set<std::string> files;
  for (const auto& f : generator_files(dir)) files.insert(f);
  for (const auto& t : plan.tests)
    if (!t.solution.empty()) {
      PackageProgram program = package_program(dir, t.solution[0]);
      // When no program file is found, the word itself goes in, so the digest still depends on
      // what the plan names.
      files.insert(program.file.empty() ? t.solution[0] : program.file);
    }
  std::string all;
  for (const auto& f : files) {
    Result<std::string> read = read_whole_file((fs::path(dir) / f).string());
    // An unreadable file gets a fixed text instead of an error: the digest can still be computed,
    // and it changes once the file becomes readable.
    const std::string bytes = read ? *read : "(unreadable)";
    // Path, size and hash stand on lines of their own, so a renamed file changes the digest as
    // much as an edited one. Any change to this layout makes existing stamps stale, since
    // stale_generated_data recomputes the digest with this same function.
    all += f + "\n" + std::to_string(bytes.size()) + "\n" + sha256_hex(bytes) + "\n";
  }
  return sha256_hex(all);
}

struct Stamp {
  std::string digest;
  std::map<std::string, std::string> files;  // below the package: data/..., its SHA-256
};

// data/.generated: the header, the digest, then "SHA256 PATH" lines.
std::optional<Stamp> read_stamp(const std::string& dir) {
  auto read = read_regular_file((fs::path(dir) / "data" / kStampName).string(), std::size_t{16} << 20);
  // A stamp that cannot be read and one that is absent come to the same: no stamp, so the data is
  // not taken for ours.
  if (!read || !*read) return std::nullopt;
  std::vector<std::string> all = lines(**read);
  if (all.size() < 2 || all[0] != kStampHeader) return std::nullopt;
  Stamp s;
  s.digest = all[1];
  for (std::size_t i = 2; i < all.size(); ++i) {
    // 64 hex digits, a space and at least one character of path make 66. One malformed line
    // discards the whole stamp, because a partial list would leave files unchecked.
    if (all[i].size() < 66 || all[i][64] != ' ') return std::nullopt;
    s.files[all[i].substr(65)] = all[i].substr(0, 64);
  }
  return s;
}

// The inverse of read_stamp. The map keeps paths sorted, so equal stamps give equal text; a path
// holding a line feed could not be read back.
std::string stamp_text(const Stamp& s) {
  std::string out = std::string(kStampHeader) + "\n" + s.digest + "\n";
  for (const auto& [path, digest] : s.files) out += digest + " " + path + "\n";
  return out;
}

// One test's files: ending, bytes. The files of its NAME.files folder (the
// submission's to read) are "files/PATH".
using TestFiles = std::map<std::string, std::string>;

constexpr const char* kFilesFolder = "files";
constexpr std::size_t kMaxFolderFiles = 1000;

// A name below a .files folder we write and list in data/.generated: no
// control character (a line feed would break the list), no hidden step.
bool plain_folder_path(const std::string& rel) {
  // Checks each step of the path, not just the last: "a/.cache/x" is refused for its middle step,
  // and ".." is refused by the same test.
  for (const auto& step : fs::path(rel))
    if (step.string().empty() || step.string()[0] == '.') return false;
  return std::none_of(rel.begin(), rel.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// The regular files below `folder` (links left out, as a run leaves them)
// into *files as "files/PATH"; the whole bounded by kMaxGeneratedFile
// bytes and kMaxFolderFiles files. "" or why not.
std::string read_files_folder(const fs::path& folder, const std::string& shown, TestFiles* files) {
  std::error_code ec;
  std::size_t count = 0, bytes = 0;
  // An error while stepping also ends this loop, which is why ec is looked at again after it;
  // otherwise a folder read halfway would pass as complete.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it.depth() > 16) return shown + ": folders nested too deep";
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    const std::string rel = fs::relative(it->path(), folder, type_ec).string();
    // An odd name fails the whole folder instead of being skipped, so a test is not made with part
    // of its files missing.
    if (type_ec || !plain_folder_path(rel)) return shown + ": '" + escape_controls(rel) + "' is no plain file name";
    if (++count > kMaxFolderFiles) return shown + ": more than " + std::to_string(kMaxFolderFiles) + " files";
    // The limit is what remains of the budget: after 60 MiB of earlier files, the next may hold at
    // most 4 MiB. This also keeps the subtraction from going below zero.
    auto read = read_regular_file(it->path().string(), kMaxGeneratedFile - bytes);
    if (!read || !*read) return shown + ": more than 64 MiB, or unreadable";
    bytes += (*read)->size();
    (*files)[std::string(kFilesFolder) + "/" + rel] = std::move(**read);
  }
  if (ec) return shown + ": cannot be read";
  return "";
}

// A pattern of `match` (written as for Python's re) as a POSIX extended
// one: \d and \D become classes, \n and \t their characters, \s and \w
// in a class POSIX classes; nothing for a back reference (it could take
// exponential time) or another escape within brackets. The POSIX matcher
// runs in time and memory bounded by the input, where std::regex recurses
// once per character and overflows the stack on a large input.
std::optional<std::string> posix_pattern(const std::string& pattern) {
  // For example, ^\d+ [\d\s]+$ becomes ^[0-9]+ [0-9[:space:]]+$: outside brackets \d needs
  // brackets of its own, inside them it adds just the range.
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // A '[' met while already inside a class fails this test and is copied below as an ordinary
    // character.
    if (c == '[' && !in_class) {
      in_class = true;
      out += c;
      // A ']' first in a class is itself.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      // Taken here so that the check for a closing ']' does not see it: in [^]a] the class ends at
      // the second ']', not the first.
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (c == ']' && in_class) in_class = false;
    // A backslash at the very end has nothing to escape. It is copied as it is, and regcomp then
    // refuses the pattern, which pattern_found reports as unreadable.
    if (c != '\\' || i + 1 == pattern.size()) {
      out += c;
      continue;
    }
    char e = pattern[++i];
    if (e >= '1' && e <= '9') return std::nullopt;
    if (e == 'n') out += '\n';
    else if (e == 't') out += '\t';
    else if (e == 'd') out += in_class ? "0-9" : "[0-9]";
    else if (in_class && e == 's') out += "[:space:]";
    else if (in_class && e == 'w') out += "[:alnum:]_";
    else if (in_class && e == '\\') out += e;  // a backslash in a class is itself
    else if (in_class) return std::nullopt;  // another escape in a class has no POSIX form
    else if (e == 'D') out += "[^0-9]";
    else out += std::string(1, '\\') + e;  // \s \w \b \. ... as glibc reads them
  }
  return out;
}

// Whether the pattern occurs in the text (as re.search does: its '$' also
// before a last line feed); nothing when it cannot be read.
std::optional<bool> pattern_found(const std::string& pattern, const std::string& text) {
  std::optional<std::string> posix = posix_pattern(pattern);
  if (!posix) return std::nullopt;
  regex_t compiled;
  if (regcomp(&compiled, posix->c_str(), REG_EXTENDED | REG_NOSUB) != 0) return std::nullopt;
  auto search = [&](std::size_t length) {
    // REG_STARTEND makes regexec take the text's bounds from range instead of stopping at the
    // first zero byte, and lets the search end early without copying the text.
    regmatch_t range[1];
    range[0].rm_so = 0;
    range[0].rm_eo = static_cast<regoff_t>(length);
    return regexec(&compiled, text.c_str(), 1, range, REG_STARTEND) == 0;
  };
  // Without REG_NEWLINE, '$' matches at the end of the searched range alone. For ^5$ on "5\n" the
  // first search fails, and the second, over one byte, finds it.
  bool found = search(text.size()) || (!text.empty() && text.back() == '\n' && search(text.size() - 1));
  regfree(&compiled);
  return found;
}

// Whether problem.yaml's type is interactive or multi-pass (also in a list).
bool judged_in_conversation(const std::string& dir) {
  // A problem.yaml that is absent, unreadable or no map counts as not interactive, so its tests
  // still need an answer from somewhere.
  Result<std::string> text = read_yaml_file((fs::path(dir) / "problem.yaml").string());
  if (!text) return false;
  auto doc = parse_yaml(*text);
  if (!doc || !doc->is_map()) return false;
  const YamlNode* type = doc->find("type");
  if (!type) return false;
  std::vector<std::string> types;
  // A scalar may hold several types separated by blanks, as in "type: pass-fail interactive"; a
  // list is covered by the loop over seq.
  if (type->is_scalar())
    for (auto w : words(type->text)) types.emplace_back(w);
  for (const auto& t : type->seq) types.push_back(t.text);
  return std::any_of(types.begin(), types.end(), [](const std::string& t) { return t == "interactive" || t == "multi-pass"; });
}

// One object serves one run: the counters, warnings and made files are filled as run() goes and
// are not reset.
class Generation {
 public:
  Generation(const CommandContext& context, const std::string& dir, const std::string& name)
      : context_(context), dir_(dir), name_(name) {}

  int run() {
    plan_ = read_generators_yaml(dir_);
    answers_may_be_empty_ = judged_in_conversation(dir_);
    for (const auto& w : plan_.warnings) context_.err << "crosscheck: warning: " << w << "\n";
    if (!plan_.errors.empty()) return report_errors(plan_.errors);
    // Done before programs are built and run, so an unusable data/ is reported without that work.
    if (Status ready = prepare_data_folder(); !ready) return report_errors({ready.diagnostic().message});
    resolve_programs();
    // Both vectors get their full size before the pool starts. Each job writes just its own slot i
    // and the vectors do not grow meanwhile, so the results need no lock.
    made_.resize(plan_.tests.size());
    std::vector<std::string> errors(plan_.tests.size());
    {
      JobPool pool(context_.settings.jobs);
      for (std::size_t i = 0; i < plan_.tests.size(); ++i)
        if (plan_.tests[i].same_as < 0)
          pool.submit([this, i, &errors] { errors[i] = make_test(plan_.tests[i], &made_[i]); });
      // Must come before the copying below: a test with same_as takes the files and the outcome of
      // another slot, which has to be finished by then.
      pool.wait();
    }
    for (std::size_t i = 0; i < plan_.tests.size(); ++i)
      if (plan_.tests[i].same_as >= 0) {
        made_[i] = made_[plan_.tests[i].same_as];
        if (!errors[plan_.tests[i].same_as].empty()) errors[i] = "its included test failed";
      }
    // Errors from resolving the programs come first, then those of the tests in plan order,
    // whatever order the jobs ended in.
    std::vector<std::string> failed = resolved_.errors;
    for (std::size_t i = 0; i < errors.size(); ++i)
      if (!errors[i].empty()) failed.push_back(show("data/" + plan_.tests[i].name) + ": " + errors[i]);
    // Returns before anything is written: after an interrupt, the files in data/ and the old stamp
    // are as they were.
    if (interrupted()) return 2;
    // Tests that succeeded are written even if others failed; the exit code is still 2 through the
    // list of failures.
    if (Status written = write_all_files(errors); !written) failed.push_back(written.diagnostic().message);
    if (!failed.empty()) return report_errors(failed);
    context_.out << "generated " << plan_.tests.size() << " tests of " << name_ << " into " << show("data") << ": "
                 << written_ << " written, " << unchanged_ << " unchanged, " << removed_ << " removed\n";
    return 0;
  }

 private:
  // Returns the exit code for a failed command, so callers can print and leave in one statement.
  int report_errors(const std::vector<std::string>& errors) {
    for (const auto& e : errors) context_.err << "crosscheck: " << e << "\n";
    return 2;
  }
  std::string show(const std::string& rel) const { return escape_controls((fs::path(dir_) / rel).string()); }

  // data/ must be a folder of the package itself, never a link out of it.
  Status prepare_data_folder() {
    std::error_code ec;
    fs::path data = fs::path(dir_) / "data";
    // symlink_status looks at the link itself; plain status would follow it and see the folder it
    // leads to.
    auto st = fs::symlink_status(data, ec);
    if (fs::is_symlink(st)) return Diagnostic{"", 0, show("data") + ": a symbolic link: nothing is generated into it"};
    if (fs::exists(st) && !fs::is_directory(st)) return Diagnostic{"", 0, show("data") + ": not a folder"};
    fs::create_directories(data, ec);
    if (ec) return Diagnostic{"", 0, show("data") + ": cannot make it: " + ec.message()};
    // The resolved path is kept because put() compares the resolved parent of each file with it;
    // an unresolved one would not match when the package is reached through a link.
    data_root_ = fs::canonical(data, ec);
    if (ec) return Diagnostic{"", 0, show("data") + ": cannot resolve it"};
    return Done{};
  }

  // The program a command's first word names: the `generators:` table's
  // first file, else the file or folder of generators/.
  static std::string generator_key(const std::string& word) { return "generators/" + word; }

  // Describes the plan's programs as a Problem of their own so that resolve() can build them. A
  // generator's key is "generators/" plus its word, a solution's key is the word itself, and
  // command_of looks them up by the same keys. With a table entry gen: [make.py, lib.py], the key
  // is "generators/gen" and the entry "generators/make.py".
  void resolve_programs() {
    Problem p;
    p.name = name_;
    p.dir = dir_;
    p.manifest = (fs::path(dir_) / "generators" / "generators.yaml").string();
    p.from_package = true;
    std::set<std::string> seen;
    auto define = [&](const std::string& key, const std::string& entry) {
      // Many tests share a generator; the first use defines it and later ones return here.
      if (!seen.insert(key).second) return;
      PackageProgram program = package_program(dir_, entry);
      if (program.file.empty()) {
        // Kept by key, not reported at once: command_of hands the reason to each test that needs
        // this program, and the other tests are still made.
        unavailable_[key] = escape_controls(entry) + ": " + program.why;
        return;
      }
      p.defined.push_back(ProgramDef{0, key, program.file, {}, {}, {}});
      p.programs.push_back(key);
      p.program_lines.push_back(0);
    };
    for (const auto& t : plan_.tests) {
      if (!t.command.empty()) {
        auto table = plan_.programs.find(t.command[0]);
        define(generator_key(t.command[0]),
               table != plan_.programs.end() ? "generators/" + table->second[0] : "generators/" + t.command[0]);
      }
      if (!t.solution.empty()) define(t.solution[0], t.solution[0]);
    }
    // A copy, so that switching progress off here leaves the caller's settings as they are.
    Settings settings = context_.settings;
    settings.progress = nullptr;
    resolved_ = resolve(p, settings);
  }

  // Returns the built program, or null with the reason in *why. The pointer leads into
  // resolved_.commands, which is not changed once the jobs start, so they may hold it and look
  // things up at the same time.
  const Command* command_of(const std::string& key, std::string* why) const {
    if (auto it = unavailable_.find(key); it != unavailable_.end()) {
      *why = it->second;
      return nullptr;
    }
    auto it = resolved_.commands.find(key);
    if (it == resolved_.commands.end() || it->second.path.empty()) {
      *why = it == resolved_.commands.end() ? "not found"
             : it->second.compile_error    ? "does not compile"
                                           : it->second.error;
      return nullptr;
    }
    return &it->second;
  }

  // words[0] names the program and is dropped, so words must not be empty. The command's own
  // arguments go first, the test's after them: for "gen 10 7" the program is given c.args, then 10
  // and 7.
  RunRequest tool_request(const Command& c, const std::vector<std::string>& words, const std::string& cwd) const {
    RunRequest request = resolved_.request(c.path, true);
    request.time_limit = kGeneratorTimeLimit;
    request.args = c.args;
    request.args.insert(request.args.end(), words.begin() + 1, words.end());
    request.visible = tool_folders(c);
    fit_to_language(c, &request);
    request.cwd = cwd;
    return request;
  }

  static std::string failure_text(const RunResult& r) {
    // A program that did not start has no ending to describe, so the runner's error is shown
    // instead.
    std::string how = r.end == End::NotStarted ? r.error : describe_end(r);
    // The last line a program wrote on standard error says most (a Python traceback's error).
    std::vector<std::string> said_lines = lines(r.err);
    while (!said_lines.empty() && trim(said_lines.back()).empty()) said_lines.pop_back();
    std::string said = said_lines.empty() ? "" : escape_controls(shorten(said_lines.back(), 200));
    return "(" + how + ")" + (said.empty() ? "" : ": " + said);
  }

  // Runs the generator; its files (testcase.EXT it wrote, else standard
  // output as the .in) into *files; "" or why not.
  std::string run_generator(const GeneratedTest& t, TestFiles* files) {
    std::string why;
    const Command* c = command_of(generator_key(t.command[0]), &why);
    if (!c) return "generator '" + escape_controls(t.command[0]) + "': " + why;
    std::string last;
    // Each attempt has its own seed number and a fresh working folder, so files left by a failed
    // attempt cannot get into the test.
    for (int attempt = 0; attempt < t.retries; ++attempt) {
      Result<std::string> folder = context_.root.make_folder("generate");
      if (!folder) return "cannot make a working folder";
      const std::string& cwd = *folder;
      RunResult r = resolved_.runner->run(tool_request(*c, command_with_seed(t, attempt), cwd));
      if (r.ok()) {
        for (const auto& ending : generated_endings()) {
          auto read = read_regular_file(cwd + "/testcase." + ending, kMaxGeneratedFile);
          // A failed read means the file is too big and fails the test; an empty value means the
          // generator did not write this ending, which is normal.
          if (!read) {
            remove_tree(cwd);
            return "generator '" + escape_controls(t.command[0]) + "' wrote testcase." + ending + " of more than 64 MiB";
          }
          if (*read) (*files)[ending] = std::move(**read);
        }
        std::string folder_error;
        std::error_code ec;
        // The link itself is examined, so a testcase.files that is a symbolic link is not
        // followed.
        if (fs::is_directory(fs::symlink_status(cwd + "/testcase.files", ec)))
          folder_error = read_files_folder(cwd + "/testcase.files",
                                           "generator '" + escape_controls(t.command[0]) + "' wrote testcase.files", files);
        remove_tree(cwd);
        if (!folder_error.empty()) return folder_error;
        // Standard output is the input just when no .in exists yet; one from testcase.in, or one
        // put there before by copy, is kept.
        if (!files->count("in")) (*files)["in"] = std::move(r.out);
        return "";
      }
      remove_tree(cwd);
      last = "generator '" + escape_controls(t.command[0]) + "' failed " + failure_text(r);
      // An interrupt would end further attempts as well, so the remaining retries are skipped.
      if (r.end == End::Interrupted) break;
    }
    return last;
  }

  std::string run_solution(const GeneratedTest& t, TestFiles* files) {
    std::string why;
    const Command* c = command_of(t.solution[0], &why);
    if (!c) return "solution '" + escape_controls(t.solution[0]) + "': " + why;
    Result<std::string> folder = context_.root.make_folder("solve");
    if (!folder) return "cannot make a working folder";
    const std::string& cwd = *folder;
    // Beside the working folder, not in it: the folder starts without the input, which the
    // solution gets on standard input. It therefore needs a removal of its own below.
    std::string input = cwd + ".in";
    if (Status written = write_whole_file(input, (*files)["in"]); !written) return written.diagnostic().message;
    RunRequest request = tool_request(*c, t.solution, cwd);
    request.stdin_path = input;
    RunResult r = resolved_.runner->run(request);
    remove_tree(cwd);
    remove_tree(input);
    if (!r.ok()) return "solution '" + escape_controls(t.solution[0]) + "' failed " + failure_text(r);
    (*files)["ans"] = std::move(r.out);
    return "";
  }

  std::string copy_files(const GeneratedTest& t, TestFiles* files) {
    // Endings that do not exist are passed over; any other refusal by check_test_file fails the
    // test. Just the .in is required, as checked after the loop.
    for (const auto& ending : generated_endings()) {
      std::string rel = "generators/" + t.copy + "." + ending;
      Result<std::string> checked = check_test_file(dir_, rel);
      if (!checked) {
        if (checked.diagnostic().message.starts_with("missing")) continue;
        return escape_controls(checked.diagnostic().message);
      }
      auto read = read_regular_file(*checked, kMaxGeneratedFile);
      if (!read || !*read) return "cannot read " + escape_controls(rel);
      (*files)[ending] = std::move(**read);
    }
    if (!files->count("in")) return "copy: no " + escape_controls("generators/" + t.copy + ".in");
    return copy_files_folder(t, files);
  }

  // generators/BASE.files/, a real folder inside the package, copied as the test's NAME.files/.
  std::string copy_files_folder(const GeneratedTest& t, TestFiles* files) {
    const std::string rel = "generators/" + t.copy + ".files";
    std::error_code ec;
    fs::path folder = fs::path(dir_) / rel;
    auto st = fs::symlink_status(folder, ec);
    if (!fs::exists(st)) return "";
    // Resolving the path also uncovers a link in a folder further up, which the status of the last
    // step would not show.
    fs::path real = fs::canonical(folder, ec);
    if (fs::is_symlink(st) || !fs::is_directory(st) || ec || !is_at_or_below(fs::canonical(dir_, ec), real))
      return escape_controls(rel) + ": not a folder inside the package (a symbolic link?): not copied";
    return read_files_folder(real, escape_controls(rel), files);
  }

  // One test's files, or why not (without place).
  std::string make_test(const GeneratedTest& t, TestFiles* files) {
    if (interrupted()) return "interrupted";
    // The order sets which source wins: the generator's files replace copied ones of the same
    // ending, and inline files replace both. A test with copy: and ans: thus keeps the copied .in
    // and gets the inline .ans.
    if (!t.copy.empty())
      if (std::string why = copy_files(t, files); !why.empty()) return why;
    if (!t.command.empty())
      if (std::string why = run_generator(t, files); !why.empty()) return why;
    for (const auto& [ending, bytes] : t.inline_files) (*files)[ending] = bytes;
    // Tests below invalid_input/ may go without an answer, so neither the empty .ans nor the
    // solution applies to them.
    const bool invalid_input = t.name.starts_with("invalid_input/");
    // An interactive or multi-pass test's answer is the validator's to
    // know: none given, it is empty (a solution cannot answer alone).
    if (!files->count("ans") && !invalid_input && answers_may_be_empty_) (*files)["ans"] = "";
    if (!files->count("ans") && !invalid_input) {
      if (t.solution.empty()) return "no .ans: give ans:, a generator that writes testcase.ans, or a solution:";
      if (std::string why = run_solution(t, files); !why.empty()) return why;
    }
    // Both checks run on the finished set of files and just warn; a test is written even when they
    // object.
    check_match(t, (*files)["in"]);
    check_one_replacement(t, *files);
    return "";
  }

  // The package format lets one file replace the .in or .ans shown, and one
  // the .ans downloaded: two are named in one line.
  void check_one_replacement(const GeneratedTest& t, const TestFiles& files) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> rivals = {
        {"the .in shown", {"in.statement", "interaction"}},
        {"the .ans shown", {"out", "ans.statement", "interaction"}},
        {"the .ans downloaded", {"out", "ans.download"}}};
    for (const auto& [what, endings] : rivals) {
      std::string given;
      for (const auto& e : endings)
        if (files.count(e)) given += (given.empty() ? "." : " and .") + e;
      // " and " appears once a second rival is added: with in.statement and interaction, given is
      // ".in.statement and .interaction"; a single one stays ".in.statement" and passes.
      if (given.find(" and ") != std::string::npos)
        warn(show("data/" + t.name) + ": " + given + " each replace " + what + ": give one");
    }
  }

  void check_match(const GeneratedTest& t, const std::string& input) {
    if (t.match.empty()) return;
    bool any = false;
    for (const auto& pattern : t.match) {
      std::optional<bool> found = pattern_found(pattern, input);
      if (!found) {
        // Counts as a match, so a pattern that cannot be read does not bring the second warning,
        // that none matched, as well.
        any = true;
        warn(show("data/" + t.name) + ": the pattern '" + escape_controls(shorten(pattern, 60)) +
             "' of 'match' cannot be read: left aside");
      } else if (*found) {
        any = true;
      }
    }
    if (!any) warn(show("data/" + t.name) + ".in matches none of the patterns of 'match'");
  }

  void warn(const std::string& line) {
    // make_test runs on several pool threads, which share warnings_. The writing phase comes after
    // the pool is done and uses the vector without the lock.
    std::lock_guard<std::mutex> lock(warn_mutex_);
    warnings_.push_back(line);
  }

  // A file below data/: written when its bytes changed, its folders made
  // inside data/ only.
  Status put(const std::string& rel, const std::string& bytes, Stamp* stamp) {
    fs::path path = fs::path(dir_) / rel;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // The real location of the folder is compared with data_root_, so a link at any step below
    // data/ that leads elsewhere stops the write.
    fs::path parent = fs::canonical(path.parent_path(), ec);
    if (ec || !is_at_or_below(data_root_, parent))
      return Diagnostic{"", 0, show(rel) + ": its folder is not inside data/ (a symbolic link?): not written"};
    auto st = fs::symlink_status(path, ec);
    Result<std::string> old = fs::is_regular_file(st) ? read_whole_file(path.string())
                                                      : Result<std::string>(Diagnostic{});
    // Equal bytes are not written again, which leaves the file's modification time alone.
    if (old && *old == bytes) {
      ++unchanged_;
    } else {
      // A symbolic link counts as existing and not regular here, so it is refused rather than
      // replaced or written through.
      if (fs::exists(st) && !fs::is_regular_file(st)) return Diagnostic{"", 0, show(rel) + ": not a regular file: not written"};
      if (Status s = replace_whole_file(path.string(), bytes, 0644); !s) return s;
      ++written_;
    }
    // Reached for written and unchanged files alike, but not after a failure: the stamp lists what
    // is in place with these bytes.
    stamp->files[rel] = sha256_hex(bytes);
    return Done{};
  }

  Status write_all_files(const std::vector<std::string>& errors) {
    // Read before anything is replaced, as it is the sole record of what the previous generation
    // made.
    std::optional<Stamp> old = read_stamp(dir_);
    Stamp stamp;
    stamp.digest = generation_digest(dir_, plan_);
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < plan_.tests.size(); ++i) {
      if (!errors[i].empty()) continue;
      for (const auto& [ending, bytes] : made_[i])  // "files/PATH" lands in NAME.files/PATH
        if (Status s = put("data/" + plan_.tests[i].name + "." + ending, bytes, &stamp); !s)
          failed.push_back(s.diagnostic().message);
    }
    for (const auto& [folder, text] : plan_.group_files)
      if (Status s = put(folder.empty() ? "data/test_group.yaml" : "data/" + folder + "/test_group.yaml", text, &stamp); !s)
        failed.push_back(s.diagnostic().message);
    // What an earlier generation made and this one does not: removed when unchanged since.
    if (old)
      for (const auto& [rel, digest] : old->files) {
        // Still made, so it stays. A test that failed this time is not in the new stamp, so its
        // earlier files are treated as no longer made.
        if (stamp.files.count(rel)) continue;
        fs::path path = fs::path(dir_) / rel;
        auto read = read_regular_file(path.string(), kMaxGeneratedFile);
        // The hash has to equal the recorded one: a file edited by hand since then differs and is
        // kept.
        if (read && *read && sha256_hex(**read) == digest) {
          std::error_code ec;
          if (fs::remove(path, ec)) ++removed_;
        }
      }
    // After the removals, so that a file just deleted is not named as unmade.
    warn_unmade_tests(stamp);
    for (const auto& w : warnings_) context_.err << "crosscheck: warning: " << w << "\n";
    // A failed generation leaves no stamp: the next run generates again.
    if (!failed.empty() || std::any_of(errors.begin(), errors.end(), [](const std::string& e) { return !e.empty(); })) {
      std::error_code ec;
      fs::remove(fs::path(dir_) / "data" / kStampName, ec);
      if (!failed.empty()) {
        std::string all;
        // report_errors puts its prefix before the first line alone, so the later lines bring
        // their own.
        for (const auto& f : failed) all += (all.empty() ? "" : "\ncrosscheck: ") + f;
        return Diagnostic{"", 0, all};
      }
      // The failures of single tests are already in run()'s list; returning them here would print
      // them twice.
      return Done{};
    }
    // Written last, when the files it lists are in place.
    return replace_whole_file((fs::path(dir_) / "data" / kStampName).string(), stamp_text(stamp), 0644);
  }

  // Every test below data/ is to be made by generators.yaml; another is named and left as it is.
  void warn_unmade_tests(const Stamp& stamp) {
    std::error_code ec;
    std::vector<std::string> unmade;
    for (fs::recursive_directory_iterator it(fs::path(dir_) / "data", ec), end; !ec && it != end; it.increment(ec)) {
      if (it.depth() > 16) break;
      std::error_code type_ec;
      // extension() is the last ending alone, so "01.in.statement" is not taken for a test.
      if (!it->is_regular_file(type_ec) || it->path().extension() != ".in") continue;
      // Relative to the package, as in "data/secret/01.in", because the stamp's keys have that
      // form.
      std::string rel = fs::relative(it->path(), dir_, type_ec).string();
      if (!stamp.files.count(rel)) unmade.push_back(rel);
    }
    std::sort(unmade.begin(), unmade.end());
    for (const auto& rel : unmade) warnings_.push_back(show(rel) + ": not made by generators/generators.yaml: left as it is");
  }

  // Held by reference: the context has to outlive the run.
  const CommandContext& context_;
  std::string dir_, name_;
  fs::path data_root_;
  GeneratorPlan plan_;
  bool answers_may_be_empty_ = false;  // an interactive or multi-pass package
  Resolved resolved_;
  std::map<std::string, std::string> unavailable_;  // program key, why it cannot run
  // One slot per test, with the same index as plan_.tests.
  std::vector<TestFiles> made_;
  std::mutex warn_mutex_;
  std::vector<std::string> warnings_;
  int written_ = 0, unchanged_ = 0, removed_ = 0;
};

}  // namespace

// Returns "" when the data is current or the package has no generators.yaml, otherwise the first
// reason found. The files are hashed last, after the checks on the stamp and the sources. Files in
// data/ that the stamp does not list are not looked at.
std::string stale_generated_data(const std::string& package_dir) {
  if (!holds_generators_yaml(package_dir)) return "";
  std::error_code ec;
  if (!fs::is_directory(fs::path(package_dir) / "data", ec)) return "data/ is missing";
  std::optional<Stamp> stamp = read_stamp(package_dir);
  if (!stamp) return "data/ was not made by crosscheck generate";
  GeneratorPlan plan = read_generators_yaml(package_dir);
  if (stamp->digest != generation_digest(package_dir, plan)) return "generators/ changed since data/ was made";
  for (const auto& [rel, digest] : stamp->files) {
    auto read = read_regular_file((fs::path(package_dir) / rel).string(), kMaxGeneratedFile);
    if (!read || !*read) return escape_controls(rel) + " is missing";
    if (sha256_hex(**read) != digest) return escape_controls(rel) + " changed since it was generated";
  }
  return "";
}

int generate_command(const CommandContext& context, const std::string& problems_dir, const std::string& word) {
  ProblemFolder folder = locate_problem(problems_dir, word);
  if (folder.name.empty() || !holds_package(folder.dir)) {
    context.err << "crosscheck: " << escape_controls(word) << ": no problem package (a folder with problem.yaml)\n";
    return 2;
  }
  if (!holds_generators_yaml(folder.dir)) {
    context.err << "crosscheck: " << escape_controls(folder.dir) << ": no generators/generators.yaml: nothing to generate\n";
    return 2;
  }
  return Generation(context, folder.dir, folder.name).run();
}

// Brings the named problems, or the whole folder's when names is empty, up to date. Words that
// lead to no package are passed over without a message and do not affect the result. A failed
// generation turns it false, but the remaining problems are still handled.
bool generate_stale_data(const CommandContext& context, const std::string& problems_dir,
                         const std::vector<std::string>& names) {
  std::vector<std::string> words = names.empty() ? list_problems(problems_dir) : names;
  bool ok = true;
  for (const auto& word : words) {
    ProblemFolder folder = locate_problem(problems_dir, word);
    if (folder.name.empty() || !holds_package(folder.dir)) continue;
    std::string why = stale_generated_data(folder.dir);
    if (why.empty()) continue;
    context.err << "crosscheck: " << escape_controls(folder.dir) << ": " << why << ": generating data/ first\n";
    std::ostringstream quiet;  // the run's report follows; the count line is not wanted
    // Errors and warnings still reach the caller's err; just the standard output is caught.
    CommandContext inner{context.settings, context.root, quiet, context.err};
    if (Generation(inner, folder.dir, folder.name).run() != 0) ok = false;
  }
  return ok;
}

}  // namespace crosscheck
