/*
 * Writes the starter files of a new problem into a new or empty folder. The texts live in static
 * tables: a batch skeleton with C++ and Python solutions, an interactive one, and per-language
 * pairs of solutions that stand in for part of the batch one. write_new_problem checks its
 * arguments and the folder first, then gathers (path, text) pairs in memory, editing the batch
 * manifest so that its program lines name the files chosen, and writes them last. Manifest edits
 * match the skeleton's text exactly, so the manifest literal and with_solutions must change
 * together.
 */
#include "commands/new_problem.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "problem/language.h"
#include "problem/text.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace fs = std::filesystem;

namespace {

// One file to write. Both members point at string literals, which live as long as the program, so
// nothing is owned or freed. A text must not contain the sequence that closes its raw literal, a
// parenthesis followed by two tildes and a quote.
struct SkeletonFile {
  // Relative to the new problem's folder; it may name a subfolder, as tests/max.in does, which is
  // made before the file is written.
  const char* path;
  // May hold marks such as @LANGUAGES@ in the batch skeleton only: interactive texts are copied
  // without passing through skeleton_text.
  std::string_view text;
};

// The skeleton, file by file. It has no `approved` file: the setter
// approves the matrix once it is right (`crosscheck approve DIR`), so that
// renaming a program first never meets a stale file.
const SkeletonFile kSkeleton[] = {
    {"manifest", R"~~(# The sum of a list. Input: n (1 <= n <= 100000) on the first line, then n
# integers of absolute value at most 10^9. Answer: their sum.
#
# One statement or test a line; a '#' that begins a word starts a comment.
# `crosscheck run DIR` runs every program on every test; once the matrix is
# right, `crosscheck approve DIR` writes `approved`, and later runs report
# every cell that moved since.

# The programs: a short NAME (the table's column) and a FILE of this folder.
@LANGUAGES@program sum      sum.cpp
program sum_int  sum_int.cpp      # wrong: the sum overflows int
program sum_py   sum.py

# The reference program: its answers are what `export` writes and what the
# checker gets as ANSWER.
main sum

# How programs read a test: stdin (standard input, answer on standard
# output) or map (a file map.in in the working folder, answer in map.out).
mode stdin

# The checker runs as CHECKER INPUT OUTPUT ANSWER and exits 0 to accept,
# 1 for a wrong answer, 2 for a presentation error.
checker check.cpp

# The CPU-time limit per run, in seconds (--tl overrides it); the wall clock
# stops a run that sleeps at three times it.
timelimit 10

# Random tests for `crosscheck stress DIR`: the generator gets SEED SIZE.
stress gen gen.cpp

# The validator reads each test on standard input and exits 0 when it is
# valid, 1 when it is not. A test marked `invalid` (invalid input 0) lies
# outside the limits on purpose: the validator must reject it, and export
# leaves it out.
validator validate.py

# What each program must do on the valid tests: accepted, wrong, tl, crash or
# fails (any of the last three); main is always expected accepted.
expect sum_int wrong
expect sum_py accepted

# The tests. input TEXT: TEXT with escapes (\n \t \s \\ \# \xHH) and a line
# feed; bytes TEXT: exactly those bytes; gen PROGRAM ARGS: its output; file
# PATH: a file of this folder. A prefix [a b] runs only a and b, [-a] all but a.
input 3\n1 2 3
bytes 1\n-5\n
gen gen.cpp 1 5
gen gen.cpp 2 1000
file tests/max.in
[-sum_int] input 2\n-1000000000 -1000000000
)~~"},
    {"sum.cpp", R"~~(// The sum of a list, in 64 bits.
#include <iostream>

int main() {
  long n = 0;
  long long sum = 0, a = 0;
  std::cin >> n;
  for (long i = 0; i < n && std::cin >> a; ++i) sum += a;
  std::cout << sum << "\n";
}
)~~"},
    {"sum_int.cpp", R"~~(// Wrong on purpose: the sum of a list in an int, which overflows past 2^31.
#include <iostream>

int main() {
  int n = 0, sum = 0, a = 0;
  std::cin >> n;
  for (int i = 0; i < n && std::cin >> a; ++i) sum += a;
  std::cout << sum << "\n";
}
)~~"},
    {"sum.py", R"~~(# The sum of a list; Python integers do not overflow.
import sys

words = sys.stdin.read().split()
n = int(words[0])
print(sum(int(w) for w in words[1:1 + n]))
)~~"},
    {"gen.cpp", R"~~(// gen SEED SIZE: a test of SIZE numbers (at most 100000), random from SEED.
// Up to size 10 the numbers are small; beyond, they reach 10^9 in absolute
// value, so that sums overflow an int.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen SEED SIZE\n");
    return 2;
  }
  std::uint64_t state = std::strtoull(argv[1], nullptr, 10);
  long n = std::strtol(argv[2], nullptr, 10);
  n = n < 1 ? 1 : n > 100000 ? 100000 : n;
  long long limit = n <= 10 ? 100 : 1000000000;
  auto next = [&state] {  // splitmix64: the same numbers on every machine
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  };
  std::printf("%ld\n", n);
  for (long i = 0; i < n; ++i) {
    long long a = static_cast<long long>(next() % static_cast<std::uint64_t>(2 * limit + 1)) - limit;
    std::printf("%lld%c", a, i + 1 < n ? ' ' : '\n');
  }
}
)~~"},
    {"check.cpp", R"~~(// check INPUT OUTPUT ANSWER: accepts OUTPUT when it holds the same number as
// ANSWER, main's answer. Exit 0: accepted, 1: wrong answer, 2: not a number.
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: check INPUT OUTPUT ANSWER\n";
    return 3;
  }
  std::ifstream output(argv[2]), answer(argv[3]);
  long long got = 0, expected = 0;
  std::string extra;
  if (!(answer >> expected)) {
    std::cerr << "fail: no number in the answer\n";
    return 3;
  }
  if (!(output >> got) || output >> extra) {
    std::cerr << "presentation error: expected one integer\n";
    return 2;
  }
  if (got != expected) {
    std::cerr << "wrong answer: " << got << " instead of " << expected << "\n";
    return 1;
  }
  std::cerr << "ok\n";
}
)~~"},
    {"validate.py", R"~~(# validate.py < TEST: exits 0 when TEST is n (1 <= n <= 100000) on a line,
# then a line of n integers of absolute value at most 10^9; else says why
# and exits 1.
import re
import sys

text = sys.stdin.read()
if not re.fullmatch(r"(0|[1-9][0-9]*)\n(-?(0|[1-9][0-9]*))( -?(0|[1-9][0-9]*))*\n", text):
    sys.exit("not a count line and a line of numbers")
count, numbers = text.split("\n")[:2]
values = [int(w) for w in numbers.split(" ")]
if not 1 <= int(count) <= 100000 or len(values) != int(count):
    sys.exit("the count does not match the numbers")
if any(abs(v) > 10**9 for v in values):
    sys.exit("a number is beyond 10^9")
)~~"},
    {"tests/max.in", R"~~(3
1000000000 1000000000 1000000000
)~~"},
};

// The text with each `mark` replaced by `by`.
// The interactive skeleton: guess the number. The interactor talks with
// each solution as it runs; it reads the test's x from INPUT.
const SkeletonFile kInteractiveSkeleton[] = {
    {"manifest", R"~~(# Guess the number, interactively. The interactor knows x (1 <= x <= 10^9,
# the test's input); a solution asks "? y" and hears "<" (x is smaller),
# ">" (x is larger) or "="; it ends with "! x", at most 30 questions.
#
# `crosscheck run DIR` runs every program in a conversation with the
# interactor; once the matrix is right, `crosscheck approve DIR` writes
# `approved`. `crosscheck export DIR OUT --layout package` writes a package
# of type interactive with the interactor as its output validator.

program guess      guess.cpp
program guess_lin  guess_linear.py   # wrong: walks up from 1, asks too often

# The reference solution: `export` needs one that the interactor accepts on
# every test (the answer files of an interactive problem are empty).
main guess

# The interactor runs as INTERACTOR INPUT ANSWER FEEDBACK_DIR/ and talks with
# the solution (its standard output is the solution's standard input and the
# other way round); it exits 42 to accept, 43 to reject, and writes why in
# FEEDBACK_DIR/judgemessage.txt. A solution that forgets to flush waits for
# ever: the wall clock stops it.
interactor interact.cpp

timelimit 1

# Random tests for `crosscheck stress DIR`: the generator gets SEED SIZE and
# writes the interactor's input.
stress gen gen.py

validator validate.py

expect guess accepted
expect guess_lin wrong

input 1
input 1000000000
input 123456789
gen gen.py 1 5
invalid input 0
)~~"},
    {"interact.cpp", R"~~(// The interactor: INPUT ANSWER FEEDBACK_DIR/. 42 accepts, 43 rejects.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

static std::string feedback;

static void reject(const std::string& why) {
  std::ofstream(feedback + "judgemessage.txt") << why << "\n";
  std::exit(43);
}

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  long long x = 0;
  std::ifstream(argv[1]) >> x;
  feedback = argv[3];
  std::string what;
  long long y = 0;
  for (int questions = 0;;) {
    if (!(std::cin >> what >> y)) reject("the solution ended without a guess");
    if (what == "!") {
      if (y != x) reject("guess " + std::to_string(y) + " is wrong");
      return 42;
    }
    if (what != "?") reject("neither ? nor !");
    if (++questions > 30) reject("more than 30 questions");
    std::cout << (x < y ? "<" : x > y ? ">" : "=") << std::endl;
  }
}
)~~"},
    {"guess.cpp", R"~~(// Binary search: at most 30 questions for 1..10^9.
#include <iostream>
#include <string>

int main() {
  long long lo = 1, hi = 1000000000;
  while (lo < hi) {
    long long mid = lo + (hi - lo) / 2;
    std::cout << "? " << mid << std::endl;  // endl flushes: the interactor is waiting
    std::string reply;
    if (!(std::cin >> reply)) return 0;
    if (reply == "=") lo = hi = mid;
    else if (reply == "<") hi = mid - 1;
    else lo = mid + 1;
  }
  std::cout << "! " << lo << std::endl;
}
)~~"},
    {"guess_linear.py", R"~~(# Wrong: asks 1, 2, 3, ... and runs out of questions for a large x.
import sys
y = 1
while True:
    print("?", y, flush=True)
    reply = sys.stdin.readline().strip()
    if reply in ("=", ""):
        break
    y += 1
print("!", y, flush=True)
)~~"},
    {"gen.py", R"~~(# The interactor's input for `crosscheck stress`: SEED SIZE; x grows with SIZE.
import random, sys
seed, size = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(seed)
print(rng.randint(1, min(10**9, 10 ** min(size, 9))))
)~~"},
    {"validate.py", R"~~(# A test is x on one line, 1 <= x <= 10^9; exit 0 valid, 1 invalid.
import re, sys
text = sys.stdin.read()
if not re.fullmatch(r"[1-9][0-9]*\n", text) or int(text) > 10**9:
    print("x must be one integer 1..10^9 on one line", file=sys.stderr)
    sys.exit(1)
)~~"},
};

// Copies the text piece by piece and puts `by` in place of each match, left to right. A mark that
// does not occur gives the text back unchanged and without any error, so a misspelt mark goes
// unnoticed. The mark must not be empty: it would match at the same position for ever.
std::string with_replaced(std::string_view text, std::string_view mark, const std::string& by) {
  std::string out;
  for (std::size_t at = 0;;) {
    std::size_t found = text.find(mark, at);
    // With no further match, found is npos and the length is huge; substr cuts it at the end of
    // the text, so this line also copies the tail before the return below.
    out += text.substr(at, found - at);
    if (found == std::string_view::npos) return out;
    out += by;
    // The search goes on behind the match in the source text and never looks into what was
    // inserted, so `by` may itself contain the mark.
    at = found + mark.size();
  }
}

// Text as comment lines of at most 78 columns, broken at spaces.
std::string as_comment(const std::string& text) {
  // lines holds the finished lines, line the one being filled. A lone "#" means that no word has
  // been put on it yet.
  std::string lines, line = "#";
  std::size_t at = 0;
  while (at < text.size()) {
    // Without another space, find gives npos and min turns it into the end of the text, so the
    // last word needs no case of its own.
    std::size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    // The 1 is the space before the word: a line of 70 characters takes a word of 7 (78 in all)
    // but not one of 8. The test for a lone "#" puts a word too long for any line on a line by
    // itself, over the limit, instead of leaving an empty comment line before it.
    if (line.size() + 1 + word.size() > 78 && line != "#") {
      lines += line + "\n";
      line = "#";
    }
    line += " " + word;
    // Steps over the space; after the last word this is one past the end, which stops the loop.
    at = end + 1;
  }
  // The last line is still unfinished here and is added with its own line feed. Empty text gives a
  // single "#" line.
  return lines + line + "\n";
}

// How the manifest's FILE runs, one clause per row of the language table.
std::string languages_comment() {
  // Built from the language table rather than written into the skeleton, so a language added to
  // the table shows up in new manifests by itself.
  std::string text = "By its ending, FILE is";
  for (const Language& language : languages()) {
    for (std::string_view ending : language.endings) text += " " + std::string(ending);
    // Each clause ends in a semicolon, which is why the sentence after the loop can follow
    // directly, even if the table were empty.
    text += " " + how_it_runs(language) + ";";
  }
  // The comment ends in a line feed. The manifest relies on it: @LANGUAGES@ stands directly before
  // "program sum", which must start on its own line or it would become part of the comment.
  return as_comment(text + " any other FILE must be executable. Words after FILE are passed to it. "
                           "Builds are cached: a second run compiles nothing.");
}

// A skeleton file's text for the problem `name`.
std::string skeleton_text(std::string_view text, const std::string& name) {
  // The inner call runs first, so text put in for @NAME@ is not searched for @LANGUAGES@. A file
  // without marks passes through unchanged.
  return with_replaced(with_replaced(text, "@LANGUAGES@", languages_comment()), "@NAME@", name);
}

// The skeleton's two solutions in one language: main (sum) and the one
// wrong on purpose (sum_int, whose sum overflows 32 bits).
struct SkeletonSolutions {
  // Compared exactly with the --language value; skeleton_languages lists it in its message.
  std::string_view code;  // the language table's code
  // Also the FILE that with_solutions puts in the manifest, so the name there and the file on disk
  // cannot differ. The Java names must match their public classes.
  const char* sum_file;
  // Empty when the batch skeleton already has this file, as with python3 and sum.py: then the
  // skeleton's copy is kept and nothing is added.
  std::string_view sum;
  const char* wrong_file;
  // Must give a wrong answer on at least one valid test, since the manifest keeps "expect sum_int
  // wrong". On tests/max.in the sum is 3000000000; kept in 32 bits it becomes 3000000000 -
  // 4294967296 = -1294967296.
  std::string_view wrong;
};

// C++ has no row, because its solutions are in kSkeleton. A new row is enough to make a language
// selectable: lookup, manifest and the list of languages all read this table. The numbers of the
// tests fit 32 bits one by one (10^9 is below 2^31), so the wrong solutions may read them into a
// 32-bit type and fail on the sum alone.
const SkeletonSolutions kSolutionsByLanguage[] = {
    {"c", "sum.c", R"~~(/* The sum of a list, in 64 bits. */
#include <stdio.h>

int main(void) {
  long n = 0;
  long long sum = 0, a = 0;
  if (scanf("%ld", &n) != 1) return 0;
  for (long i = 0; i < n && scanf("%lld", &a) == 1; ++i) sum += a;
  printf("%lld\n", sum);
  return 0;
}
)~~", "sum_int.c", R"~~(/* Wrong on purpose: the sum of a list in 32 bits, which wraps past 2^31. */
#include <stdint.h>
#include <stdio.h>

int main(void) {
  long n = 0;
  long long a = 0;
  uint32_t sum = 0;
  if (scanf("%ld", &n) != 1) return 0;
  for (long i = 0; i < n && scanf("%lld", &a) == 1; ++i) sum += (uint32_t)a;
  printf("%d\n", (int32_t)sum);
  return 0;
}
)~~"},
    {"python3", "sum.py", "", "sum_int.py", R"~~(# Wrong on purpose: the sum of a list kept in 32 bits, as an int would.
import sys

words = sys.stdin.read().split()
n = int(words[0])
total = 0
for w in words[1:1 + n]:
    total = (total + int(w) + 2**31) % 2**32 - 2**31
print(total)
)~~"},
    {"java", "Sum.java", R"~~(// The sum of a list, in 64 bits.
import java.io.*;
import java.util.*;

public class Sum {
  public static void main(String[] args) throws IOException {
    StreamTokenizer in = new StreamTokenizer(new BufferedReader(new InputStreamReader(System.in)));
    in.resetSyntax();
    in.wordChars('-', '-');
    in.wordChars('0', '9');
    in.whitespaceChars(0, ' ');
    in.nextToken();
    long n = Long.parseLong(in.sval), sum = 0;
    for (long i = 0; i < n && in.nextToken() == StreamTokenizer.TT_WORD; ++i) sum += Long.parseLong(in.sval);
    System.out.println(sum);
  }
}
)~~", "SumInt.java", R"~~(// Wrong on purpose: the sum of a list in an int, which overflows past 2^31.
import java.io.*;
import java.util.*;

public class SumInt {
  public static void main(String[] args) throws IOException {
    StreamTokenizer in = new StreamTokenizer(new BufferedReader(new InputStreamReader(System.in)));
    in.resetSyntax();
    in.wordChars('-', '-');
    in.wordChars('0', '9');
    in.whitespaceChars(0, ' ');
    in.nextToken();
    int n = Integer.parseInt(in.sval), sum = 0;
    for (int i = 0; i < n && in.nextToken() == StreamTokenizer.TT_WORD; ++i) sum += Integer.parseInt(in.sval);
    System.out.println(sum);
  }
}
)~~"},
    {"kotlin", "sum.kt", R"~~(// The sum of a list, in 64 bits.
fun main() {
    val words = System.`in`.bufferedReader().readText().split(Regex("\\s+")).filter { it.isNotEmpty() }
    val n = words[0].toInt()
    var sum = 0L
    for (w in words.drop(1).take(n)) sum += w.toLong()
    println(sum)
}
)~~", "sum_int.kt", R"~~(// Wrong on purpose: the sum of a list in an Int, which overflows past 2^31.
fun main() {
    val words = System.`in`.bufferedReader().readText().split(Regex("\\s+")).filter { it.isNotEmpty() }
    val n = words[0].toInt()
    var sum = 0
    for (w in words.drop(1).take(n)) sum += w.toInt()
    println(sum)
}
)~~"},
    {"rust", "sum.rs", R"~~(// The sum of a list, in 64 bits.
use std::io::Read;

fn main() {
    let mut text = String::new();
    std::io::stdin().read_to_string(&mut text).unwrap();
    let mut words = text.split_whitespace();
    let n: usize = words.next().unwrap().parse().unwrap();
    let sum: i64 = words.take(n).map(|w| w.parse::<i64>().unwrap()).sum();
    println!("{}", sum);
}
)~~", "sum_int.rs", R"~~(// Wrong on purpose: the sum of a list in an i32, which wraps past 2^31.
use std::io::Read;

fn main() {
    let mut text = String::new();
    std::io::stdin().read_to_string(&mut text).unwrap();
    let mut words = text.split_whitespace();
    let n: usize = words.next().unwrap().parse().unwrap();
    let sum = words.take(n).fold(0i32, |s, w| s.wrapping_add(w.parse::<i32>().unwrap()));
    println!("{}", sum);
}
)~~"},
    {"go", "sum.go", R"~~(// The sum of a list, in 64 bits.
package main

import (
	"bufio"
	"fmt"
	"os"
)

func main() {
	in := bufio.NewReader(os.Stdin)
	var n, a, sum int64
	fmt.Fscan(in, &n)
	for i := int64(0); i < n; i++ {
		if _, err := fmt.Fscan(in, &a); err != nil {
			break
		}
		sum += a
	}
	fmt.Println(sum)
}
)~~", "sum_int.go", R"~~(// Wrong on purpose: the sum of a list in an int32, which wraps past 2^31.
package main

import (
	"bufio"
	"fmt"
	"os"
)

func main() {
	in := bufio.NewReader(os.Stdin)
	var n int64
	var a, sum int32
	fmt.Fscan(in, &n)
	for i := int64(0); i < n; i++ {
		if _, err := fmt.Fscan(in, &a); err != nil {
			break
		}
		sum += a
	}
	fmt.Println(sum)
}
)~~"},
    {"javascript", "sum.js", R"~~(// The sum of a list: below 2^53, a double holds it exactly.
const words = require('fs').readFileSync(0, 'utf8').split(/\s+/).filter((w) => w.length > 0);
const n = Number(words[0]);
let sum = 0;
for (const w of words.slice(1, 1 + n)) sum += Number(w);
console.log(String(sum));
)~~", "sum_int.js", R"~~(// Wrong on purpose: the sum of a list kept in 32 bits, as an int would.
const words = require('fs').readFileSync(0, 'utf8').split(/\s+/).filter((w) => w.length > 0);
const n = Number(words[0]);
let sum = 0;
for (const w of words.slice(1, 1 + n)) sum = (sum + Number(w)) | 0;
console.log(String(sum));
)~~"},
};

// The solutions of a language, or null for C++ (the skeleton's own) or a
// language without them.
const SkeletonSolutions* solutions_in(std::string_view code) {
  // The result points into the static table and stays valid; the caller must not free it.
  for (const auto& s : kSolutionsByLanguage)
    if (s.code == code) return &s;
  // Null does not tell C++ from an unknown language, so write_new_problem compares the code with
  // "cpp" as well.
  return nullptr;
}

// The manifest with its solutions in another language: sum and sum_int in
// it, and the C++ sum as the second language (Python's for C++).
std::string with_solutions(std::string manifest, const SkeletonSolutions& s) {
  // Makes a program line without its line feed, so that the wrong solution's line can still get
  // its trailing comment.
  auto line = [](std::string name, const std::string& file) {
    // Pads the name to 9 columns, as in the skeleton: "sum" gets 6 spaces and "sum_int" 2. A
    // longer name still gets one space, without which it would run into the file name.
    name.resize(std::max<std::size_t>(name.size() + 1, 9), ' ');
    std::string text = "program " + name + file;
    return text;
  };
  // The program names sum and sum_int stay, so the manifest's main line, its expect line for
  // sum_int and the [-sum_int] prefix hold in each language.
  manifest = with_replaced(manifest, "program sum      sum.cpp\n", line("sum", s.sum_file) + "\n");
  std::string wrong = line("sum_int", s.wrong_file);
  // Brings the comment back to its column: "program sum_int  SumInt.java" has 28 characters and
  // gets 6 spaces, so the '#' follows at column 35 as in the skeleton. At least one space is kept
  // because a '#' starts a comment only where it begins a word.
  wrong.resize(std::max<std::size_t>(wrong.size() + 1, 34), ' ');
  // The pattern stops at the '#', so the words of the comment behind it are kept.
  manifest = with_replaced(manifest, "program sum_int  sum_int.cpp      #", wrong + "#");
  // sum.cpp is no longer main but is still written, and this line gives it a use. The expect line
  // below must change with it, or it would name a program that the manifest does not have.
  manifest = with_replaced(manifest, "program sum_py   sum.py\n", "program sum_cpp  sum.cpp\n");
  return with_replaced(manifest, "expect sum_py accepted\n", "expect sum_cpp accepted\n");
}

// Success means that the folder can be filled without touching files already there.
Status empty_or_missing(const std::string& dir) {
  std::error_code ec;
  // Looks at the path itself and does not follow a link, so a symbolic link is refused as not a
  // folder, even one that leads to an empty folder.
  auto status = fs::symlink_status(dir, ec);
  // A missing folder is fine: write_new_problem makes it along with the first file.
  if (!fs::exists(status)) return Done{};
  if (!fs::is_directory(status)) return Diagnostic{"", 0, dir + " exists and is not a folder"};
  // The check of ec also refuses a folder whose contents cannot be listed.
  if (!fs::is_empty(dir, ec) || ec) return Diagnostic{"", 0, dir + " is not empty (give a new or empty folder)"};
  return Done{};
}

}  // namespace

// Starts with cpp by hand, since the table has no row for it, then follows the table's order:
// "cpp, c, python3, java" and so on.
std::string skeleton_languages() {
  std::string all = "cpp";
  for (const auto& s : kSolutionsByLanguage) all += ", " + std::string(s.code);
  return all;
}

// Every refusal comes before the first write, so a bad argument or an unusable folder leaves the
// disk as it was.
int write_new_problem(const std::string& dir, std::ostream& out, std::ostream& err, const std::string& language,
                      bool interactive) {
  // An empty path would count as missing in empty_or_missing, and the files would then land in the
  // current folder.
  if (dir.empty()) {
    err << "crosscheck: new needs a folder\n";
    return 2;
  }
  // After this check an interactive run has the language cpp, so solutions is null below and no
  // batch solution gets mixed into its files.
  if (interactive && language != "cpp") {
    err << "crosscheck: new --interactive: its skeleton is in C++ and Python, not --language "
        << escape_controls(language) << "\n";
    return 2;
  }
  const SkeletonSolutions* solutions = solutions_in(language);
  if (language != "cpp" && !solutions) {
    err << "crosscheck: new --language " << escape_controls(language) << ": no skeleton in that language (there are: "
        << skeleton_languages() << ")\n";
    return 2;
  }
  if (Status usable = empty_or_missing(dir); !usable) {
    err << "crosscheck: " << usable.diagnostic().message << "\n";
    return 2;
  }
  // Made absolute and normalised so that "." or "a/../b" ends in a real folder name. A trailing
  // slash leaves the last component empty, and the parent is taken instead: in /home/x, "."
  // becomes "/home/x/" and gives "x".
  fs::path full = fs::absolute(dir).lexically_normal();
  const std::string name = (full.has_filename() ? full : full.parent_path()).filename().string();
  // The complete set is decided here before anything is written. The vector owns its strings,
  // because the edited texts are temporaries.
  std::vector<std::pair<std::string, std::string>> files;  // (path, text)
  if (interactive)
    for (const auto& file : kInteractiveSkeleton) files.emplace_back(file.path, std::string(file.text));
  for (const auto& file : kSkeleton) {
    // Leaves at the first file: the interactive skeleton brings its own manifest, generator and
    // validator, some under the same paths.
    if (interactive) break;
    const std::string_view path = file.path;
    std::string text = skeleton_text(file.text, name);
    if (solutions && path == "manifest") text = with_solutions(text, *solutions);
    // Drops what the chosen language replaces. For java, sum_int.cpp and sum.py go and sum.cpp
    // stays as sum_cpp; for python3, sum.py stays too, as the main program.
    if (solutions && (path == "sum_int.cpp" || (path == "sum.py" && !solutions->sum.empty()))) continue;
    files.emplace_back(file.path, text);
  }
  // Adds the files that with_solutions named in the manifest: Sum.java and SumInt.java for java,
  // just sum_int.py for python3.
  if (solutions) {
    if (!solutions->sum.empty()) files.emplace_back(solutions->sum_file, std::string(solutions->sum));
    files.emplace_back(solutions->wrong_file, std::string(solutions->wrong));
  }
  for (const auto& [file, text] : files) {
    // Joined to dir as given, not to the absolute path, so messages show the path as the user
    // typed it.
    fs::path path = fs::path(dir) / file;
    std::error_code ec;
    // Makes dir itself and subfolders such as tests; a folder that is already there is not an
    // error.
    fs::create_directories(path.parent_path(), ec);
    // Stops at the first failure. Files written before it stay, so the folder has to be emptied
    // before another try.
    if (ec || !write_whole_file(path.string(), text)) {
      err << "crosscheck: cannot write " << path.string() << "\n";
      return 2;
    }
  }
  out << "wrote a problem skeleton to " << dir << "; try: crosscheck run " << dir << "\n";
  return 0;
}

}  // namespace crosscheck
