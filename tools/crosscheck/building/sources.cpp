#include "building/sources.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "building/build_cache.h"
#include "problem/language.h"
#include "problem/program_line.h"
#include "problem/path_within.h"
#include "problem/suggest.h"
#include "running/job_pool.h"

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
  if (!problem.checker.empty()) note(problem.checker[0], problem.checker_line, "checker");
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

// Plans the commands; builds are done afterwards, all at once.
class Planner {
 public:
  Planner(const Problem& problem, const SourceSettings& settings)
      : problem_(problem), settings_(settings) {}

  Command plan(const std::string& word, const std::string& role) {
    for (const auto& def : problem_.defined)
      if (def.name == word) return from_file(word, role, def.file, def.args);
    if (is_source_word(word)) return from_file(word, role, word, {});
    return from_bin_or_path(word, role);
  }

  void build_all(std::map<std::string, Command>* commands) {
    std::vector<Build> builds(sources_.size());
    {
      JobPool pool(settings_.jobs);
      for (std::size_t i = 0; i < sources_.size(); ++i)
        pool.submit([&, i] {
          builds[i] = build_cached(*sources_[i].first, sources_[i].second, settings_.cache_dir,
                                   settings_.compile_limit, runner(), settings_.prefer_prebuilt,
                                   settings_.compile_memory);
        });
      pool.wait();
    }
    for (auto& [word, index] : pending_) {
      Command& c = (*commands)[word];
      const Build& b = builds[index];
      c.compile_error = b.compile_error;
      if (b.artefact.empty()) {
        c.error = pending_role_[word] + " '" + word + "' " + b.error;
        continue;
      }
      const Language& language = *sources_[index].first->language;
      std::string interpreter;
      if (!language.interpreter.empty()) {
        interpreter = find_on_path(std::string(language.interpreter));
        if (interpreter.empty()) {
          c.error = no_interpreter(language, pending_role_[word], word);
          continue;
        }
      }
      run_with(language, interpreter, b.artefact, &c);
    }
  }

 private:
  Command failed(std::string why) {
    Command c;
    c.error = std::move(why);
    return c;
  }

  ProcessRunner& runner() const { return settings_.runner ? *settings_.runner : system_runner(); }

  static std::string no_interpreter(const Language& language, const std::string& role,
                                    const std::string& word) {
    return role + " '" + word + "': no " + std::string(language.interpreter) + " on PATH";
  }

  // The row's run line of an artefact, before the program's own arguments.
  static void run_with(const Language& language, const std::string& interpreter,
                       const std::string& artefact, Command* c) {
    LineValues values;
    values.artefact = artefact;
    values.interpreter = interpreter;
    values.entry = std::string(language.entry_point);
    std::vector<std::string> line = fill_words(language.run, values);
    c->path = line.front();
    c->args.insert(c->args.begin(), line.begin() + 1, line.end());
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

  Command from_file(const std::string& word, const std::string& role, const std::string& file,
                    const std::vector<std::string>& extra) {
    std::error_code ec;
    fs::path base = fs::weakly_canonical(fs::absolute(problem_.dir, ec), ec);
    fs::path real = fs::weakly_canonical(base / file, ec);
    // A package program's copy with its constants replaced lies in the cache.
    std::error_code copies_ec;
    fs::path copies = fs::weakly_canonical(fs::absolute(fs::path(settings_.cache_dir) / "constants", copies_ec), copies_ec);
    bool copy = !settings_.cache_dir.empty() && !copies_ec && is_strictly_below(copies, real);
    if (ec || (!is_at_or_below(base, real) && !copy))
      return failed(role + " '" + word + "': " + file + " is outside the problem's folder");
    if (!fs::is_regular_file(real, ec))
      return failed(role + " '" + word + "': no file " + real.string());
    const Language* language = language_of_file(real.string());
    Command c;
    if (language && !is_compiled(*language)) {
      std::string interpreter = find_on_path(std::string(language->interpreter));
      if (interpreter.empty()) return failed(no_interpreter(*language, role, word));
      Build checked = check_syntax(*language, interpreter, real.string(), runner());
      if (checked.artefact.empty()) {
        Command broken = failed(role + " '" + word + "' " + checked.error);
        broken.compile_error = checked.compile_error;
        return broken;
      }
      run_with(*language, interpreter, checked.artefact, &c);
    } else if (language) {
      if (settings_.cache_dir.empty())
        return failed(role + " '" + word + "': no build cache folder (set HOME or XDG_CACHE_HOME, or give --cache)");
      pending_.emplace_back(word, source_index(&compiler_of(*language), real.string()));
      pending_role_[word] = role;
    } else if (access(real.c_str(), X_OK) == 0) {
      c.path = real.string();
    } else {
      return failed(role + " '" + word + "': " + real.string() + " exists but is not executable");
    }
    c.args.insert(c.args.end(), extra.begin(), extra.end());
    return c;
  }

  std::size_t source_index(const Compiler* compiler, const std::string& source) {
    for (std::size_t i = 0; i < sources_.size(); ++i)
      if (sources_[i].first == compiler && sources_[i].second == source) return i;
    sources_.emplace_back(compiler, source);
    return sources_.size() - 1;
  }

  // The language's compiler, looked for once per resolve; runs that use
  // only prebuilt programs never look for it.
  const Compiler& compiler_of(const Language& language) {
    auto found = compilers_.find(&language);
    if (found == compilers_.end())
      found = compilers_.emplace(&language, settings_.prefer_prebuilt ? named_compiler(language)
                                                                      : find_compiler(language, runner()))
                  .first;
    return found->second;
  }

  const Problem& problem_;
  const SourceSettings& settings_;
  std::map<const Language*, Compiler> compilers_;  // node-based: their addresses stay
  std::vector<std::pair<const Compiler*, std::string>> sources_;
  std::vector<std::pair<std::string, std::size_t>> pending_;  // word -> its build
  std::map<std::string, std::string> pending_role_;
};

}  // namespace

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
    if (c.path.empty() && (!use.generator_only || c.compile_error))
      errors->push_back(problem.manifest + ":" + std::to_string(use.line) + ": " + c.error);
  }
  return commands;
}

}  // namespace crosscheck
