// cycle1: the start positions of a word whose step sequence (the word read
// from there, k positions at a time, around the end) is the smallest. Every
// step sequence repeats after P = n / gcd(n, k) bytes, so two starts are
// compared by reading one period of each.
//
// Input "n k word"; output "Finite"/"Infinite" and the 1-based positions
// separated by blanks. The word is used as it stands: a shorter one leaves
// zero bytes in the buffer, a longer one takes part with its first n bytes.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/big_stack.h"

namespace {

constexpr int kBuffer = 200000;  // the word and its terminating zero

int n, k, g, P;
char s[kBuffer];

[[noreturn]] void refuse(const char* why) {
  std::fprintf(stderr, "cycle1: %s\n", why);
  std::exit(2);
}

[[noreturn]] void refuse_n(const char* why) {
  std::fprintf(stderr, "cycle1: n = %d %s\n", n, why);
  std::exit(2);
}

// Reads n and k, then the word, ignoring what the reads report. The word is
// bounded to the buffer; one that fills it and goes on is refused.
void read_input() {
  (void)std::scanf("%d%d", &n, &k);
  int word_begin = 0, word_end = 0;  // input offsets around the word
  (void)std::scanf(" %n%199999s%n", &word_begin, s, &word_end);
  if (word_end - word_begin == kBuffer - 1) {
    int next = std::getchar();
    if (next != EOF && !std::isspace(next))
      refuse("the word is longer than 199999 bytes, more than the solver holds");
  }
}

// A non-positive n would divide by zero; positions up to n - 1 are read, so
// n may reach the buffer's size (the last position then holds a zero byte).
void check_n() {
  if (n <= 0) refuse_n("is not a positive length (n is 0 when it could not be read)");
  if (n > kBuffer) refuse_n("is above 200000, more positions than the solver holds");
}

int gcd(int a, int b) { return b == 0 ? a : gcd(b, a % b); }

void compute_period() {
  k = (n + k % n) % n;  // the value in [0, n) congruent to k
  g = gcd(n, k);
  P = n / g;
}

signed char at(int i) { return static_cast<signed char>(s[i]); }

// Walk steps from position p before the walk passes n and wraps round.
int steps_before_wrap(int p) { return k == 0 ? n : (n - 1 - p) / k + 1; }

// The first t < len with s[a + t*k] != s[b + t*k], or len; no index passes n.
// With k = 1 the bytes are contiguous and equal blocks of 8 are skipped at once.
int first_difference(int a, int b, int len) {
  int t = 0;
  if (k == 1) {
    for (std::uint64_t x, y; t + 8 <= len; t += 8) {
      std::memcpy(&x, s + a + t, 8);
      std::memcpy(&y, s + b + t, 8);
      if (x != y) break;
    }
  }
  for (; t < len; ++t)
    if (s[a + t * k] != s[b + t * k]) return t;
  return len;
}

// Compares one period (P pairs) of the leader's sequence from a with the
// candidate's from b: +1 when the candidate's is smaller, -1 when larger, 0
// when equal. The walk goes in runs between wraps, where a and b each drop
// by n once, so the inner comparison needs no remainder.
int compare(int a, int b) {
  if (P <= 0) return 0;
  for (int left = P; left > 0;) {
    int run = std::min({left, steps_before_wrap(a), steps_before_wrap(b)});
    int t = first_difference(a, b, run);
    if (t < run) return at(a + t * k) > at(b + t * k) ? 1 : -1;
    a += run * k;  // below 2n: the last index of the run is below n
    if (a >= n) a -= n;
    b += run * k;
    if (b >= n) b -= n;
    left -= run;
  }
  return 0;
}

// Every start with the smallest step sequence, ascending (0-based).
std::vector<int> best_starts() {
  int leader = 0;
  std::vector<int> starts{0};
  for (int i = 1; i < n; ++i) {
    int order = compare(leader, i);
    if (order == 0) {
      starts.push_back(i);
    } else if (order > 0) {
      leader = i;
      starts.assign(1, i);
    }
  }
  return starts;
}

void write_answer(const std::vector<int>& starts) {
  std::puts(starts.size() == 1 ? "Finite" : "Infinite");
  for (std::size_t j = 0; j < starts.size(); ++j)
    std::printf("%d%c", starts[j] + 1, j + 1 < starts.size() ? ' ' : '\n');
}

int body(int, char**) {
  read_input();
  check_n();
  compute_period();
  write_answer(best_starts());
  return 0;
}

}  // namespace

PLATFORM_MAIN(body)
