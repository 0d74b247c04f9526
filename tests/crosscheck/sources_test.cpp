// A setter's own problem: programs built from sources and cached, a checker
// that needs main's answer, `crosscheck new`, problems named by path, and
// the manifest's messages.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "problem/language.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// FIXTURE_DIR is a macro the build must define as a string; without it the file does not compile.
const std::string kFixtures = FIXTURE_DIR;

// A generous time limit: the skeleton's Python starts slowly on a busy machine.
support::RunResult crosscheck(const std::string& cache, std::vector<std::string> args,
                              const std::string& cwd = "") {
  // Options shared by these tests come first, and the caller's arguments, with the subcommand
  // among them, follow. The cache folder is a parameter because each test brings its own temporary
  // one, so the builds it counts are its own.
  std::vector<std::string> all = {"--problems", kFixtures, "--bin", kFixtures + "/bin",
                                  "--cache", cache, "-j", "2", "--tl", "120"};
  all.insert(all.end(), args.begin(), args.end());
  return support::run("crosscheck", all, "", cwd);
}

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// is found twice in "aaa". An empty part would match at each position and once at the end, giving
// the length plus one.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each cached build with its inode and modification time.
std::map<std::string, std::pair<ino_t, long long>> cache_entries(const std::string& dir) {
  // The pair changes whichever way a build is redone: a file renamed into place has a new inode,
  // one rewritten in place has a new time. Comparing two of these maps therefore shows whether a
  // run compiled again.
  std::map<std::string, std::pair<ino_t, long long>> all;
  // The iterator does not descend, so the kept runs' folder is a single entry. Its own
  // modification time is still recorded, and that moves when something is added to or removed from
  // it.
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    EXPECT_EQ(stat(e.path().c_str(), &st), 0);
    // Seconds and nanoseconds are joined in one number, 2 s and 5 ns being 2000000005, so that a
    // rebuild within the same second still shows.
    all[e.path().filename().string()] = {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return all;
}

// The order of the calls matters: the first run fills an empty cache, the second must find it
// full, and clean-cache must then count and remove what both left behind.
TEST(Sources, BuiltOnceCachedAndACompileErrorLeavesTheRestRunning) {
  support::TempDir cache;
  auto first = crosscheck(cache.path(), {"--json", "run", "sources"});
  // One program that does not compile makes the status 2, yet the JSON is still written in full.
  // ASSERT stops the test here, because parsing the output of a run that failed otherwise would
  // throw and hide the message.
  ASSERT_EQ(first.status, 2) << first.err;
  json p = json::parse(first.out)["problems"][0];
  // The programs keep the manifest's order, and the runs of a test follow it. Indexes 0 to 2 below
  // are thus the three that build, and index 3 is 'bad'.
  EXPECT_EQ(p["programs"], json::array({"cpp", "c", "py", "bad"}));
  for (const auto& t : p["tests"]) {
    for (int i = 0; i < 3; ++i) {
      // Group A for all three means that their answers agree, so C++, C and Python read the input
      // alike.
      EXPECT_EQ(t["runs"][i]["group"], "A") << t["text"];
      EXPECT_EQ(t["runs"][i]["answer"], t["text"] == "input 1 2" ? "3\n" : "10\n");
      // The checker fails without a third argument: accepted means it got main's answer.
      EXPECT_EQ(t["runs"][i]["checker"]["accepted"], true) << t["runs"][i]["checker"];
      EXPECT_EQ(t["runs"][i]["checker"]["comment"], t["text"] == "input 1 2" ? "ok 3" : "ok 10");
    }
    // A program without a build still has its place in the list, with a reason instead of an
    // answer; dropping it would shift the indexes of the programs after it.
    EXPECT_EQ(t["runs"][3]["skip"], "compile error");
  }
  // The message points at the manifest line that declares the program. It must appear once for the
  // whole problem, although 'bad' is skipped again in each test.
  const std::string where = kFixtures + "/sources/manifest:5: program 'bad' does not compile (exit 1):";
  EXPECT_EQ(count(first.err, where), 1u) << first.err;
  // These are GCC's words, with the plain quotes it prints in the C locale; another compiler or a
  // UTF-8 locale would word or quote the error differently.
  EXPECT_EQ(count(first.err, "'missing_name' was not declared"), 1u) << first.err;

  // Taken before the second run, to be compared with the state after it. The size checked below is
  // three sources times three files, which is nine, plus the one folder: 10.
  auto built = cache_entries(cache.path());
  // sum.cpp, sum.c, check.cpp, each with its hash and its recipe, and the
  // kept runs' folder runs/; nothing left of broken.cpp.
  EXPECT_EQ(built.size(), 10u);
  EXPECT_TRUE(built.count("runs"));
  // Without --json this time, so that the table can be searched for CE. The status stays 2: good
  // builds taken from the cache do not hide the one that fails.
  auto second = crosscheck(cache.path(), {"run", "sources"});
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(cache_entries(cache.path()), built);  // nothing compiled again
  EXPECT_NE(second.out.find("CE"), std::string::npos) << second.out;

  // A build is counted once although it consists of three files, hence 3 and not 9. The kept runs
  // are counted on a line of their own, with their own folder.
  auto cleaned = crosscheck(cache.path(), {"clean-cache"});
  EXPECT_EQ(cleaned.status, 0);
  EXPECT_EQ(cleaned.out, "removed 3 builds from " + cache.path() + "\nremoved 6 kept runs from " + cache.path() +
                            "/runs\n");
  // An empty folder means that runs/ itself is gone too, not merely what was in it, while the
  // cache folder stays.
  EXPECT_TRUE(fs::is_empty(cache.path()));
}

// `new --language L` writes sum and sum_int in L (the C++ sum beside them,
// Python's for C++), and the problem runs green: every expectation met.
void expect_new_in_language_runs_green(const std::string& language, const std::vector<std::string>& files) {
  // The order of `files` is part of the contract: the first is the program sum, the second
  // sum_int, and both are read by index, so a list needs at least two names. Names after these are
  // checked for existence alone.
  support::TempDir cache, work;
  // file() gives a path and creates nothing, so `new` has to make the folder itself.
  const std::string dir = work.file("sum_" + language);
  auto made = crosscheck(cache.path(), {"new", dir, "--language", language});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const std::string& f : files) EXPECT_TRUE(fs::is_regular_file(dir + "/" + f)) << language << ": " << f;
  const std::string manifest = support::read_file(dir + "/manifest");
  // The blanks align the file names: "sum" and six blanks are as wide as "sum_int" and two. The
  // line break in the first search ensures that nothing follows the file name of sum; the second
  // leaves room for more text on the line.
  EXPECT_NE(manifest.find("program sum      " + files[0] + "\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("program sum_int  " + files[1]), std::string::npos) << manifest;
  // The folder is given by its path, as it does not lie under the --problems folder that
  // crosscheck() passes.
  auto run = crosscheck(cache.path(), {"run", dir});
  EXPECT_EQ(run.status, 0) << language << "\n" << run.out << run.err;
  EXPECT_NE(run.out.find("expectations: all 3 met"), std::string::npos) << language << "\n" << run.out;
}

TEST(Sources, NewProblemInAnotherLanguageRunsGreen) {
  // C++ is not listed, because `new` without --language writes it and a later test covers that. In
  // each row the third name is the C++ sum that comes with the other two.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"java", {"Sum.java", "SumInt.java", "sum.cpp"}},
      {"python3", {"sum.py", "sum_int.py", "sum.cpp"}},
      {"c", {"sum.c", "sum_int.c", "sum.cpp"}},
      {"rust", {"sum.rs", "sum_int.rs", "sum.cpp"}},
      {"go", {"sum.go", "sum_int.go", "sum.cpp"}},
      {"javascript", {"sum.js", "sum_int.js", "sum.cpp"}},
  };
  // An ASSERT that fails in the helper leaves the helper alone, so the loop goes on and one run
  // reports on each language.
  for (const auto& [language, files] : cases) expect_new_in_language_runs_green(language, files);
}

// Kotlin's compiler takes seconds: a test of its own, run beside the rest.
TEST(Sources, NewProblemInKotlinRunsGreen) {
  expect_new_in_language_runs_green("kotlin", {"sum.kt", "sum_int.kt", "sum.cpp"});
}

// Refusal has to come before anything is written: the last check wants no folder at all, not even
// an empty one.
TEST(Sources, NewProblemInALanguageWithoutASkeletonIsRefused) {
  support::TempDir cache, work;
  auto made = crosscheck(cache.path(), {"new", work.file("p"), "--language", "cobol"});
  EXPECT_EQ(made.status, 2);
  // The whole message is compared, so a new skeleton, or another order of the list, has to be
  // entered here as well.
  EXPECT_EQ(made.err, "crosscheck: new --language cobol: no skeleton in that language (there are: cpp, c, "
                      "python3, java, kotlin, rust, go, javascript)\n");
  EXPECT_FALSE(fs::exists(work.file("p")));
}

// Follows one problem from its creation through run and stress to a second `new`. The steps share
// the folder: the last one needs it to be filled by the first.
TEST(Sources, NewProblemRunsGreenByPathFromAnotherFolder) {
  support::TempDir cache, work;
  const std::string dir = work.file("maxsum");
  auto made = crosscheck(cache.path(), {"new", dir});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* f : {"manifest", "sum.cpp", "sum_int.cpp", "sum.py", "gen.cpp", "check.cpp",
                        "validate.py", "tests/max.in"})
    EXPECT_TRUE(fs::is_regular_file(dir + "/" + f)) << f;
  // Approved by the setter once the matrix is right, never by the skeleton.
  EXPECT_FALSE(fs::exists(dir + "/approved"));
  // Its comment says how each ending of the language table runs, in lines of 78 columns at most.
  const std::string manifest = support::read_file(dir + "/manifest");
  // Takes the text before the first program line, which is the manifest's leading comment. The
  // line break in the search keeps the word "program" inside a comment line from ending it early.
  std::string said = manifest.substr(0, manifest.find("\nprogram "));
  std::string joined = said;
  // Undoes the wrapping: a line break with the comment sign and blank after it becomes one blank,
  // so that a phrase split over two lines can be found. Each round removes a line break, so the
  // loop ends.
  for (std::size_t at; (at = joined.find("\n# ")) != std::string::npos;) joined.replace(at, 3, " ");
  // The blanks around the ending matter: without them .c would be found inside .cc or .cpp. A new
  // ending in the language table fails here until the skeleton's comment mentions it.
  for (const crosscheck::Language& language : crosscheck::languages())
    for (std::string_view ending : language.endings)
      EXPECT_NE(joined.find(" " + std::string(ending) + " "), std::string::npos) << ending << "\n" << said;
  EXPECT_NE(joined.find(" By its ending, FILE is .c built with cc -std=c17 -O2 -static ... -lm; .cc"),
            std::string::npos) << said;
  // Widths are measured on the text as written, not on the joined copy, which has no breaks left
  // to measure.
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 78u) << line;
  // Started in the root folder, so neither the working directory nor the --problems folder can
  // help to find the problem: the path alone has to do it. The heading then names the problem by
  // the last part of that path.
  auto run = crosscheck(cache.path(), {"run", dir}, "/");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("== maxsum: 3 programs"), std::string::npos) << run.out;
  // A plain word is a folder of the working directory when --problems has no such problem.
  auto relative = crosscheck(cache.path(), {"run", "maxsum"}, work.path());
  EXPECT_EQ(relative.status, 0) << relative.err;
  // A slash at the end of the path must be accepted too. Status 1 is the wanted outcome here:
  // stress found a separation, although the run above was green because its expectations were met.
  auto between = crosscheck(cache.path(), {"stress", dir + "/", "--between", "sum,sum_int", "--runs", "20"}, "/");
  EXPECT_EQ(between.status, 1) << between.err;
  EXPECT_NE(between.out.find("the checker rejected the answer of sum_int"), std::string::npos) << between.out;

  // The folder is filled by now, so `new` must refuse it rather than write over the setter's
  // files.
  auto again = crosscheck(cache.path(), {"new", dir});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err, "crosscheck: " + dir + " is not empty (give a new or empty folder)\n");
}

// A sum program per language code; a row of the language table without one
// fails here.
const std::map<std::string, std::string> kSumIn = {
    {"c", "#include <stdio.h>\nint main(void) { long long a, s = 0; while (scanf(\"%lld\", &a) == 1) s += a;"
          " printf(\"%lld\\n\", s); return 0; }\n"},
    {"cpp", "#include <cstdio>\nint main() { long long a, s = 0; while (std::scanf(\"%lld\", &a) == 1) s += a;"
            " std::printf(\"%lld\\n\", s); }\n"},
    {"python3", "import sys\nprint(sum(int(w) for w in sys.stdin.read().split()))\n"},
    {"python2", "import sys\nprint sum(int(w) for w in sys.stdin.read().split())\n"},
    {"pypy3", "import sys\nprint(sum(int(w) for w in sys.stdin.read().split()))\n"},  // no ending: chosen by code
    {"java", "class sum { public static void main(String[] a) { java.util.Scanner in = new java.util.Scanner(System.in);"
             " long s = 0; while (in.hasNextLong()) s += in.nextLong(); System.out.println(s); } }\n"},
    {"kotlin", "fun main() { println(generateSequence(::readLine).flatMap { it.split(' ').asSequence() }"
               ".filter { it.isNotEmpty() }.map { it.toLong() }.sum()) }\n"},
    {"rust", "use std::io::Read;\nfn main() { let mut t = String::new(); std::io::stdin().read_to_string(&mut t).unwrap();"
             " println!(\"{}\", t.split_whitespace().map(|w| w.parse::<i64>().unwrap()).sum::<i64>()); }\n"},
    {"go", "package main\nimport \"fmt\"\nfunc main() { var a, s int64; for { if _, e := fmt.Scan(&a); e != nil { break }; s += a }; fmt.Println(s) }\n"},
    {"javascript", "let s = 0; for (const w of require('fs').readFileSync(0, 'utf8').split(/\\s+/)) if (w) s += Number(w); console.log(s);\n"},
    {"bash", "s=0; for w in $(cat); do s=$((s + w)); done; echo $s\n"},
    {"pascal", "var a, s: int64; begin s := 0; while not seekeof do begin read(a); s := s + a end; writeln(s) end.\n"},
    {"fortran", "program sum\n  integer(8) :: a, s, e\n  s = 0\n  do\n    read(*, *, iostat=e) a\n    if (e /= 0) exit\n"
                "    s = s + a\n  end do\n  print '(i0)', s\nend program sum\n"},
    {"ada", "with Ada.Text_IO; use Ada.Text_IO;\nwith Ada.Long_Long_Integer_Text_IO; use Ada.Long_Long_Integer_Text_IO;\n"
            "procedure Sum is\n  A, S : Long_Long_Integer := 0;\nbegin\n  while not End_Of_File loop\n    Get (A);\n"
            "    S := S + A;\n    Skip_Line;\n  end loop;\n  Put (S, 0);\n  New_Line;\nend Sum;\n"},
    {"haskell", "main = interact $ \\t -> show (sum (map read (words t) :: [Integer])) ++ \"\\n\"\n"},
    {"ocaml", "let () = let s = ref 0 in (try while true do Scanf.scanf \" %d\" (fun a -> s := !s + a) done with _ -> ()); Printf.printf \"%d\\n\" !s\n"},
    {"csharp", "using System; using System.Linq; class Sum { static void Main() { Console.WriteLine(Console.In.ReadToEnd()"
               ".Split((char[])null, StringSplitOptions.RemoveEmptyEntries).Sum(long.Parse)); } }\n"},
    {"scala", "object sum { def main(a: Array[String]): Unit = println(scala.io.Source.stdin.mkString.split(\"\\\\s+\").filter(_.nonEmpty).map(_.toLong).sum) }\n"},
    {"php", "<?php echo array_sum(preg_split('/\\s+/', trim(stream_get_contents(STDIN)))), \"\\n\";\n"},
    {"ruby", "puts STDIN.read.split.map(&:to_i).sum\n"},
    {"lisp", "(print-object (loop for a = (read *standard-input* nil) while a sum a) *standard-output*) (terpri)\n"},
    {"prolog", "main :- read_term(user_input, _, []), halt.\n"},
    {"lua", "local s = 0 for w in io.read('a'):gmatch('%S+') do s = s + tonumber(w) end print(math.floor(s))\n"},
    {"perl", "my $s = 0; $s += $_ for split ' ', join '', <STDIN>; print \"$s\\n\";\n"},
    {"racket", "#lang racket\n(displayln (for/sum ([a (in-port read)]) a))\n"},
    {"cobol", ""},
    {"d", "import std.stdio, std.algorithm, std.conv, std.array; void main() { writeln(stdin.byLine.map!(l => l.split.map!(to!long).sum).sum); }\n"},
};

// Rows whose toolchain is not installed here are set aside; Kotlin's one is
// slow to start and has its compiles in languages_test.cpp.
bool runs_here(const crosscheck::Language& language) {
  // An empty answer from missing_toolchain means that nothing is missing. The four codes named
  // here are set aside whatever is installed, but the test still demands an entry in kSumIn for
  // them, since it looks that up before it asks this function.
  return crosscheck::missing_toolchain(language).empty() && language.code != "kotlin" &&
         language.code != "prolog" && language.code != "cobol" && language.code != "ada";
}

// Builds one problem with a program for each ending that can run here, and runs them all on one
// test. The input is 3, so each sum is 3, and c_only prints the constant 3 to agree with them.
TEST(Sources, EveryEndingOfTheLanguageTableRunsAndCaseTellsCFromCpp) {
  support::TempDir cache, dir;
  // The main program is named before any program is declared, so the manifest must allow the
  // forward reference. c_only is chosen because it is there whichever toolchains are installed.
  std::string manifest = "main c_only\n";
  std::vector<std::string> names;
  for (const crosscheck::Language& language : crosscheck::languages()) {
    // Comes before the check of the toolchain, so that a language without a sum program fails on
    // every machine and not just where its compiler is installed.
    ASSERT_TRUE(kSumIn.count(std::string(language.code))) << language.code << " has no sum program here";
    if (!runs_here(language)) continue;
    // A language with several endings gives as many programs from the same text. One without
    // endings, as pypy3, adds none.
    for (std::string_view ending : language.endings) {
      std::string file = "sum" + std::string(ending);
      dir.write(file, kSumIn.at(std::string(language.code)));
      // Numbered names, ending0, ending1 and so on, avoid building a name from an ending, which
      // starts with a dot and may differ from another in case alone. The position in `names` is
      // also the position of the run in the results.
      names.push_back("ending" + std::to_string(names.size()));
      manifest += "program " + names.back() + " " + file + "\n";
    }
  }
  // C that is no C++: built as C from .c, refused as C++ from .C.
  const std::string c_only = "#include <stdio.h>\nint main(void) { int class = 3; printf(\"%d\\n\", class); return 0; }\n";
  // `class` is an ordinary name in C and a keyword in C++, so the same text compiles under one
  // ending and is refused under the other.
  dir.write("c_only.c", c_only);
  dir.write("c_only.C", c_only);
  manifest += "program c_only c_only.c\nprogram c_only_upper c_only.C\ninput 3\n";
  dir.write("manifest", manifest);

  auto r = crosscheck(cache.path(), {"--json", "run", dir.path()});
  EXPECT_EQ(r.status, 2) << r.err;
  // The manifest is named once in all the messages, so the refused C++ program is the only one
  // with a complaint; a sum program that failed to build would add another.
  EXPECT_EQ(count(r.err, dir.path() + "/manifest:"), 1u) << r.err;
  EXPECT_EQ(count(r.err, "program 'c_only_upper' does not compile (exit 1):"), 1u) << r.err;
  json runs = json::parse(r.out)["problems"][0]["tests"][0]["runs"];
  // The two c_only programs are declared last, hence two more runs than names. A wrong count stops
  // the test here, before the indexes below point at the wrong programs.
  ASSERT_EQ(runs.size(), names.size() + 2);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(runs[i]["answer"], "3\n") << names[i];
  EXPECT_EQ(runs[names.size()]["answer"], "3\n");
  EXPECT_EQ(runs[names.size() + 1]["skip"], "compile error");
}

// The fixture has five mistakes on four lines, and all must be reported in one go: stopping at the
// first would make a setter mend the manifest one run at a time.
TEST(Sources, ManifestMessagesCarryTheirLineOnceWithASuggestion) {
  support::TempDir cache;
  auto r = crosscheck(cache.path(), {"run", "messages"});
  EXPECT_EQ(r.status, 2);
  const std::string m = kFixtures + "/messages/manifest";
  for (const std::string& expected : std::vector<std::string>{
           m + ":1: unknown program 'cta.sh' (no program at " + kFixtures +
               "/bin/cta.sh); did you mean 'cat.sh'?",
           m + ":1: program './plain.sh': " + kFixtures + "/messages/plain.sh exists but is not executable",
           m + ":2: program 'up': ../echo/manifest is outside the problem's folder",
           m + ":3: unknown statement 'mian'; did you mean 'main'?",
           m + ":4: main program 'cat2.sh' is not among the programs; did you mean 'cat.sh'?"})
    EXPECT_EQ(count(r.err, "crosscheck: " + expected + "\n"), 1u) << expected << "\n" << r.err;
  // Each expected message was found once, so a total of five prefixes leaves no room for a further
  // message or a repeated one.
  EXPECT_EQ(count(r.err, "crosscheck: "), 5u) << r.err;

  // A wrong name on the command line has no manifest line to point at, so this message names the
  // problem instead.
  auto stress = crosscheck(cache.path(), {"stress", "echo", "--between", "cat.sh,cat3.sh"});
  EXPECT_EQ(stress.status, 2);
  EXPECT_EQ(stress.err, "crosscheck: unknown program 'cat3.sh' for problem echo; did you mean 'cat.sh'?\n");
}

}  // namespace
