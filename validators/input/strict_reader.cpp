/*
 * Reads a test byte by byte through a stream buffer and turns the first broken rule into a
 * Violation carrying its position. A check drives the Reader, whose methods look at the next byte
 * with peek() and consume it with advance(), the one place where line and column move. validate()
 * feeds it from memory and returns the violation, while validator_main() feeds it from standard
 * input and turns the outcome into an exit status.
 */
#include "strict_reader.h"

#include <unistd.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace strict {

Violation::Violation(long long l, long long c, const std::string& what)
    : std::runtime_error("line " + std::to_string(l) + ", col " + std::to_string(c) + ": " + what),
      line(l),
      col(c),
      what_alone(what) {}

namespace {

// A read-only view of a byte buffer as a stream buffer, without a copy.
class ViewBuf : public std::streambuf {
 public:
  explicit ViewBuf(std::string_view bytes) {
    // setg takes non-const pointers, but the buffer is only read. Past the last byte the inherited
    // underflow() reports the end.
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
};

// Standard input in blocks, read with read(2) so that a read error is told
// apart from the end of the input.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd) {}
  int error() const { return error_; }

 protected:
  // Runs when the current block is used up. A failed read gives the same eof as a real end, so
  // error_ is the only thing that tells them apart afterwards.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t got;
    // A signal can interrupt read before any data arrives; that is no input error, so the call is
    // repeated.
    do got = ::read(fd_, block_, sizeof block_);
    while (got < 0 && errno == EINTR);
    if (got < 0) error_ = errno;
    if (got <= 0) return traits_type::eof();
    setg(block_, block_, block_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  int error_ = 0;
  char block_[1 << 16];
};

constexpr std::size_t kMaxDigits = 19;  // every 19-digit number fits 64 bits unsigned

}  // namespace

void Reader::fail_at(long long line, long long col, const std::string& what) {
  throw Violation(line, col, what);
}

void Reader::fail(const std::string& what) const { fail_at(line_, col_, what); }

int Reader::peek() {
  auto c = in_.sgetc();
  // Bytes map to 0..255, so -1 can't be confused with a NUL or 0xFF byte in the input.
  return c == std::streambuf::traits_type::eof() ? -1 : static_cast<unsigned char>(c);
}

// Callers peek first: at the end of the input this would still move the column on.
void Reader::advance() {
  if (in_.sbumpc() == '\n') {
    ++line_;
    col_ = 1;
  } else {
    ++col_;
  }
}

std::string Reader::next_described() {
  int c = peek();
  if (c < 0) return "the end of the input";
  if (c == ' ') return "a blank";
  if (c == '\n') return "a line end";
  if (c > ' ' && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  char hex[16];
  std::snprintf(hex, sizeof hex, "byte \\x%02X", static_cast<unsigned>(c));
  return hex;
}

std::int64_t Reader::read_int(std::string_view name_view, std::int64_t lo, std::int64_t hi) {
  const std::string name(name_view);
  // Faults of the whole number are reported at its first byte, sign included; a missing digit is
  // reported where it was expected.
  const long long line = line_, col = col_;
  bool negative = peek() == '-';
  if (negative) advance();
  if (peek() < '0' || peek() > '9')
    fail("expected the integer " + name + ", found " + next_described());
  std::string text = negative ? "-" : "";
  std::uint64_t magnitude = 0;
  std::size_t digits = 0;
  while (peek() >= '0' && peek() <= '9') {
    // Tested when a second digit is waiting, so "0" alone passes while "007" and "-05" fail.
    if (digits == 1 && text.back() == '0')
      fail_at(line, col, name + " is written with a leading zero");
    // Testing before the digit is added keeps magnitude within 19 digits. A 20-digit number is at
    // least 10^19, beyond 2^63, so it lies outside whatever range was given.
    if (digits == kMaxDigits) {
      // Too long for any 64-bit range: no need to read the rest.
      fail_at(line, col, name + " = " + text + "... (more than " + std::to_string(kMaxDigits) +
                             " digits) is " + (negative ? "below " + std::to_string(lo)
                                                        : "above " + std::to_string(hi)));
    }
    char d = static_cast<char>(peek());
    text += d;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(d - '0');
    ++digits;
    advance();
  }
  if (negative && magnitude == 0) fail_at(line, col, name + " = -0 (zero is written 0)");
  // Compared as magnitudes first, so that nothing overflows.
  const std::uint64_t lo_magnitude =
      lo < 0 ? static_cast<std::uint64_t>(-(lo + 1)) + 1 : static_cast<std::uint64_t>(lo);
  bool below, above;
  // A larger magnitude means a smaller negative value: with lo = -5, "-7" is below because 7 > 5,
  // and with hi = -3, "-2" is above because 2 < 3. Adding 1 before negating lets a bound of -2^63
  // become 2^63 without signed overflow.
  if (negative) {
    below = lo >= 0 || magnitude > lo_magnitude;
    above = !below && hi < 0 && magnitude < static_cast<std::uint64_t>(-(hi + 1)) + 1;
  } else {
    below = lo > 0 && magnitude < static_cast<std::uint64_t>(lo);
    // The sign of hi is tested first because a negative hi cast to unsigned would become a huge
    // limit.
    above = hi < 0 || magnitude > static_cast<std::uint64_t>(hi);
  }
  if (below) fail_at(line, col, name + " = " + text + " is below " + std::to_string(lo));
  if (above) fail_at(line, col, name + " = " + text + " is above " + std::to_string(hi));
  // Within lo..hi, so it fits: for a negative value magnitude <= |lo| <= 2^63.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::size_t Reader::read_word(std::string_view name,
                              const std::function<bool(unsigned char)>& allowed,
                              std::size_t max_length) {
  const long long line = line_, col = col_;
  std::size_t length = 0;
  // The end must be ruled out before the cast, which would turn -1 into byte 255 and offer it to
  // allowed.
  while (peek() >= 0 && allowed(static_cast<unsigned char>(peek()))) {
    // Only a further allowed byte breaks the limit: with max_length 3, "abc" passes and "abcd"
    // fails, reported at the "a".
    if (length == max_length)
      fail_at(line, col, std::string(name) + " is longer than " + std::to_string(max_length) +
                             " bytes");
    ++length;
    advance();
  }
  if (length == 0) fail("expected " + std::string(name) + ", found " + next_described());
  return length;
}

void Reader::expect_blank() {
  if (peek() != ' ') fail("expected a blank, found " + next_described());
  advance();
}

void Reader::expect_line_end() {
  if (peek() != '\n') fail("expected a line end, found " + next_described());
  advance();
}

void Reader::expect_blank_or_line_end() {
  if (peek() != ' ' && peek() != '\n') fail("expected a blank or a line end, found " + next_described());
  advance();
}

void Reader::expect_end() {
  if (peek() >= 0) fail("expected the end of the input, found " + next_described());
}

std::optional<Violation> validate(std::string_view bytes, const Check& check) {
  ViewBuf buffer(bytes);
  Reader reader(buffer);
  try {
    // Only a Violation is turned into a result; other exceptions from the check reach the caller.
    check(reader);
  } catch (const Violation& v) {
    return v;
  }
  return std::nullopt;
}

int validator_main(const Check& check) {
#ifdef _WIN32
  // A validator judges the bytes of the test as they stand: a carriage return
  // or a Ctrl-Z byte is reported, not translated away by the C runtime.
  _setmode(STDIN_FILENO, _O_BINARY);
#endif
  FdBuf input(STDIN_FILENO);
  Reader reader(input);
  std::optional<Violation> violation;
  try {
    check(reader);
  } catch (const Violation& v) {
    violation = v;
  }
  // Comes before the violation is looked at: a read error looks like the end of the input, so the
  // check may have passed or failed on a truncated test.
  if (input.error()) {
    std::fprintf(stderr, "cannot read standard input: %s\n", std::strerror(input.error()));
    return 2;
  }
  if (!violation) return 0;
  std::fprintf(stderr, "%s\n", violation->what());
  // Status 1 promises a written message, so a failed flush gives 2 instead.
  return std::fflush(stderr) == 0 ? 1 : 2;
}

}  // namespace strict
