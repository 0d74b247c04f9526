// The languages a jury submits in, run as users run them: one tiny problem
// with a solution per required language (a wrong one in Java and in
// Kotlin) as a manifest and as a package, folder programs, a package's
// included files, a header edited between two runs, the JVM under the
// default limits and past its memory limit, and a missing toolchain.
// Kotlin's compiler takes seconds to start: its two sources are compiled
// once, the package run finds them in the manifest run's cache.

#include <gtest/gtest.h>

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
  EXPECT_NE(r.err.find("submissions/accepted/echo.sh: written in Bash: not installed here (apt-get install bash): not run\n"),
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
}

}  // namespace
