// chance N MODE K: writes a test of the prime-window problem, the window
// length N and a prime count chosen by MODE ("possible", "impossible" or
// "rare") from the histogram of the counts of all windows in 1..30000.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "crt/crt_rand.h"
#include "platform/big_stack.h"

namespace {

constexpr int kUpper = 30000;

// Entry x: the number of primes <= x.
std::int32_t prime_count[kUpper + 1];

// Sieve of Eratosthenes whose marks live in the table itself: entry j is
// overwritten with its count only after every mark on it has been set.
void build_prime_count_table() {
  for (int j = 2; j <= kUpper; ++j) {
    const bool prime = prime_count[j] == 0;
    if (prime) {
      for (int multiple = 2 * j; multiple <= kUpper; multiple += j) prime_count[multiple] = 1;
    }
    prime_count[j] = prime_count[j - 1] + (prime ? 1 : 0);
  }
}

[[noreturn]] void refuse(const std::string& message) {
  std::cerr << "chance: " << message << '\n';
  std::exit(2);
}

// String-to-integer conversion in the manner of atoi (leading blanks,
// optional sign, digits up to the first other character, no digits gives 0);
// a value beyond the 32-bit range is refused instead of being cut down.
std::int32_t to_int(const char* text, const char* what) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    value = value * 10 + (*p - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
      refuse(std::string(what) + " \"" + text + "\" is beyond the 32-bit range");
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max())
    refuse(std::string(what) + " \"" + text + "\" is beyond the 32-bit range");
  return static_cast<std::int32_t>(value);
}

// A count chosen by a mode, checked to fit the 32-bit output.
std::int32_t checked(std::int64_t count) {
  if (count < std::numeric_limits<std::int32_t>::min() ||
      count > std::numeric_limits<std::int32_t>::max())
    refuse("the chosen count leaves the 32-bit range");
  return static_cast<std::int32_t>(count);
}

struct Histogram {
  // Entry c: the number of windows holding exactly c primes. A window holds
  // at most min(n, 30000) primes, so the entries above that are always zero
  // and are not stored.
  std::vector<std::int32_t> windows;
  std::int32_t lo = 0, hi = 0;  // smallest and largest count that occurs
};

Histogram make_histogram(std::int32_t n) {
  Histogram h;
  h.windows.assign(static_cast<std::size_t>(std::min(n, kUpper)) + 1, 0);
  if (n <= kUpper) {
    for (int s = 1; s <= kUpper + 1 - n; ++s) ++h.windows[prime_count[s + n - 1] - prime_count[s - 1]];
  }
  h.lo = n + 1;  // n < INT32_MAX is checked by the caller
  h.hi = 0;
  for (std::int32_t c = 0; c < static_cast<std::int32_t>(h.windows.size()); ++c) {
    if (h.windows[c] == 0) continue;
    h.lo = std::min(h.lo, c);
    h.hi = std::max(h.hi, c);
  }
  return h;
}

std::int32_t choose_possible(const Histogram& h) {
  const std::int32_t r = crt::rand();
  const std::int64_t span = std::int64_t{h.hi} - h.lo + 1;  // negative when no window exists
  return checked(h.lo + r % span);                           // remainder keeps r's sign
}

std::int32_t choose_impossible(const Histogram& h, std::int32_t n, std::int32_t k) {
  if (k > 0) {
    const std::int64_t above = std::int64_t{h.hi} + k;
    return n >= above ? checked(above) : n;
  }
  const std::int64_t below = std::int64_t{h.lo} + k;
  return below < 0 ? 0 : checked(below);
}

std::int32_t choose_rare(const Histogram& h, std::int32_t k) {
  if (h.hi < h.lo) return 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> rarity;  // (windows, count)
  for (std::int32_t c = h.lo; c <= h.hi; ++c) rarity.emplace_back(h.windows[c], c);
  std::sort(rarity.begin(), rarity.end());
  const std::int32_t last = static_cast<std::int32_t>(rarity.size()) - 1;
  return rarity[std::clamp(k, 0, last)].second;
}

int body(int argc, char** argv) {
  build_prime_count_table();
  if (argc < 4) refuse("usage: chance N possible|impossible|rare K");
  const std::int32_t n = to_int(argv[1], "n");
  std::cout << n << '\n';
  const std::string mode = argv[2];
  const std::int32_t k = to_int(argv[3], "k");
  crt::srand(static_cast<std::uint32_t>(k));
  if (n < 0) refuse("n must not be negative");
  if (n == std::numeric_limits<std::int32_t>::max()) refuse("n is too large for the histogram");
  const Histogram h = make_histogram(n);

  std::int32_t count;
  if (mode == "possible") count = choose_possible(h);
  else if (mode == "impossible") count = choose_impossible(h, n, k);
  else if (mode == "rare") count = choose_rare(h, k);
  else return 0;
  std::cout << count << std::endl;
  return 0;
}

}  // namespace

PLATFORM_MAIN(body)
