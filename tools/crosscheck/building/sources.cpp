#include "building/sources.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>

#include "building/build_cache.h"
#include "problem/language.h"
#include "building/script_checks.h"
#include "problem/program_line.h"
#include "problem/path_within.h"
#include "problem/suggest.h"
#include "running/job_pool.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace fs = std::filesystem;

std::string program_path(const Problem& problem, const std::string& name,
                         const std::string& bin_dir) {
  // Absolute, since every run starts in its own working directory.
  fs::path path = name.find('/') == std::string::npos ? fs::path(bin_dir) / name
                                                      : fs::path(problem.dir) / name;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal().string();
}

namespace {

// Where and as what a word is first named.
struct Use {
  int line = 0;
  std::string role;
  bool generator_only = true;
};

std::vector<std::pair<std::string, Use>> program_words(const Problem& problem) {
  std::vector<std::pair<std::string, Use>> all;
  std::unordered_map<std::string, std::size_t> index;  // word -> its place in all
  auto note = [&](const std::string& word, int line, const std::string& role) {
    bool generator = role == "generator";
    auto [at, fresh] = index.emplace(word, all.size());
    if (fresh) {
      all.push_back({word, {line, role, generator}});
      return;
    }
    Use& use = all[at->second].second;
    if (line < use.line) use = {line, role, use.generator_only};
    use.generator_only = use.generator_only && generator;
  };
  for (std::size_t i = 0; i < problem.programs.size(); ++i)
    note(problem.programs[i], i < problem.program_lines.size() ? problem.program_lines[i] : 0,
         "program");
  if (!problem.checker.empty())
    note(problem.checker[0], problem.checker_line, problem.interactive ? "interactor" : "checker");
  if (!problem.validator.empty()) note(problem.validator, problem.validator_line, "validator");
  for (const auto& v : problem.more_validators) note(v, 0, "validator");
  if (problem.stress.kind == StressSource::Kind::External)
    note(problem.stress.argv[0], problem.stress_line, "stress generator");
  for (const auto& t : problem.tests)
    if (t.kind == SourceKind::Generator) note(t.argv[0], t.line, "generator");
  return all;
}

std::vector<std::string> executables_in(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file(ec)) names.push_back(entry.path().filename().string());
  return names;
}

constexpr std::size_t kMaxProgramFiles = 1000;

// Every regular file of a folder program, as (name in it, absolute path),
// sorted; nullopt past kMaxProgramFiles.
std::optional<std::vector<std::pair<std::string, std::string>>> files_of_folder(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    if (files.size() == kMaxProgramFiles) return std::nullopt;
    files.emplace_back(fs::relative(e.path(), folder, ec).string(), e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool holds_text(const std::string& path, std::string_view text) {
  if (text.empty()) return false;
  Result<std::string> bytes = read_whole_file(path);
  return bytes && bytes->find(text) != std::string::npos;
}

// The class a JVM row runs: the one named by the format's default when a
// source holds it, else the first source holding the row's main marker.
std::string jvm_entry(const Language& language, const std::vector<std::string>& sources) {
  std::string first;
  for (const std::string& source : sources) {
    if (!holds_text(source, language.main_marker)) continue;
    std::string entry = entry_class(language, fs::path(source).filename().string());
    if (entry == language.entry_point) return entry;
    if (first.empty()) first = entry;
  }
  return first.empty() ? std::string(language.entry_point) : first;
}

// What a program's word stands for once its language is known.
struct ProgramSource {
  const Language* language = nullptr;
  std::string path;                                      // the file or folder
  std::vector<std::pair<std::string, std::string>> files;  // a folder's files
  bool folder = false;
};

// Plans the commands; builds are done afterwards, all at once.
class Planner {
 public:
  Planner(const Problem& problem, const SourceSettings& settings)
      : problem_(problem), settings_(settings) {}

  Command plan(const std::string& word, const std::string& role) {
    for (const auto& def : problem_.defined)
      if (def.name == word) return from_file(word, role, def);
    if (is_source_word(word) && !bin_program_of_new_ending(word)) {
      ProgramDef def;
      def.file = word;
      return from_file(word, role, def);
    }
    return from_bin_or_path(word, role);
  }

  void build_all(std::map<std::string, Command>* commands) {
    std::vector<Build> builds(jobs_.size());
    {
      JobPool pool(settings_.jobs);
      for (std::size_t i = 0; i < jobs_.size(); ++i)
        pool.submit([&, i] {
          // A chosen compiler is on this node (it was checked): its own build, not the recipe's latest.
          builds[i] = build_cached(*jobs_[i].compiler, jobs_[i].input, settings_.cache_dir,
                                   settings_.compile_limit, runner(),
                                   settings_.prefer_prebuilt && !jobs_[i].compiler->chosen, settings_.compile_memory);
        });
      pool.wait();
    }
    for (auto& [word, pending] : pending_) {
      Command& c = (*commands)[word];
      const Build& b = builds[pending.job];
      c.compile_error = b.compile_error;
      c.compiler_output = b.compiler_output;
      c.read_besides = b.read_besides;
      if (b.artefact.empty()) {
        c.error = pending.role + " '" + word + "' " + b.error;
        continue;
      }
      const Language& language = *jobs_[pending.job].compiler->language;
      std::string artefact = b.artefact;
      if (!is_compiled(language)) {
        // The staged folder: its entry is the file that runs, beside the
        // modules and files it may read.
        c.visible = {artefact};
        artefact += "/" + pending.entry;
        Build checked = check_syntax(language, pending.interpreter, artefact, runner(),
                                     interpreter_shown(language, pending.interpreter));
        if (checked.artefact.empty()) {
          c.compile_error = checked.compile_error;
          c.error = pending.role + " '" + word + "' " + checked.error;
          continue;
        }
      }
      run_with(language, pending.interpreter, artefact, pending.entry, &c);
      if (is_compiled(language) && c.toolchain_identity.empty() && !b.toolchain_identity.empty()) {
        // A node without the compiler runs the build it made: named as there.
        c.toolchain_identity = b.toolchain_identity;
        c.toolchain = toolchain_shown(std::string(toolchain_of(language)), b.toolchain_identity);
      }
      c.args.insert(c.args.end(), pending.args.begin(), pending.args.end());
    }
  }

 private:
  // A build to make, and the words waiting for it.
  struct Job {
    const Compiler* compiler;
    BuildInput input;
  };
  struct Pending {
    std::size_t job = 0;
    std::string role, interpreter, entry;
    std::vector<std::string> args;
  };

  // The program a tool word of the table stands for: the command line's
  // choice, else the manifest's, else the one on PATH.
  struct Tool {
    std::string path;
    bool chosen = false;
    bool from_manifest = false;  // a manifest's choice: hostile, asked only behind walls
  };
  Tool tool_of(std::string_view name) const {
    if (const ToolchainChoice* c = command_line_toolchain(name)) return {c->program, true, false};
    for (const ToolchainChoice& c : problem_.toolchains)
      if (c.name == name) return {c.program, true, true};
    return {find_on_path(std::string(name)), false, false};
  }

  // What a row's interpreter shows its runs and syntax checks besides the
  // system's folders: a chosen one's install folders, for its libraries.
  std::vector<std::string> interpreter_shown(const Language& language, const std::string& interpreter) const {
    if (language.interpreter.empty() || !tool_of(language.interpreter).chosen) return {};
    return install_folders(interpreter);
  }

  // The toolchains of a row chosen by --toolchain or a toolchain line, each
  // with its identity: what a part's fingerprint compares.
  std::vector<std::pair<std::string, std::string>> chosen_toolchains(const Language& language,
                                                                     const std::string& interpreter) const {
    std::vector<std::pair<std::string, std::string>> chosen;
    if (is_compiled(language) && compiler_of_const(language).chosen)
      chosen.emplace_back(language.compiler, compiler_of_const(language).identity);
    if (!language.interpreter.empty())
      if (const Tool tool = tool_of(language.interpreter); tool.chosen)
        chosen.emplace_back(language.interpreter,
                            interpreter_identity(language, interpreter, runner(), tool.from_manifest));
    return chosen;
  }

  Command failed(std::string why) {
    Command c;
    c.error = std::move(why);
    return c;
  }

  ProcessRunner& runner() const { return settings_.runner ? *settings_.runner : system_runner(); }

  // A word of the manifest that is a source runs by its row only in the
  // first three languages: a word such as "cat.sh" or "../judge.sh" is an
  // executable of bin/ or of the folder, as before .sh was a row; a
  // `program NAME FILE` line takes every row.
  static bool bin_program_of_new_ending(const std::string& word) {
    const Language* language = language_of_file(word);
    return language && language->code != "c" && language->code != "cpp" && language->code != "python3";
  }

  // The row's run line of an artefact, before the program's own arguments.
  void run_with(const Language& language, const std::string& interpreter, const std::string& artefact,
                const std::string& entry, Command* c) const {
    LineValues values;
    values.artefact = artefact;
    values.interpreter = interpreter;
    values.entry = entry;
    char memory[32];
    snprintf(memory, sizeof memory, "%lld", static_cast<long long>(settings_.memory_limit));
    values.memory = memory;
    std::vector<std::string> line = fill_words(language.run, values);
    c->path = line.front();
    c->args.insert(c->args.begin(), line.begin() + 1, line.end());
    c->language = &language;
    const Tool tool = tool_of(toolchain_of(language));
    c->toolchain_identity = is_compiled(language)
                                ? compiler_of_const(language).identity
                                : interpreter_identity(language, interpreter, runner(), tool.from_manifest);
    // A chosen program is named as it was chosen ("pypy3" for python3).
    const std::string shown_name = tool.chosen ? fs::path(tool.path).filename().string() : std::string(toolchain_of(language));
    c->toolchain = toolchain_shown(shown_name, c->toolchain_identity);
    for (std::string& folder : interpreter_shown(language, interpreter)) c->visible.push_back(std::move(folder));
    c->chosen_toolchains = chosen_toolchains(language, interpreter);
    // A program that is not its own artefact is fingerprinted by its source.
    if (!is_compiled(language)) c->script = artefact;
  }

  Command from_bin_or_path(const std::string& word, const std::string& role) {
    std::string path = program_path(problem_, word, settings_.bin_dir);
    std::error_code ec;
    bool exists = fs::exists(path, ec);
    if (exists && !fs::is_directory(path, ec) && access(path.c_str(), X_OK) == 0)
      {
      Command c;
      c.path = path;
      return c;
    }
    if (exists && !fs::is_directory(path, ec))
      return failed(role + " '" + word + "': " + path + " exists but is not executable");
    std::string hint;
    if (word.find('/') == std::string::npos) {
      std::vector<std::string> known = executables_in(settings_.bin_dir);
      for (const auto& def : problem_.defined) known.push_back(def.name);
      hint = did_you_mean(word, known);
    }
    return failed("unknown " + role + " '" + word + "' (no program at " + path + ")" + hint);
  }

  // The language of a file or folder: the definition's code, else the
  // ending of the file, or of the folder's sources (one language only).
  Result<ProgramSource> source_of(const fs::path& real, const ProgramDef& def) {
    ProgramSource s;
    s.path = real.string();
    std::error_code ec;
    s.folder = fs::is_directory(real, ec);
    if (!def.language.empty()) {
      s.language = language_by_code(def.language);
      if (!s.language) return Diagnostic{"", 0, "language '" + def.language + "' is no language code crosscheck knows"};
    }
    if (!s.folder) {
      if (!s.language) s.language = language_of_file(s.path);
      return s;
    }
    auto files = files_of_folder(real);
    if (!files) return Diagnostic{"", 0, "a folder of more than 1000 files"};
    s.files = std::move(*files);
    if (s.language) return s;
    std::set<const Language*> found;
    for (const auto& [name, path] : s.files)
      if (const Language* l = language_of_file(name)) found.insert(l);
    if (!def.entrypoint.empty() && language_of_file(def.entrypoint)) found = {language_of_file(def.entrypoint)};
    if (found.size() != 1)
      return Diagnostic{"", 0, found.empty() ? "a folder without a source of a known language"
                                             : "a folder of sources in " + std::to_string(found.size()) +
                                                   " languages (give its language)"};
    s.language = *found.begin();
    return s;
  }

  // The folder's files of the language, in order; one-file rows take their
  // root: the entry point, or the one source holding the main marker.
  static std::vector<std::string> sources_in(const ProgramSource& s, const ProgramDef& def) {
    std::vector<std::string> all;
    for (const auto& [name, path] : s.files)
      if (language_of_file(name) == s.language) all.push_back(path);
    if (s.language->sources == SourceShape::Folder || all.size() <= 1) return all;
    if (!def.entrypoint.empty()) return {s.path + "/" + def.entrypoint};
    for (const std::string& path : all)
      if (fs::path(path).stem() == "main") return {path};
    return {all.front()};
  }

  // The file an interpreted folder program starts from.
  static std::string folder_entry(const ProgramSource& s, const ProgramDef& def) {
    if (!def.entrypoint.empty()) return def.entrypoint;
    if (!s.language->entry_point.empty()) {
      for (const auto& f : s.files)
        if (f.first == s.language->entry_point) return f.first;
    }
    std::vector<std::string> sources;
    for (const auto& f : s.files)
      if (language_of_file(f.first) == s.language) sources.push_back(f.first);
    return sources.size() == 1 ? sources[0] : std::string(s.language->entry_point);
  }

  // The package's included files for a language: include/LANGUAGE/, or
  // include/default/ for a language without a folder of its own (the
  // language's folder overrides the default one, as the format says).
  std::vector<std::pair<std::string, std::string>> included_for(const Language& language) const {
    const std::string_view own = language.files_of.empty() ? language.code : language.files_of;
    for (const auto& [code, list] : problem_.included)
      if (code == own) return list;
    for (const auto& [code, list] : problem_.included)
      if (code == "default") return list;
    return {};
  }

  Command from_file(const std::string& word, const std::string& role, const ProgramDef& def) {
    const std::string& file = def.file;
    std::error_code ec;
    fs::path base = fs::weakly_canonical(fs::absolute(problem_.dir, ec), ec);
    fs::path real = fs::weakly_canonical(base / file, ec);
    // A package program's copy with its constants replaced lies in the cache.
    std::error_code copies_ec;
    fs::path copies = fs::weakly_canonical(fs::absolute(fs::path(settings_.cache_dir) / "constants", copies_ec), copies_ec);
    bool copy = !settings_.cache_dir.empty() && !copies_ec && is_strictly_below(copies, real);
    if (ec || (!is_at_or_below(base, real) && !copy))
      return failed(role + " '" + word + "': " + file + " is outside the problem's folder");
    bool folder = fs::is_directory(real, ec);
    if (!folder && !fs::is_regular_file(real, ec))
      return failed(role + " '" + word + "': no file " + real.string());
    Result<ProgramSource> found = source_of(real, def);
    if (!found) return failed(role + " '" + word + "': " + found.diagnostic().message);
    const Language* language = found->language;
    Command c;
    c.shown = real.string();
    if (!language) {
      if (folder || access(real.c_str(), X_OK) != 0)
        return failed(role + " '" + word + "': " + real.string() + " exists but is not executable");
      c.path = real.string();
      c.args.insert(c.args.end(), def.args.begin(), def.args.end());
      return c;
    }
    if (std::string missing = missing_toolchain(*language, problem_.toolchains);
        !missing.empty() && !settings_.prefer_prebuilt)
      return failed(role + " '" + word + "' " + missing);
    std::string interpreter;
    if (!language->interpreter.empty()) {
      Tool tool = tool_of(language->interpreter);
      interpreter = tool.chosen ? real_interpreter(*language, tool.path, runner(), tool.from_manifest) : tool.path;
    }
    std::vector<std::pair<std::string, std::string>> extra = included_for(*language);
    if (!is_compiled(*language) && !folder && extra.empty()) {
      // Shards trust the check made where their builds were made.
      Build checked;
      if (settings_.prefer_prebuilt && script_check_recorded(settings_.cache_dir, interpreter, real.string()))
        checked.artefact = real.string();
      else
        checked = check_syntax(*language, interpreter, real.string(), runner(), interpreter_shown(*language, interpreter));
      if (checked.artefact.empty()) {
        Command broken = failed(role + " '" + word + "' " + checked.error);
        broken.compile_error = checked.compile_error;
        return broken;
      }
      run_with(*language, interpreter, checked.artefact, "", &c);
      c.args.insert(c.args.end(), def.args.begin(), def.args.end());
      return c;
    }
    if (settings_.cache_dir.empty())
      return failed(role + " '" + word + "': no build cache folder (set HOME or XDG_CACHE_HOME, or give --cache)");
    BuildInput input;
    Pending pending;
    pending.role = role;
    pending.interpreter = interpreter;
    pending.args = def.args;
    if (folder) {
      input.staged = found->files;
      input.sources = sources_in(*found, def);
      input.shown_dir = real.string();
      pending.entry = folder_entry(*found, def);
    } else {
      input.sources = {real.string()};
      if (!extra.empty()) {
        input.staged = {{real.filename().string(), real.string()}};
        input.shown_dir = real.parent_path().string();
      }
      pending.entry = real.filename().string();
    }
    if (is_compiled(*language) && input.sources.empty())
      return failed(role + " '" + word + "': a folder without a " + std::string(language->name) + " source");
    input.staged.insert(input.staged.end(), extra.begin(), extra.end());
    if (!language->main_marker.empty())
      pending.entry = def.entrypoint.empty() ? jvm_entry(*language, input.sources) : def.entrypoint;
    // A compiled one-file program has no entry of its own.
    if (is_compiled(*language) && language->main_marker.empty()) pending.entry.clear();
    pending.job = job_index(&compiler_of(*language), std::move(input));
    pending_.emplace_back(word, std::move(pending));
    return c;
  }

  std::size_t job_index(const Compiler* compiler, BuildInput input) {
    for (std::size_t i = 0; i < jobs_.size(); ++i)
      if (jobs_[i].compiler == compiler && jobs_[i].input.sources == input.sources &&
          jobs_[i].input.staged == input.staged)
        return i;
    jobs_.push_back({compiler, std::move(input)});
    return jobs_.size() - 1;
  }

  // The language's compiler, looked for once per resolve; runs that use
  // only prebuilt programs never look for it.
  const Compiler& compiler_of(const Language& language) {
    auto found = compilers_.find(&language);
    if (found == compilers_.end()) {
      Tool tool = tool_of(language.compiler);
      // A node running prebuilt programs asks for no compiler, unless one was chosen.
      found = compilers_.emplace(&language, (settings_.prefer_prebuilt && !tool.chosen) || !is_compiled(language)
                                                ? named_compiler(language)
                                                : find_compiler(language, runner(), tool.chosen ? tool.path : "",
                                                                tool.from_manifest))
                  .first;
    }
    return found->second;
  }

  // The compiler already looked for; an empty one when none was.
  const Compiler& compiler_of_const(const Language& language) const {
    static const Compiler none;
    auto found = compilers_.find(&language);
    return found == compilers_.end() ? none : found->second;
  }

  const Problem& problem_;
  const SourceSettings& settings_;
  std::map<const Language*, Compiler> compilers_;  // node-based: their addresses stay
  std::vector<Job> jobs_;
  std::vector<std::pair<std::string, Pending>> pending_;  // word -> its build
};

}  // namespace

void fit_to_language(const Command& command, RunRequest* request) {
  if (!command.language) return;
  const LimitNeeds& needs = command.language->limits;
  request->process_limit += needs.extra_processes;
  if (needs.memory_by_heap) request->limit_address_space = false;
  request->out_of_memory = std::string(needs.out_of_memory);
  request->visible.insert(request->visible.end(), command.visible.begin(), command.visible.end());
}

std::map<std::string, Command> resolve_commands(const Problem& problem,
                                                const SourceSettings& settings,
                                                std::vector<std::string>* errors) {
  std::map<std::string, Command> commands;
  Planner planner(problem, settings);
  auto words = program_words(problem);
  std::stable_sort(words.begin(), words.end(),
                   [](const auto& a, const auto& b) { return a.second.line < b.second.line; });
  for (const auto& [word, use] : words) commands[word] = planner.plan(word, use.role);
  planner.build_all(&commands);
  for (const auto& [word, use] : words) {
    Command& c = commands[word];
    c.line = use.line;
    if (!c.path.empty() || (use.generator_only && !c.compile_error)) continue;
    // A package's program has no line: its compile error is placed at its own path.
    const bool at_its_path = use.line == 0 && c.compile_error && !c.shown.empty();
    errors->push_back((at_its_path ? c.shown : problem.manifest + ":" + std::to_string(use.line)) + ": " +
                      c.error);
  }
  return commands;
}

std::vector<std::string> tool_folders(const Command& command) {
  if (command.script.empty()) return {};
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(command.script, ec).parent_path();
  return {folder.lexically_normal().string()};
}

}  // namespace crosscheck
