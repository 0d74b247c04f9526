#include "validators/map/verdict.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>

namespace mapcheck {

namespace {

// Puts map.in in place of standard input and map.out in place of standard
// output, in that order, then unties the C++ streams from C stdio so that
// standard output is block-buffered. Without map.in the verdict is "No", with
// one line on standard error; without a writable map.out there is no place for
// any verdict, which ends the process with status 2.
void open_files(const char* program) {
  const bool have_input = std::freopen("map.in", "r", stdin) != nullptr;
  const int input_error = errno;
  if (!std::freopen("map.out", "w", stdout)) {
    std::fprintf(stderr, "%s: cannot open map.out for writing: %s\n", program,
                 std::strerror(errno));
    std::exit(2);
  }
  if (!have_input) {
    std::fprintf(stderr, "%s: cannot open map.in: %s\n", program, std::strerror(input_error));
    fail();
  }
  std::ios::sync_with_stdio(false);
}

}  // namespace

void progress(const char* line) { std::cerr << line; }  // std::cerr is unit-buffered

void fail() {
  std::cout << "No\n";
  std::exit(0);
}

int run(const char* program, void (*check_list)()) {
  open_files(program);
  try {
    check_list();
  } catch (const std::bad_alloc&) {
    fail();
  } catch (const std::length_error&) {
    fail();
  }
  std::cout << "Yes\n";
  return 0;
}

}  // namespace mapcheck
