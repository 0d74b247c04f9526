#pragma once

// The strict reader every input validator is built on. It reads a test as a
// stream of bytes, one at a time, and knows the line and column of the next
// byte, so that the first violation can be named exactly where it is. It never
// holds more than the current byte and a short excerpt of the current token:
// a test of any size (a 100 MB line, NUL bytes, numbers of any length) is read
// in constant memory.
//
// A check is a function that reads the test through a Reader and throws
// Violation at the first byte that breaks the problem's shape or limits.
// validate() runs a check on any byte buffer (the entry point for tests and
// fuzzers); validator_main() runs it on standard input as a program:
// exit 0 and nothing written when the test is valid, exit 1 and one line
// "line L, col C: what" on standard error when it is not, exit 2 when standard
// input cannot be read.
//
// Integers: an optional '-', then decimal digits; no '+', no leading zero
// ("0" itself is fine, "-0" and "007" are not). Any number of digits is read
// without overflow: a value beyond 64 bits is reported as above or below the
// range it was checked against.

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

namespace strict {

struct Violation : std::runtime_error {
  Violation(long long line, long long col, const std::string& what);
  long long line, col;
  std::string what_alone;  // the message without its position
};

class Reader {
 public:
  explicit Reader(std::streambuf& in) : in_(in) {}

  // The next integer token, named `name` in messages, within lo..hi.
  std::int64_t read_int(std::string_view name, std::int64_t lo, std::int64_t hi);

  // A run of at least one byte with allowed(byte), ended by any byte that is
  // not allowed (not consumed); at most max_length bytes. Returns its length.
  // The bytes themselves are not kept.
  std::size_t read_word(std::string_view name, const std::function<bool(unsigned char)>& allowed,
                        std::size_t max_length);

  void expect_blank();      // exactly one ' '
  void expect_line_end();   // exactly one '\n'
  void expect_end();        // nothing more
  // One ' ' or one '\n', for the places where a format allows either.
  void expect_blank_or_line_end();

  // The next byte, unread, as messages name it: "a blank", "a line end",
  // "the end of the input", "'x'" or "byte \xHH".
  std::string next_described();
  bool at_line_end_or_end() { return peek() == '\n' || peek() < 0; }

  // The position of the next byte.
  long long line() const { return line_; }
  long long col() const { return col_; }

  // Throws a Violation at the position (line, col).
  [[noreturn]] static void fail_at(long long line, long long col, const std::string& what);
  // Throws a Violation at the next byte.
  [[noreturn]] void fail(const std::string& what) const;

 private:
  int peek();
  void advance();

  std::streambuf& in_;
  long long line_ = 1, col_ = 1;
};

using Check = std::function<void(Reader&)>;

// Runs check over the bytes; the violation, or nothing when they are valid.
std::optional<Violation> validate(std::string_view bytes, const Check& check);

// Runs check over standard input; the validator program's exit status.
int validator_main(const Check& check);

}  // namespace strict
