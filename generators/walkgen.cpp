// walkgen: writes the one fixed test of the move-string problem, the length of
// a 10,000-letter word over R, D, L, U and the word itself. The word is one
// 100-letter block repeated 100 times; nothing depends on the command line or
// on input.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/big_stack.h"

static std::string word;

// One block: an opening of seven R and a D, ten runs of eight letters
// alternating D and U with an L between neighbouring runs, then "URR".
static void append_block() {
  word.append(7, 'R');
  word += 'D';
  for (std::int32_t i = 0; i < 10; ++i) {
    word.append(8, i % 2 == 0 ? 'D' : 'U');
    if (i != 9) word += 'L';
  }
  word += "URR";
}

static int body(int, char**) {
  for (std::int32_t blocks = 100; blocks > 0; --blocks) append_block();
  std::printf("%d\n%s\n", static_cast<int>(word.size()), word.c_str());
  return 0;
}

PLATFORM_MAIN(body)
