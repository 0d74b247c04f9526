// cycle3: the start positions of a word whose step sequence (the word read
// from there, k positions at a time, around the end) is the smallest. Each
// candidate walks beside the current leader, both marking the positions they
// reach, until a pair of bytes differs or a walk arrives at a marked position
// (it has come round: the two sequences are equal).
//
// Input "n k word"; output "Finite"/"Infinite" and the 1-based positions,
// each followed by a blank. Two input checks end the program like a failed
// assert(): the read converting nothing (line 24) and a word whose length is
// not n (line 26).
#undef NDEBUG
#include <cassert>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/big_stack.h"

namespace {

constexpr int kBuffer = 1000000;  // the word and its terminating zero

int n, k;
char s[kBuffer];
char candidate_mark[kBuffer];
char leader_mark[kBuffer];

// Ends the program the way a failed assert() in main does, reporting the
// check's text, this program as the source file and the check's line. The
// text is that of the plain read "%d%d%s" users know, while the real read is
// bounded to the buffer, so the C runtime's reporting routine (glibc's, or
// the Windows runtime's) is called directly.
[[noreturn]] void check_failed(const char* expression, unsigned line) {
#if defined(__GLIBC__)
  __assert_fail(expression, "cycle3", line, "int main()");
#elif defined(_WIN32)
  _assert(expression, "cycle3", line);  // the C runtime's own report and exit status
  std::abort();                         // not reached
#else
  std::fprintf(stderr, "Assertion failed: %s, file cycle3, line %u\n", expression, line);
  std::abort();
#endif
}

[[noreturn]] void refuse_long_word() {
  std::fprintf(stderr, "cycle3: the word is longer than %d bytes, more than the solver holds\n",
               kBuffer - 1);
  std::exit(2);
}

// Reads n, k and the word. Only a read that converts nothing fails the check:
// end of input, or one or two items, pass with the rest left at zero.
void read_input() {
  int word_begin = 0, word_end = 0;  // input offsets around the word
  int items = std::scanf("%d%d %n%999999s%n", &n, &k, &word_begin, s, &word_end);
  if (items == 0) check_failed("scanf(\"%d%d%s\", &n, &k, s)", 24);
  if (items == 3 && word_end - word_begin == kBuffer - 1) {
    int next = std::getchar();  // the word filled the buffer: is there more of it?
    if (next != EOF && !std::isspace(next)) refuse_long_word();
  }
}

// The value in [0, n) congruent to k, as (n + k rem n) rem n with n > 0. The
// sum is formed in 64 bits: n is not yet known to fit the buffer here.
void normalise_step() { k = static_cast<int>((std::int64_t{n} + k % n) % n); }

// A non-positive n (0 is also what empty input leaves) would make the
// normalisation divide by zero; it is no word's length in the problem, so it
// fails the length check before that.
void check_length() {
  if (n <= 0) check_failed("n == strlen(s)", 26);
  normalise_step();
  if (static_cast<std::size_t>(n) != std::strlen(s)) check_failed("n == strlen(s)", 26);
}

signed char at(int i) { return static_cast<signed char>(s[i]); }

// The number of steps after which the walk from p passes n for the first
// time (it stays below n before that one); 1 for k = 0, which never moves.
int steps_to_wrap(int p) { return k == 0 ? 1 : (n - 1 - p) / k + 1; }

// Walks the candidate x beside the leader y until the walks come round or a
// pair of bytes differs. Returns the candidate's byte minus the leader's
// (signed) where they stopped: 0 exactly when the sequences are equal, since
// walks that come round are back at their starts, whose bytes are equal.
int walk(int x, int y) {
  std::memset(candidate_mark, 0, n);
  std::memset(leader_mark, 0, n);
  if (at(x) != at(y)) return at(x) - at(y);
  // One step of both walks; true when the walk stops there. Only a step that
  // may pass n needs the remainder (x, k < n: one subtraction).
  auto step = [&](bool may_pass_n) {
    leader_mark[y] = 1;
    candidate_mark[x] = 1;
    x += k;
    y += k;
    if (may_pass_n) {
      if (x >= n) x -= n;
      if (y >= n) y -= n;
    }
    return (candidate_mark[x] | leader_mark[y]) || at(x) != at(y);
  };
  for (;;) {
    int run = std::min(steps_to_wrap(x), steps_to_wrap(y));
    for (int t = 1; t < run; ++t)
      if (step(false)) return at(x) - at(y);
    if (step(true)) return at(x) - at(y);
  }
}

// Every start with the smallest step sequence, ascending (0-based).
std::vector<int> best_starts() {
  int leader = 0;
  std::vector<int> starts{0};
  for (int i = 1; i < n; ++i) {
    int order = walk(i, leader);
    if (order == 0) {
      starts.push_back(i);
    } else if (order < 0) {
      leader = i;
      starts.assign(1, i);
    }
  }
  return starts;
}

void write_answer(const std::vector<int>& starts) {
  std::printf("%sinite\n", starts.size() == 1 ? "F" : "Inf");
  for (int p : starts) std::printf("%d ", p + 1);
  std::printf("\n");
}

int body(int, char**) {
  read_input();
  check_length();
  write_answer(best_starts());
  return 0;
}

}  // namespace

PLATFORM_MAIN(body)
