// cycle2: a shortcut answer to the cycle problem. It takes the smallest byte
// of the whole word and lists the positions 1..n that hold it, "Finite" when
// there is one. The step k is read and not used.
//
// Input "n k word"; output "Finite"/"Infinite" and the positions, each
// followed by a blank, then std::endl. Positions past the word's terminating
// zero are not examined; a missing, unreadable or negative n is refused.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/big_stack.h"

namespace {

[[noreturn]] void refuse(const char* why) {
  std::cerr << "cycle2: " << why << '\n';
  std::exit(2);
}

// The smallest byte of the word as a signed value; 0 (the terminating zero)
// for an empty word.
signed char smallest_byte(const std::string& word) {
  signed char least = word.empty() ? 0 : static_cast<signed char>(word[0]);
  for (char c : word)
    if (static_cast<signed char>(c) < least) least = static_cast<signed char>(c);
  return least;
}

// The 1-based positions i in 1..n holding `least`. Position length + 1 is the
// word's terminating zero (the smallest byte of an empty word); positions
// beyond it lie outside the word and are not examined.
std::vector<std::int32_t> positions_of(const std::string& word, std::int32_t n,
                                       signed char least) {
  std::vector<std::int32_t> list;
  std::int32_t last = word.size() < static_cast<std::size_t>(n)
                          ? static_cast<std::int32_t>(word.size()) + 1 : n;
  for (std::int32_t i = 1; i <= last; ++i)
    if (static_cast<signed char>(word[i - 1]) == least) list.push_back(i);
  return list;
}

int body(int, char**) {
  std::ios::sync_with_stdio(false);
  std::int32_t n = 0, k = 0;
  std::string word;
  if (!(std::cin >> n)) refuse("expected the length n, a 32-bit integer, first on standard input");
  if (n < 0) refuse("n must not be negative");
  std::cin >> k >> word;  // k is not used; a missing word is an empty one

  std::vector<std::int32_t> list = positions_of(word, n, smallest_byte(word));
  std::cout << (list.size() == 1 ? "Finite\n" : "Infinite\n");
  for (std::int32_t i : list) std::cout << i << ' ';
  std::cout << std::endl;
  return 0;
}

}  // namespace

PLATFORM_MAIN(body)
