// The escape and decode helpers on arbitrary bytes: show_bytes output decodes
// back to the bytes, escape_controls and show_bytes write printable ASCII
// only, words hold no blanks, trim is idempotent, and decode_escapes either
// decodes or explains why not.

#include <string>
#include <string_view>

#include "check.h"
#include "problem/text.h"

namespace {

bool printable(std::string_view s) {
  for (char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace crosscheck;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string shown = show_bytes(bytes, bytes.size());
  FUZZ_CHECK(printable(shown));
  auto back = decode_escapes(shown);
  FUZZ_CHECK(back && *back == bytes);
  FUZZ_CHECK(printable(escape_controls(bytes)));
  FUZZ_CHECK(show_bytes(bytes, 8).size() <= 8 * 4 + 3);

  auto decoded = decode_escapes(bytes);
  FUZZ_CHECK(decoded ? decoded->size() <= bytes.size() : !decoded.diagnostic().message.empty());

  for (auto w : words(bytes)) {
    FUZZ_CHECK(!w.empty());
    for (char c : w) FUZZ_CHECK(!is_blank(c));
  }
  FUZZ_CHECK(trim(trim(bytes)) == trim(bytes));
  FUZZ_CHECK(equal_up_to_white_space(bytes, bytes));
  FUZZ_CHECK(shorten(bytes, 10).size() <= 10);
  return 0;
}
