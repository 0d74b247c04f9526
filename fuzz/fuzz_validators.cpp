// The input validators' reading code on arbitrary bytes: every validator
// gives the same verdict twice, a violation is one printable line at a
// position inside the input, and the tableau validator agrees with a plain
// reference reading of its format ("n m\n", 1 <= n <= 10, m >= 2).

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "strict_reader.h"

// The validators' checks, from their own sources (built here without main).
void check_tableau(strict::Reader& in);
void check_cycle(strict::Reader& in);
void check_primes(strict::Reader& in);
void check_updown(strict::Reader& in);
void check_radix(strict::Reader& in);

namespace {

// A decimal integer as the validators write their syntax: an optional '-',
// no leading zero, no "-0"; false when the text is not one or leaves 64 bits.
bool reference_int(std::string_view text, std::int64_t* value) {
  bool negative = !text.empty() && text[0] == '-';
  std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 18 || (digits[0] == '0' && (digits.size() > 1 || negative)))
    return false;
  std::int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = negative ? -v : v;
  return true;
}

bool reference_tableau(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\n') return false;
  bytes.remove_suffix(1);
  std::size_t blank = bytes.find(' ');
  if (blank == std::string_view::npos) return false;
  std::int64_t n = 0, m = 0;
  return reference_int(bytes.substr(0, blank), &n) && reference_int(bytes.substr(blank + 1), &m) &&
         n >= 1 && n <= 10 && m >= 2 && m <= INT32_MAX;
}

void check_one_line_message(const strict::Violation& v, std::string_view bytes) {
  std::string what = v.what();
  FUZZ_CHECK(what.rfind("line ", 0) == 0);
  FUZZ_CHECK(what.find('\n') == std::string::npos);
  for (char c : what) FUZZ_CHECK(c >= 0x20 && c < 0x7f);
  FUZZ_CHECK(v.line >= 1 && v.col >= 1);
  FUZZ_CHECK(static_cast<std::size_t>(v.line) <= bytes.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (auto check : {check_tableau, check_cycle, check_primes, check_updown, check_radix}) {
    auto first = strict::validate(bytes, check);
    auto again = strict::validate(bytes, check);
    FUZZ_CHECK(first.has_value() == again.has_value());
    if (!first) continue;
    FUZZ_CHECK(std::string(first->what()) == again->what());
    check_one_line_message(*first, bytes);
  }
  // Numbers of 19 digits and more are reported as out of range by the
  // validator; the reference leaves them out the same way.
  FUZZ_CHECK(!strict::validate(bytes, check_tableau) == reference_tableau(bytes));
  return 0;
}
