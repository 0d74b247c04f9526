// The languages a jury submits in, run as users run them: one tiny problem
// with a solution per required language (a wrong one in Java and in
// Kotlin) as a manifest and as a package, folder programs, a package's
// included files, a header edited between two runs, the JVM under the
// default limits and past its memory limit, and a missing toolchain.
// Kotlin's compiler takes seconds to start: its two sources are compiled
// once, the package run finds them in the manifest run's cache.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

support::RunResult crosscheck(const std::string& cache, std::vector<std::string> args) {
  std::vector<std::string> all = {"--cache", cache, "-j", "2", "--tl", "60"};
  all.insert(all.end(), args.begin(), args.end());
  return support::run("crosscheck", all);
}

// Writes a file of a package, its folders first.
void put(const support::TempDir& dir, const std::string& name, const std::string& text) {
  fs::create_directories(fs::path(dir.file(name)).parent_path());
  dir.write(name, text);
}

// A sum of the numbers of standard input, per language; `wrong` adds one.
struct Solution {
  std::string name;  // the program's name in the manifest
  std::string file;
  std::string text;
  bool wrong = false;
};

const std::vector<Solution> kSolutions = {
    {"c", "sum.c", "#include <stdio.h>\nint main(void) { long long a, s = 0; while (scanf(\"%lld\", &a) == 1) s += a;"
                   " printf(\"%lld\\n\", s); return 0; }\n"},
    {"cpp", "sum.cpp", "#include <cstdio>\nint main() { long long a, s = 0; while (std::scanf(\"%lld\", &a) == 1) s += a;"
                       " std::printf(\"%lld\\n\", s); }\n"},
    {"py", "sum.py", "import sys\nprint(sum(int(w) for w in sys.stdin.read().split()))\n"},
    {"java", "Sum.java",
     "import java.util.*;\npublic class Sum {\n  public static void main(String[] args) {\n"
     "    Scanner in = new Scanner(System.in);\n    long s = 0;\n    while (in.hasNextLong()) s += in.nextLong();\n"
     "    System.out.println(s);\n  }\n}\n"},
    {"java_wrong", "Wrong.java",
     "public class Wrong {\n  public static void main(String[] args) {\n    System.out.println(-1);\n  }\n}\n", true},
    {"kotlin", "sum.kt",
     "fun main() {\n    var s = 0L\n    while (true) {\n        val line = readLine() ?: break\n"
     "        for (w in line.split(' ')) if (w.isNotEmpty()) s += w.toLong()\n    }\n    println(s)\n}\n"},
    {"kotlin_wrong", "wrong.kt", "fun main() {\n    println(-1)\n}\n", true},
    {"rust", "sum.rs",
     "use std::io::Read;\nfn main() {\n    let mut t = String::new();\n    std::io::stdin().read_to_string(&mut t).unwrap();\n"
     "    let s: i64 = t.split_whitespace().map(|w| w.parse::<i64>().unwrap()).sum();\n    println!(\"{}\", s);\n}\n"},
    {"go", "sum.go",
     "package main\n\nimport \"fmt\"\n\nfunc main() {\n\tvar a, s int64\n\tfor {\n"
     "\t\tif _, err := fmt.Scan(&a); err != nil {\n\t\t\tbreak\n\t\t}\n\t\ts += a\n\t}\n\tfmt.Println(s)\n}\n"},
    {"js", "sum.js",
     "const t = require('fs').readFileSync(0, 'utf8');\nlet s = 0;\n"
     "for (const w of t.split(/\\s+/)) if (w) s += Number(w);\nconsole.log(s);\n"},
    {"bash", "sum.sh", "s=0\nfor w in $(cat); do s=$((s + w)); done\necho $s\n"},
};

TEST(Languages, EveryRequiredLanguageRunsFromAManifestAndFromAPackage) {
  support::TempDir cache, problem, package;
  std::string manifest = "main c\n";
  for (const Solution& s : kSolutions) {
    problem.write(s.file, s.text);
    manifest += "program " + s.name + " " + s.file + "\n";
    if (s.wrong) manifest += "expect " + s.name + " wrong\n";
    put(package, std::string("submissions/") + (s.wrong ? "wrong_answer/" : "accepted/") + s.file, s.text);
  }
  problem.write("manifest", manifest + "input 1 2 3\ninput 40 2\n");
  auto r = crosscheck(cache.path(), {"--json", "run", problem.path()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  json p = json::parse(r.out)["problems"][0];
  ASSERT_EQ(p["programs"].size(), kSolutions.size());
  for (const auto& t : p["tests"])
    for (std::size_t i = 0; i < kSolutions.size(); ++i) {
      std::string right = t["text"] == "input 1 2 3" ? "6\n" : "42\n";
      EXPECT_EQ(t["runs"][i]["answer"], kSolutions[i].wrong ? "-1\n" : right) << kSolutions[i].name << " " << t["runs"][i];
    }

  put(package, "problem.yaml", "problem_format_version: 2025-09\nname: sum\n");
  put(package, "data/secret/1.in", "1 2 3\n");
  put(package, "data/secret/1.ans", "6\n");
  put(package, "data/secret/2.in", "40 2\n");
  put(package, "data/secret/2.ans", "42\n");
  auto pr = crosscheck(cache.path(), {"run", package.path()});
  EXPECT_EQ(pr.status, 0) << pr.err << pr.out;
  EXPECT_EQ(pr.err.find("not run"), std::string::npos) << pr.err;
}

// A Java folder of two classes, a Python folder with a helper module, and
// the package's include/default/ file both use.
TEST(Languages, FolderProgramsAndIncludedFiles) {
  support::TempDir cache, package;
  put(package, "problem.yaml", "problem_format_version: 2025-09\nname: twice\n");
  put(package, "data/secret/1.in", "21\n");
  put(package, "data/secret/1.ans", "42\n");
  put(package, "include/default/factor.txt", "2\n");
  put(package, "submissions/accepted/java/Main.java",
                "public class Main {\n  public static void main(String[] a) throws Exception {\n"
                "    System.out.println(Helper.twice(new java.util.Scanner(System.in).nextLong()));\n  }\n}\n");
  put(package, "submissions/accepted/java/Helper.java",
                "public class Helper {\n  static long twice(long x) { return 2 * x; }\n}\n");
  put(package, "submissions/accepted/py/__main__.py", "import helper\nprint(helper.scaled(int(input())))\n");
  put(package, "submissions/accepted/py/helper.py",
                "import os\ndef scaled(x):\n    here = os.path.dirname(os.path.abspath(__file__))\n"
                "    return x * int(open(os.path.join(here, 'factor.txt')).read())\n");
  auto r = crosscheck(cache.path(), {"--json", "run", package.path()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  json runs = json::parse(r.out)["problems"][0]["tests"][0]["runs"];
  ASSERT_EQ(runs.size(), 2u) << runs;
  for (const auto& run : runs) EXPECT_EQ(run["answer"], "42\n") << run;
}

// The build cache's key covers the header a source includes: an edited
// header rebuilds, and the broken solution is found at once.
TEST(Languages, AnEditedHeaderRebuilds) {
  support::TempDir cache, problem;
  problem.write("harness.h", "inline long long answer(long long x) { return x + 1; }\n");
  problem.write("sol.cpp", "#include <cstdio>\n#include \"harness.h\"\n"
                           "int main() { long long x; if (std::scanf(\"%lld\", &x) == 1) std::printf(\"%lld\\n\", answer(x)); }\n");
  problem.write("manifest", "program sol sol.cpp\nprogram ref ref.py\nmain ref\ninput 41\n");
  problem.write("ref.py", "print(int(input()) + 1)\n");
  auto first = crosscheck(cache.path(), {"run", problem.path()});
  EXPECT_EQ(first.status, 0) << first.err << first.out;
  problem.write("harness.h", "inline long long answer(long long x) { return x - 1; }\n");
  auto second = crosscheck(cache.path(), {"--json", "run", problem.path()});
  json run = json::parse(second.out)["problems"][0]["tests"][0]["runs"][0];
  EXPECT_EQ(run["answer"], "40\n") << second.out;
}

// The JVM under the default limits: a tiny correct solution is accepted;
// one that allocates past the memory limit is ML.
TEST(Languages, TheJvmRunsUnderTheDefaultLimitsAndItsHeapIsItsMemory) {
  support::TempDir cache, problem;
  problem.write("Sum.java", kSolutions[3].text);
  problem.write("Hog.java",
                "public class Hog {\n  public static void main(String[] a) {\n    java.util.List<long[]> all = new java.util.ArrayList<>();\n"
                "    for (int i = 0; i < 1000; ++i) all.add(new long[1 << 20]);\n    System.out.println(all.size());\n  }\n}\n");
  problem.write("manifest", "memlimit 256\nprogram sum Sum.java\nprogram hog Hog.java\nmain sum\nexpect hog ml\ninput 1 2\n");
  auto r = crosscheck(cache.path(), {"--json", "run", problem.path()});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  json runs = json::parse(r.out)["problems"][0]["tests"][0]["runs"];
  EXPECT_EQ(runs[0]["answer"], "3\n") << runs;
  EXPECT_EQ(runs[1]["end"], "ML") << runs;
}

// Without bash on PATH, the Bash submission is set aside with one line and
// the rest runs.
TEST(Languages, AMissingToolchainSetsItsProgramAside) {
  support::TempDir cache, package, path;
  fs::create_symlink("/usr/bin/python3", path.file("python3"));
  put(package, "problem.yaml", "problem_format_version: 2025-09\nname: echo\n");
  put(package, "data/secret/1.in", "5\n");
  put(package, "data/secret/1.ans", "5\n");
  put(package, "submissions/accepted/echo.py", "print(input())\n");
  put(package, "submissions/accepted/echo.sh", "read x; echo $x\n");
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", path.path().c_str(), 1);
  auto r = crosscheck(cache.path(), {"run", package.path()});
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.err.find("submissions/accepted/echo.sh: written in Bash: not installed here (apt-get install bash, or run with "
                       "--install-toolchains): not run\n"),
            std::string::npos) << r.err;
  EXPECT_NE(r.out.find("1 program"), std::string::npos) << r.out;
}

// A compile error: the compiler's first error as FILE:LINE: message on a
// line of its own below the manifest line, per language; all it said in
// the JSON and on the page.
TEST(Languages, ACompileErrorShowsTheFirstErrorOnItsOwnLine) {
  struct Broken {
    std::string name, file, text, first;  // first: the shown error after "FILE:"
  };
  const std::vector<Broken> broken = {
      {"cpp", "bad.cpp", "int main() { int x = ; }\n", "1: expected primary-expression before ';' token"},
      {"java", "Bad.java", "public class Bad {\n  public static void main(String[] a) { int x = ; }\n}\n",
       "2: illegal start of expression"},
      {"rust", "bad.rs", "fn main() {\n    let x: i32 = y;\n}\n", "2: cannot find value `y` in this scope"},
      {"go", "bad.go", "package main\n\nfunc main() {\n\tx := 1\n}\n", "4: x declared and not used"},
  };
  support::TempDir cache, problem;
  std::string manifest = "program ref ref.py\nmain ref\n";
  for (const Broken& b : broken) {
    problem.write(b.file, b.text);
    manifest += "program " + b.name + " " + b.file + "\n";
  }
  problem.write("ref.py", "print(int(input()))\n");
  problem.write("manifest", manifest + "input 1\n");
  const std::string page = problem.file("report.html");
  auto r = crosscheck(cache.path(), {"--json", "run", problem.path(), "--html", page});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err.find("\\x0A"), std::string::npos) << r.err;
  json p = json::parse(r.out)["problems"][0];
  for (std::size_t i = 0; i < broken.size(); ++i) {
    const Broken& b = broken[i];
    const std::string at = problem.file("manifest") + ":" + std::to_string(i + 3) + ": program '" + b.name +
                           "' does not compile (exit ";
    const std::size_t line = r.err.find(at);
    ASSERT_NE(line, std::string::npos) << r.err;
    const std::size_t next = r.err.find('\n', line) + 1;
    const std::string shown = r.err.substr(next, r.err.find('\n', next) - next);
    // Go says "declared and not used" since 1.20, "declared but not used" before.
    std::string first = b.first;
    if (b.name == "go" && shown.find("declared but not used") != std::string::npos)
      first = "4: x declared but not used";
    EXPECT_EQ(shown, "    " + problem.file(b.file) + ":" + first) << r.err;
    EXPECT_NE(p["compiler_output"][b.name].get<std::string>().find(b.file), std::string::npos) << p["compiler_output"];
  }
  const std::string html = problem.read("report.html");
  EXPECT_NE(html.find("<h4>The compiler of rust</h4>"), std::string::npos);
  EXPECT_NE(html.find("<br>&nbsp;&nbsp;&nbsp;&nbsp;" + problem.file("bad.cpp") + ":1: "), std::string::npos);
}

// A package's program is placed at its own path; an assertion's stderr
// names the program, not its build in the cache.
TEST(Languages, APackageCompileErrorIsAtItsPathAndAnAssertNamesItsProgram) {
  support::TempDir cache, package;
  put(package, "problem.yaml", "problem_format_version: 2025-09\nname: asserts\n");
  put(package, "data/secret/1.in", "5\n");
  put(package, "data/secret/1.ans", "5\n");
  put(package, "submissions/accepted/echo.py", "print(input())\n");
  put(package, "submissions/run_time_error/sure.cpp", "#include <cassert>\nint main() { assert(1 == 2); }\n");
  put(package, "submissions/compile_error/bad.c", "int main(void) { return x; }\n");
  auto r = crosscheck(cache.path(), {"run", package.path()});
  const std::string bad = package.file("submissions/compile_error/bad.c");
  EXPECT_NE(r.err.find("crosscheck: " + bad + ": program 'compile_error/bad.c' does not compile (exit 1):\n    " + bad +
                       ":1: 'x' undeclared"),
            std::string::npos) << r.err;
  EXPECT_NE(r.out.find("ABRT run_time_error/sure.cpp: SIGABRT; stderr \"run_time_error/sure.cpp: /"), std::string::npos)
      << r.out;
}

// An exported package carries the header its solution includes (to
// include/cpp/) and a Java folder program as a folder, and runs the same with an empty cache; exported again from
// the package, the header stays.
TEST(Languages, AnExportedPackageCarriesItsHeadersAndBuildsWithAnEmptyCache) {
  support::TempDir cache, problem, out, fresh, again;
  problem.write("harness.h", "inline long long answer(long long x) { return x + 1; }\n");
  problem.write("sol.cpp", "#include <cstdio>\n#include \"harness.h\"\n"
                           "int main() { long long x; if (std::scanf(\"%lld\", &x) == 1) std::printf(\"%lld\\n\", answer(x)); }\n");
  problem.write("ref.py", "print(int(input()) + 1)\n");
  fs::create_directories(problem.file("jf"));
  problem.write("jf/Main.java", "public class Main {\n  public static void main(String[] a) {\n"
                                "    System.out.println(Helper.next(new java.util.Scanner(System.in).nextLong()));\n  }\n}\n");
  problem.write("jf/Helper.java", "public class Helper {\n  static long next(long x) { return x + 1; }\n}\n");
  problem.write("manifest", "program sol sol.cpp\nprogram ref ref.py\nprogram jf jf\nmain ref\nexpect jf accepted\ninput 41\n");
  const std::string exported = out.file("pkg");
  auto made = crosscheck(cache.path(), {"export", problem.path(), exported, "--layout", "package"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(fs::is_regular_file(exported + "/include/cpp/harness.h"));
  EXPECT_TRUE(fs::is_regular_file(exported + "/submissions/accepted/jf/Helper.java"));  // a folder stays one
  auto run = crosscheck(fresh.path(), {"--json", "run", exported});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  json runs = json::parse(run.out)["problems"][0]["tests"][0]["runs"];
  EXPECT_EQ(runs.size(), 3u) << runs;
  for (const auto& r : runs) EXPECT_EQ(r["answer"], "42\n") << r;
  const std::string twice = out.file("pkg2");
  auto copied = crosscheck(again.path(), {"export", exported, twice, "--layout", "package"});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_TRUE(fs::is_regular_file(twice + "/include/cpp/harness.h"));
  // The package exported from a package, with its included files, runs with an empty cache too.
  support::TempDir empty;
  auto rerun = crosscheck(empty.path(), {"run", twice});
  EXPECT_EQ(rerun.status, 0) << rerun.err << rerun.out;
}

// Runs crosscheck with PATH set to `path` only, as a machine without the
// other toolchains would.
support::RunResult crosscheck_on_path(const std::string& path, const std::string& cache, std::vector<std::string> args) {
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", path.c_str(), 1);
  auto r = crosscheck(cache, std::move(args));
  setenv("PATH", saved.c_str(), 1);
  return r;
}

// A script that stands in front of the system's Python, as a pyenv shim or
// a PyPy would: the real interpreter is what runs.
constexpr const char* kWrapper = "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n";

void put_executable(const support::TempDir& dir, const std::string& name, const std::string& text) {
  put(dir, name, text);
  fs::permissions(dir.file(name), fs::perms::owner_all, fs::perm_options::add);
}

// The table names each distinct toolchain once with the programs that use
// it; JSON names it per program.
TEST(Languages, TheTableNamesEachToolchainOnceUnderIt) {
  support::TempDir cache, problem;
  problem.write("a.py", "print(sum(map(int, input().split())))\n");
  problem.write("b.py", "print(sum(map(int, input().split())))\n");
  problem.write("c.cpp", kSolutions[1].text);
  problem.write("manifest", "program a a.py\nprogram b b.py\nprogram c c.cpp\nmain c\ninput 1 2\n");
  auto r = crosscheck(cache.path(), {"run", problem.path()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const std::size_t block = r.out.find("\ntoolchains:\n  python3 3.");
  ASSERT_NE(block, std::string::npos) << r.out;
  const std::size_t python_end = r.out.find('\n', block + 1 + 12);
  EXPECT_TRUE(r.out.substr(block, python_end - block).ends_with("): a, b")) << r.out;
  EXPECT_EQ(r.out.compare(python_end, 8, "\n  c++ 1"), 0) << r.out;
  EXPECT_NE(r.out.find("): c\n", python_end), std::string::npos) << r.out;
}

// --toolchain and a manifest's toolchain line choose the interpreter; a
// wrapper in front of it is run as what it stands for, asked once.
TEST(Languages, AChosenInterpreterRunsAsWhatItStandsFor) {
  support::TempDir cache, problem;
  put_executable(problem, "wrap", kWrapper);
  problem.write("a.py", "print(int(input()) * 2)\n");
  for (const bool by_option : {true, false}) {
    problem.write("manifest", std::string(by_option ? "" : "toolchain python3 ./wrap\n") + "program a a.py\ninput 21\n");
    std::vector<std::string> args = {"--json", "run", problem.path()};
    if (by_option) args.insert(args.begin(), {"--toolchain", "python3=" + problem.file("wrap")});
    auto r = crosscheck(cache.path(), args);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    json p = json::parse(r.out)["problems"][0];
    EXPECT_EQ(p["tests"][0]["runs"][0]["answer"], "42\n");
    const std::string shown = p["toolchains"]["a"];
    EXPECT_TRUE(shown.starts_with("wrap 3.")) << shown;
    EXPECT_EQ(shown.find(problem.path()), std::string::npos) << shown;  // the real one, not the wrapper
  }
}

// A chosen compiler installed in a folder of its own, outside the system's
// (its parts under PREFIX/libexec, as gcc's are), compiles behind the walls:
// chosen by the option, by a manifest's line, and through a link to it from
// a folder not named bin.
TEST(Languages, AChosenCompilerInstalledInAFolderOfItsOwnCompiles) {
  support::TempDir problem, install;
  const std::string prefix = install.file("gcc");
  put_executable(install, "gcc/libexec/cc1-stand-in", "#!/bin/sh\nexec /usr/bin/c++ \"$@\"\n");
  put_executable(install, "gcc/bin/g++", "#!/bin/sh\nexec " + prefix + "/libexec/cc1-stand-in \"$@\"\n");
  fs::create_directories(install.file("links"));
  fs::create_symlink(prefix + "/bin/g++", install.file("links/c++"));
  problem.write("sum.cpp", kSolutions[1].text);
  const struct {
    std::string option, line, named;
  } cases[] = {
      {"c++=" + prefix + "/bin/g++", "", "g++ "},
      {"", "toolchain c++ " + prefix + "/bin/g++\n", "g++ "},
      {"c++=" + install.file("links/c++"), "", "c++ "},
  };
  for (const auto& c : cases) {
    support::TempDir cache;  // each compiles anew
    problem.write("manifest", c.line + "program sum sum.cpp\ninput 1 2\n");
    std::vector<std::string> args = {"--json", "run", problem.path()};
    if (!c.option.empty()) args.insert(args.begin(), {"--toolchain", c.option});
    auto r = crosscheck(cache.path(), args);
    ASSERT_EQ(r.status, 0) << c.option << c.line << r.err << r.out;
    json p = json::parse(r.out)["problems"][0];
    EXPECT_EQ(p["tests"][0]["runs"][0]["answer"], "3\n") << c.option << c.line;
    const std::string shown = p["toolchains"]["sum"];
    EXPECT_TRUE(shown.starts_with(c.named)) << shown;
    EXPECT_TRUE(shown.ends_with("(" + prefix + "/bin/g++)")) << shown;
  }
}

// A choice that cannot be made is one line and exit 2, nothing run.
TEST(Languages, AnUnusableToolchainChoiceIsRefused) {
  support::TempDir cache, problem;
  problem.write("a.py", "print(input())\n");
  problem.write("plain", "not executable\n");
  const std::string manifest = "program a a.py\ninput 1\n";
  const struct {
    std::string option, manifest_line, said;
  } cases[] = {
      {"python3=" + problem.file("plain"), "", "crosscheck: --toolchain python3=" + problem.file("plain") + ": " +
                                                   problem.file("plain") + " is not an executable file\n"},
      {"pyhton3=/usr/bin/python3", "", "crosscheck: --toolchain pyhton3=/usr/bin/python3: 'pyhton3' is no compiler"},
      {"python3", "", "crosscheck: --toolchain python3: takes NAME=PROGRAM"},
      {"python3=no-such-python-here", "", "crosscheck: --toolchain python3=no-such-python-here: no no-such-python-here on PATH\n"},
      {"", "toolchain python3 ./plain\n", problem.file("manifest") + ":1: toolchain python3: " + problem.file("plain") +
                                             " is not an executable file\n"},
      {"", "toolchain python3 /usr/bin/python3\ntoolchain python3 /usr/bin/python3\n",
       problem.file("manifest") + ":2: 'toolchain python3' named twice\n"},
  };
  for (const auto& c : cases) {
    problem.write("manifest", c.manifest_line + manifest);
    std::vector<std::string> args = {"run", problem.path()};
    if (!c.option.empty()) args.insert(args.begin(), {"--toolchain", c.option});
    auto r = crosscheck(cache.path(), args);
    EXPECT_EQ(r.status, 2) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("input 1 "), std::string::npos) << r.out;  // no matrix
  }
}

// A package's `language: pypy3` runs under pypy3 where it is installed (a
// stand-in here); where it is not, that program is set aside with one line.
TEST(Languages, PyPyRunsWhereInstalledAndIsSetAsideWhereNot) {
  support::TempDir cache, package, bin;
  fs::create_symlink("/usr/bin/python3", bin.file("python3"));
  put(package, "problem.yaml", "problem_format_version: 2025-09\nname: pypy\n");
  put(package, "data/secret/1.in", "5\n");
  put(package, "data/secret/1.ans", "5\n");
  put(package, "submissions/accepted/echo.py", "print(input())\n");
  put(package, "submissions/accepted/fast.py", "print(input())\n");
  put(package, "submissions/submissions.yaml", "accepted/fast.py:\n  language: pypy3\n");
  auto without = crosscheck_on_path(bin.path(), cache.path(), {"run", package.path()});
  EXPECT_EQ(without.status, 0) << without.err << without.out;
  EXPECT_NE(without.err.find("submissions/accepted/fast.py: written in PyPy 3: not installed here (apt-get install pypy3, "
                             "or run with --install-toolchains): not run\n"),
            std::string::npos) << without.err;
  put_executable(bin, "pypy3", kWrapper);
  auto with = crosscheck_on_path(bin.path(), cache.path(), {"--json", "run", package.path()});
  ASSERT_EQ(with.status, 0) << with.err << with.out;
  json p = json::parse(with.out)["problems"][0];
  ASSERT_EQ(p["programs"].size(), 2u) << p["programs"];
  EXPECT_TRUE(p["toolchains"]["accepted/fast.py"].get<std::string>().starts_with("pypy3 ")) << p["toolchains"];
}

// --install-toolchains installs, through apt-get (a stand-in that logs and
// "installs" pypy3), exactly the packages the set-aside programs need, then
// runs them; without the option nothing is installed. A failed install is
// exit 2 with apt-get's last line.
TEST(Languages, InstallToolchainsInstallsWhatTheSetAsideProgramsNeed) {
  support::TempDir cache, package, bin;
  fs::create_symlink("/usr/bin/python3", bin.file("python3"));
  const std::string log = bin.file("apt.log");
  put_executable(bin, "sudo", "#!/bin/sh\n[ \"$1\" = -n ] && shift\n[ \"$1\" = -l ] && exit 0\nexec \"$@\"\n");
  put_executable(bin, "apt-get", "#!/bin/sh\necho \"$DEBIAN_FRONTEND $*\" >>" + log + "\n" +
                                     "[ \"$1\" = install ] && printf '#!/bin/sh\\nexec /usr/bin/python3 \"$@\"\\n' >" +
                                     bin.file("pypy3") + " && chmod +x " + bin.file("pypy3") + "\nexit 0\n");
  put(package, "problem.yaml", "problem_format_version: 2025-09\nname: pypy\n");
  put(package, "data/secret/1.in", "5\n");
  put(package, "data/secret/1.ans", "5\n");
  put(package, "submissions/accepted/echo.py", "print(input())\n");
  put(package, "submissions/accepted/fast.py", "print(input())\n");
  put(package, "submissions/submissions.yaml", "accepted/fast.py:\n  language: pypy3\n");
  auto asked_not = crosscheck_on_path(bin.path(), cache.path(), {"run", package.path()});
  EXPECT_EQ(asked_not.status, 0) << asked_not.err;
  EXPECT_FALSE(fs::exists(log));
  auto installed = crosscheck_on_path(bin.path(), cache.path(), {"--install-toolchains", "--json", "run", package.path()});
  ASSERT_EQ(installed.status, 0) << installed.err << installed.out;
  EXPECT_EQ(support::read_file(log), "noninteractive install -y -qq pypy3\n");
  EXPECT_NE(installed.err.find("crosscheck: installing pypy3 for the programs set aside (apt-get install -y pypy3)\n"),
            std::string::npos) << installed.err;
  EXPECT_EQ(json::parse(installed.out)["problems"][0]["programs"].size(), 2u);

  fs::remove(bin.file("pypy3"));
  fs::remove(log);
  put_executable(bin, "apt-get", "#!/bin/sh\necho \"$*\" >>" + log +
                                     "\n[ \"$1\" = update ] && exit 0\necho 'E: Unable to locate package pypy3' >&2\nexit 100\n");
  auto failed = crosscheck_on_path(bin.path(), cache.path(), {"--install-toolchains", "run", package.path()});
  EXPECT_EQ(failed.status, 2) << failed.err;
  EXPECT_NE(failed.err.find("cannot install pypy3: apt-get install ended with exit 100: E: Unable to locate package pypy3"),
            std::string::npos) << failed.err;
  EXPECT_EQ(support::read_file(log), "install -y -qq pypy3\nupdate -qq\ninstall -y -qq pypy3\n");
}

// Runs crosscheck as one who is not root, with PATH set to `path` only: as
// this test's user, or as nobody (setpriv) where that is root.
support::RunResult crosscheck_as_a_user(const std::string& path, const std::string& cache, std::vector<std::string> args) {
  if (geteuid() != 0) return crosscheck_on_path(path, cache, std::move(args));
  support::TempDir said;
  std::string line = "cd / && /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/env PATH=" + path +
                     " " + support::bin_path("crosscheck") + " --cache " + cache;
  for (const std::string& arg : args) line += " '" + arg + "'";
  line += " >" + said.file("out") + " 2>" + said.file("err");
  const int status = std::system(line.c_str());
  support::RunResult r;
  r.exited = WIFEXITED(status);
  r.status = r.exited ? WEXITSTATUS(status) : -1;
  r.out = said.read("out");
  r.err = said.read("err");
  return r;
}

// Neither root nor a sudo that installs without a password: one line says
// what installing needs and the command to run by hand, and apt-get never
// runs; sudo is asked first (`sudo -n -l`), which runs nothing.
TEST(Languages, InstallToolchainsWithoutRootSaysHowToInstallByHand) {
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to be another user";
  support::TempDir cache, package, bin;
  for (const support::TempDir* dir : {&cache, &package, &bin})  // nobody reads them, and writes the cache
    fs::permissions(dir->path(), dir == &cache ? fs::perms::all : fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::create_symlink("/usr/bin/python3", bin.file("python3"));
  const std::string log = cache.file("apt.log");
  put(bin, "apt-get", "#!/bin/sh\necho \"$*\" >>" + log + "\nexit 0\n");
  fs::permissions(bin.file("apt-get"), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  put(package, "problem.yaml", "problem_format_version: 2025-09\nname: pypy\n");
  put(package, "data/secret/1.in", "5\n");
  put(package, "data/secret/1.ans", "5\n");
  put(package, "submissions/accepted/fast.py", "print(input())\n");
  put(package, "submissions/submissions.yaml", "accepted/fast.py:\n  language: pypy3\n");
  const struct {
    const char* what;
    std::string sudo;  // "": none on PATH
    std::string said;
  } cases[] = {
      {"sudo asks for a password", "#!/bin/sh\necho \"$*\" >>" + log + ".sudo\necho 'sudo: a password is required' >&2\nexit 1\n",
       "cannot install pypy3: installing needs root or sudo without a password (sudo -n), and sudo -n refused "
       "(sudo: a password is required); run by hand: sudo apt-get install -y pypy3\n"},
      {"no sudo", "",
       "cannot install pypy3: installing needs root or sudo without a password (sudo -n), and there is no sudo; "
       "as root, run: apt-get install -y pypy3\n"},
  };
  for (const auto& c : cases) {
    fs::remove(bin.file("sudo"));
    if (!c.sudo.empty()) {
      put(bin, "sudo", c.sudo);
      fs::permissions(bin.file("sudo"), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }
    auto r = crosscheck_as_a_user(bin.path(), cache.path(), {"--install-toolchains", "run", package.path()});
    EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
    const std::size_t at = r.err.find(c.said);
    EXPECT_NE(at, std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find(c.said, at + 1), std::string::npos) << c.what << ": said once: " << r.err;
    EXPECT_EQ(r.err.find("installing pypy3"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(log)) << c.what;
  }
  // Asked whether it may run the install, with -n: never a prompt.
  EXPECT_TRUE(support::read_file(log + ".sudo").starts_with("-n -l ")) << support::read_file(log + ".sudo");
  EXPECT_NE(support::read_file(log + ".sudo").find(" install -y -qq pypy3\n"), std::string::npos);
}

}  // namespace
