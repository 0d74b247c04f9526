#include "problem/language.h"

namespace crosscheck {
namespace {

// Compiles the file in memory only (no .pyc) and names the first syntax error
// as FILE:LINE: message, exit 1.
constexpr std::string_view kPythonSyntaxCheck =
    "import sys\n"
    "p = sys.argv[1]\n"
    "try:\n"
    "    compile(open(p, 'rb').read(), p, 'exec')\n"
    "except (SyntaxError, ValueError) as e:\n"
    "    sys.stderr.write('%s:%s: %s\\n' % (p, getattr(e, 'lineno', None) or '?', getattr(e, 'msg', None) or e))\n"
    "    sys.exit(1)\n";

constexpr std::string_view kCEndings[] = {".c"};
constexpr std::string_view kCFlags[] = {"-std=c17", "-O2", "-static"};
constexpr std::string_view kCLibs[] = {"-lm"};

constexpr std::string_view kCppEndings[] = {".cc", ".cpp", ".cxx", ".c++", ".C"};
constexpr std::string_view kCppFlags[] = {"-std=c++20", "-O2", "-static"};

constexpr std::string_view kPython3Endings[] = {".py", ".py3"};
constexpr std::string_view kPythonRun[] = {"{interpreter}", "{artefact}"};
constexpr std::string_view kPythonCheck[] = {"-c", kPythonSyntaxCheck, "{source}"};

constexpr std::string_view kOutputFile[] = {"-o", "{artefact}"};
constexpr std::string_view kRunsItself[] = {"{artefact}"};

// One row per language; see language.h for what each column means.
constexpr Language kLanguages[] = {
    {.code = "c", .name = "C", .endings = kCEndings,
     .compiler = "cc", .flags = kCFlags, .output = kOutputFile, .libs = kCLibs,
     .run = kRunsItself},
    {.code = "cpp", .name = "C++", .endings = kCppEndings,
     .compiler = "c++", .flags = kCppFlags, .output = kOutputFile,
     .run = kRunsItself},
    {.code = "python3", .name = "Python 3", .endings = kPython3Endings,
     .interpreter = "python3", .run = kPythonRun, .syntax_check = kPythonCheck,
     .entry_point = "__main__.py"},
};

// Languages told by their ending, so that a program in one is named in its
// message, but not run here: each leaves this list when it becomes a row.
struct UnrunLanguage {
  std::string_view ending;
  std::string_view name;
};
constexpr UnrunLanguage kUnrunLanguages[] = {
    {".java", "Java"},  {".kt", "Kotlin"},     {".rs", "Rust"},         {".go", "Go"},
    {".js", "JavaScript"}, {".ts", "TypeScript"}, {".rb", "Ruby"},     {".hs", "Haskell"},
    {".pas", "Pascal"}, {".cs", "C#"},         {".ml", "OCaml"},        {".scala", "Scala"},
    {".f90", "Fortran"}, {".pl", "Perl"},      {".php", "PHP"},         {".lua", "Lua"},
    {".swift", "Swift"}, {".d", "D"},          {".ctd", "checktestdata"}, {".viva", "VIVA"},
    {".py2", "Python 2"}, {".sh", "shell"},    {".lisp", "Lisp"},       {".pro", "Prolog"}};

void append_joined(std::string* text, std::span<const std::string_view> words) {
  for (std::string_view w : words) {
    *text += ' ';
    *text += w;
  }
}

}  // namespace

std::span<const Language> languages() { return kLanguages; }

const Language* language_by_code(std::string_view code) {
  for (const Language& l : kLanguages)
    if (l.code == code) return &l;
  return nullptr;
}

const Language* language_by_ending(std::string_view ending) {
  for (const Language& l : kLanguages)
    for (std::string_view e : l.endings)
      if (e == ending) return &l;
  return nullptr;
}

std::string_view file_ending(std::string_view path) {
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  if (name == "..") return {};
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

const Language* language_of_file(std::string_view path) {
  std::string_view ending = file_ending(path);
  return ending.empty() ? nullptr : language_by_ending(ending);
}

std::string_view unrun_language_name(std::string_view ending) {
  for (const auto& u : kUnrunLanguages)
    if (u.ending == ending) return u.name;
  return {};
}

std::vector<std::string> fill_words(std::span<const std::string_view> words, const LineValues& values) {
  const std::pair<std::string_view, const std::string*> fills[] = {
      {"{source}", &values.source},
      {"{artefact}", &values.artefact},
      {"{interpreter}", &values.interpreter},
      {"{entry}", &values.entry}};
  std::vector<std::string> filled;
  for (std::string_view word : words) {
    if (word == "{sources}") {
      filled.insert(filled.end(), values.sources.begin(), values.sources.end());
      continue;
    }
    // One pass, so that a filled-in path holding "{entry}" stays as it is.
    std::string w;
    for (std::size_t at = 0; at < word.size();) {
      const std::pair<std::string_view, const std::string*>* hit = nullptr;
      for (const auto& fill : fills)
        if (word.substr(at).starts_with(fill.first)) hit = &fill;
      if (hit) {
        w += *hit->second;
        at += hit->first.size();
      } else {
        w += word[at++];
      }
    }
    filled.push_back(std::move(w));
  }
  return filled;
}

std::string how_it_runs(const Language& language) {
  std::string text;
  if (is_compiled(language)) {
    text = "built with " + std::string(language.compiler);
    append_joined(&text, language.flags);
    if (!language.libs.empty()) text += " ...";
    append_joined(&text, language.libs);
  } else {
    text = "run with " + std::string(language.interpreter);
  }
  return text;
}

}  // namespace crosscheck
