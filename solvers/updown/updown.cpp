// updown: an arrangement of 1..L (L = A + B + 1) with A rises and B falls,
// found by testing a starting arrangement and then random shuffles within a
// fixed budget of tries. The generator is never seeded, so a given input
// always gives the same line; when the budget runs out the last shuffle is
// written untested.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "crt/crt_rand.h"
#include "platform/big_stack.h"

constexpr std::int32_t kMaxLength = 1000010;
constexpr std::int32_t kBufferBytes = 10000000;
constexpr std::int32_t kWork = 30000000;  // the budget keeps tries x L near this
// Every value has at most 7 digits: with its blank and the closing zero byte
// the longest line fits the buffer.
static_assert(std::int64_t{kMaxLength} * 8 + 1 <= kBufferBytes);

std::int32_t A, B, L;
std::int32_t arrangement[kMaxLength];
char out[kBufferBytes];
std::int32_t out_pos;
std::int32_t digits[8];

// Reads one number as the C reader's "%d" does: blanks skipped, an optional
// sign, then the digits up to the first other character, which stays unread.
// Returns false, leaving v as it was, when no number follows. A number beyond
// the 32-bit range ends the program (the C reader's result would be undefined).
static bool scan_int(std::int32_t& v) {
  int ch = std::getchar();
  while (ch != EOF && std::isspace(ch)) ch = std::getchar();
  bool negative = false;
  if (ch == '+' || ch == '-') {
    negative = ch == '-';
    ch = std::getchar();
  }
  if (ch == EOF || !std::isdigit(ch)) {
    if (ch != EOF) std::ungetc(ch, stdin);
    return false;
  }
  std::int64_t magnitude = 0;
  for (; ch != EOF && std::isdigit(ch); ch = std::getchar()) {
    magnitude = magnitude * 10 + (ch - '0');
    if (magnitude > std::int64_t{INT32_MAX} + negative) {
      std::fprintf(stderr, "updown: a count on standard input is beyond the 32-bit range\n");
      std::exit(2);
    }
  }
  if (ch != EOF) std::ungetc(ch, stdin);
  v = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

static void read_counts() {
  if (scan_int(A)) scan_int(B);
}

// Passes when the adjacent pairs hold exactly A rises and B falls; stops as
// soon as either count is exceeded.
static bool passes() {
  std::int32_t rises = 0, falls = 0;
  for (std::int32_t i = 1; i < L; ++i) {
    if (arrangement[i - 1] < arrangement[i]) {
      if (++rises > A) return false;
    } else if (++falls > B) {
      return false;
    }
  }
  return rises == A && falls == B;
}

// One draw per position, the exchange with itself included.
static void shuffle() {
  for (std::int32_t i = 1; i < L; ++i) {
    const std::int32_t r = crt::rand() % (i + 1);
    const std::int32_t keep = arrangement[i];
    arrangement[i] = arrangement[r];
    arrangement[r] = keep;
  }
}

// Appends v's digits and one blank: least significant digits into the scratch
// first, then copied out in reverse.
static void append_value(std::int32_t v) {
  std::int32_t n = 0;
  do {
    digits[n++] = v % 10;
    v /= 10;
  } while (v > 0);
  while (n > 0) out[out_pos++] = static_cast<char>('0' + digits[--n]);
  out[out_pos++] = ' ';
}

static void write_arrangement() {
  for (std::int32_t i = 0; i < L; ++i) append_value(arrangement[i]);
  out[out_pos] = '\0';
  std::puts(out);
}

static int body(int, char**) {
  read_counts();
  const std::int64_t length = std::int64_t{A} + B + 1;
  if (length < 1 || length > kMaxLength) {
    std::fprintf(stderr, "updown: A + B + 1 = %lld is outside 1..%d\n",
                 static_cast<long long>(length), kMaxLength);
    return 2;
  }
  L = static_cast<std::int32_t>(length);
  for (std::int32_t i = 0; i < L; ++i) arrangement[i] = i + 1;
  const std::int32_t tries = kWork / L + 1;
  if (A > B) {
    for (std::int32_t i = 0; i < L; ++i) arrangement[i] = L - i;
  }
  for (std::int32_t t = 1; t <= tries; ++t) {
    if (passes()) break;
    shuffle();
  }
  write_arrangement();
  return 0;
}

PLATFORM_MAIN(body)
