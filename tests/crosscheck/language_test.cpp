// The language table: its rows and lookups (a new language is a row of
// problem/language.cpp and its line in kRows below), the command lines made
// from a row, and the compiles and syntax checks of a problem's sources seen
// through a runner of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "matrix/execute.h"
#include "problem/language.h"
#include "support/run_program.h"

namespace crosscheck {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = FIXTURE_DIR;

// One line per row of the table: what the package format gives the language
// (code, endings) and how it is built and run here.
struct Row {
  std::string code;
  std::string name;
  std::vector<std::string> endings;
  std::string runs;  // how_it_runs
  std::string entry_point;
};
const Row kRows[] = {
    {"c", "C", {".c"}, "built with cc -std=c17 -O2 -static ... -lm", ""},
    {"cpp", "C++", {".cc", ".cpp", ".cxx", ".c++", ".C"}, "built with c++ -std=c++20 -O2 -static", ""},
    {"python3", "Python 3", {".py", ".py3"}, "run with python3", "__main__.py"},
    {"java", "Java", {".java"}, "built with javac -encoding UTF-8 -J-XX:+UseSerialGC", "Main"},
    {"kotlin", "Kotlin", {".kt"}, "built with kotlinc -include-runtime -J-XX:+UseSerialGC", "MainKt"},
    {"rust", "Rust", {".rs"}, "built with rustc -O --edition=2021", ""},
    {"go", "Go", {".go"}, "built with go build", ""},
    {"javascript", "JavaScript", {".js"}, "run with node", "main.js"},
    {"bash", "Bash", {".sh"}, "run with bash", ""},
    {"python2", "Python 2", {".py2"}, "run with python2", "__main__.py"},
    {"pypy3", "PyPy 3", {}, "run with pypy3", "__main__.py"},
    {"pascal", "Pascal", {".pas"}, "built with fpc -O2 -v0", ""},
    {"fortran", "Fortran", {".f90"}, "built with gfortran -O2 -static", ""},
    {"ada", "Ada", {".adb", ".ads"}, "built with gnatmake -O2", ""},
    {"haskell", "Haskell", {".hs"}, "built with ghc -O2", ""},
    {"ocaml", "OCaml", {".ml"}, "built with ocamlfind", ""},
    {"csharp", "C#", {".cs"}, "built with mcs -optimize+", ""},
    {"scala", "Scala", {".scala"}, "built with scalac", ""},
    {"php", "PHP", {".php"}, "run with php", "main.php"},
    {"ruby", "Ruby", {".rb"}, "run with ruby", ""},
    {"lisp", "Common Lisp", {".lisp", ".cl"}, "run with sbcl", "main.lisp"},
    {"prolog", "Prolog", {".pl"}, "run with swipl", ""},
    {"lua", "Lua", {".lua"}, "run with lua", ""},
    {"perl", "Perl", {".pm"}, "run with perl", ""},
    {"racket", "Racket", {".rkt"}, "run with racket", ""},
    {"cobol", "COBOL", {".cob"}, "built with cobc -x -O2", ""},
    {"d", "D", {".d"}, "built with gdc -O2", ""},
};

TEST(LanguageTable, EveryRowHasTheFormatsCodeAndEndings) {
  ASSERT_EQ(languages().size(), std::size(kRows));
  for (const Row& row : kRows) {
    const Language* by_code = language_by_code(row.code);
    ASSERT_NE(by_code, nullptr) << row.code;
    EXPECT_EQ(by_code->name, row.name);
    EXPECT_EQ(std::vector<std::string>(by_code->endings.begin(), by_code->endings.end()), row.endings)
        << row.code;
    EXPECT_EQ(how_it_runs(*by_code), row.runs);
    EXPECT_EQ(by_code->entry_point, row.entry_point) << row.code;
    EXPECT_FALSE(by_code->run.empty()) << row.code;
    for (const std::string& ending : row.endings) {
      EXPECT_EQ(language_by_ending(ending), by_code) << ending;
      EXPECT_EQ(language_of_file("dir.d/prog" + ending), by_code) << ending;
    }
  }
}

TEST(LanguageTable, NoCodeOrEndingIsInTwoRows) {
  std::set<std::string_view> codes, endings;
  for (const Language& l : languages()) {
    EXPECT_TRUE(codes.insert(l.code).second) << l.code;
    for (std::string_view e : l.endings) EXPECT_TRUE(endings.insert(e).second) << e;
  }
}

TEST(LanguageTable, EndingsCountTheirCaseAndUnknownOnesHaveNoRow) {
  const struct {
    const char* path;
    const char* code;  // "": no row
  } cases[] = {
      {"a.c", "c"},        {"a.C", "cpp"},     {"a.cc", "cpp"},  {"a.c++", "cpp"},
      {"x/y.py3", "python3"}, {"a.CPP", ""},   {"a.PY", ""},     {"a.java", "java"},
      {"a.py2", "python2"}, {"a.ts", ""},       {"Makefile", ""},   {".py", ""},      {"dir/.c", ""},
      {"dir.cpp/prog", ""}, {"a.", ""},        {"", ""},
  };
  for (const auto& c : cases) {
    const Language* l = language_of_file(c.path);
    EXPECT_EQ(l ? std::string(l->code) : "", c.code) << c.path;
  }
  EXPECT_EQ(language_by_ending("c"), nullptr);  // an ending keeps its dot
  EXPECT_EQ(language_by_code("C"), nullptr);
  EXPECT_EQ(language_by_code("python"), nullptr);
  // Known by name, not run: their messages name them.
  EXPECT_EQ(unrun_language_name(".ts"), "TypeScript");
  EXPECT_EQ(unrun_language_name(".java"), "");  // a row now
  EXPECT_EQ(unrun_language_name(".cpp"), "");
}

TEST(LanguageTable, FileEndingIsTheLastNamesOwn) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.tar.gz", ".gz"}, {"dir.x/a", ""}, {"/a/b.c", ".c"}, {".bashrc", ""}, {"a/..", ""}};
  for (const auto& [path, ending] : cases) EXPECT_EQ(file_ending(path), ending) << path;
}

TEST(LanguageTable, CommandLinesAreFilledInOnePass) {
  const std::string_view words[] = {"{interpreter}", "-cp", "{artefact}/lib", "{sources}", "{entry}"};
  LineValues values;
  values.interpreter = "/usr/bin/java";
  values.artefact = "/c/{entry}";  // a path holding a placeholder stays as it is
  values.sources = {"A.java", "B.java"};
  values.entry = "Main";
  EXPECT_EQ(fill_words(words, values),
            (std::vector<std::string>{"/usr/bin/java", "-cp", "/c/{entry}/lib", "A.java", "B.java", "Main"}));
  values.sources.clear();
  EXPECT_EQ(fill_words(words, values).size(), 4u);  // no sources: no word for them
}

// Answers every compile, check and version query as a working toolchain
// would, without starting one: a compile writes its output file.
class ToolchainFake final : public ProcessRunner {
 public:
  RunResult run(const RunRequest& request) override {
    RunResult r;
    r.end = End::Exited;
    auto output = std::find(request.args.begin(), request.args.end(), "-o");
    if (output != request.args.end() && output + 1 != request.args.end())
      support::write_file(*(output + 1), "built by the fake\n");
    std::lock_guard lock(mutex_);
    seen_.push_back(request);
    return r;
  }

  // Each request as "TOOL ARGS..." with the source folder as SRC and a
  // temporary output as TMP.
  std::vector<std::string> lines(const std::string& source_dir) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const RunRequest& request : seen_) {
      std::string line = fs::path(request.program).filename().string();
      for (const std::string& arg : request.args) {
        std::string shown = arg;
        if (shown.starts_with(source_dir)) shown = "SRC" + shown.substr(source_dir.size());
        // The build's own folder in the cache.
        if (std::size_t at = shown.find(".tmp/"); at != std::string::npos) shown = "TMP" + shown.substr(at + 4);
        if (shown.find('\n') != std::string::npos) shown = "SCRIPT";
        line += " " + shown;
      }
      all.push_back(line);
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  std::vector<double> compile_limits() {
    std::lock_guard lock(mutex_);
    std::vector<double> limits;
    for (const RunRequest& request : seen_)
      if (request.walled) limits.push_back(request.time_limit);
    return limits;
  }

 private:
  std::mutex mutex_;
  std::vector<RunRequest> seen_;
};

TEST(LanguageTable, CompilesChecksAndVersionQueriesGoThroughTheRunner) {
  ToolchainFake fake;
  support::TempDir cache;
  Settings settings;
  settings.bin_dir = kFixtures + "/bin";
  settings.cache_dir = cache.path();
  settings.jobs = 2;
  settings.runner = &fake;
  Problem problem = load_problem(kFixtures, "sources");
  Resolved resolved = resolve(problem, settings);
  EXPECT_TRUE(resolved.errors.empty()) << resolved.errors.front();

  const std::string src = kFixtures + "/sources";
  EXPECT_EQ(fake.lines(src), (std::vector<std::string>{
                                 "c++ --version",
                                 "c++ -std=c++20 -O2 -static SRC/broken.cpp -o TMP/out.bin -MD -MF TMP/deps",
                                 "c++ -std=c++20 -O2 -static SRC/check.cpp -o TMP/out.bin -MD -MF TMP/deps",
                                 "c++ -std=c++20 -O2 -static SRC/sum.cpp -o TMP/out.bin -MD -MF TMP/deps",
                                 "cc --version",
                                 "cc -std=c17 -O2 -static SRC/sum.c -o TMP/out.bin -lm -MD -MF TMP/deps",
                                 "python3 --version",
                                 "python3 -c SCRIPT SRC/gen.py",
                                 "python3 -c SCRIPT SRC/sum.py",
                             }));
  // The fake's builds are what the programs run; Python runs its source.
  const Command& cpp = resolved.commands.at("cpp");
  EXPECT_EQ(cpp.path.substr(0, cache.path().size()), cache.path());
  EXPECT_EQ(support::read_file(cpp.path), "built by the fake\n");
  const Command& py = resolved.commands.at("py");
  EXPECT_EQ(fs::path(py.path).filename(), "python3");
  EXPECT_EQ(py.args, (std::vector<std::string>{src + "/sum.py"}));
  EXPECT_EQ(py.script, src + "/sum.py");
}

// A shard runs the recorded builds; one that finds none compiles with the
// compile limit like any run.
TEST(LanguageTable, APrebuiltRunWithoutItsBuildCompilesWithinTheCompileLimit) {
  ToolchainFake fake;
  support::TempDir cache;
  Settings settings;
  settings.bin_dir = kFixtures + "/bin";
  settings.cache_dir = cache.path();
  settings.runner = &fake;
  settings.compile_limit = 42;
  settings.prefer_prebuilt = true;
  Problem problem = load_problem(kFixtures, "sources");
  Resolved resolved = resolve(problem, settings);
  EXPECT_TRUE(resolved.errors.empty()) << resolved.errors.front();
  std::vector<double> limits = fake.compile_limits();
  limits.erase(std::remove(limits.begin(), limits.end(), 60.0), limits.end());  // the Python checks
  EXPECT_EQ(limits, std::vector<double>(4, 42.0));
}

}  // namespace
}  // namespace crosscheck
