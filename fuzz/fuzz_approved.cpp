// The approved-file parser on arbitrary text. A file it accepts survives a
// round trip (format, then parse again: the same programs, cells and test
// lines), and compared with itself shows nothing moved.

#include <string_view>

#include "check.h"
#include "comparing/approval.h"
#include "comparing/approved_file.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace crosscheck;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = parse_approved(text, "a");
  if (!file) {
    FUZZ_CHECK(diagnostic_text(file.diagnostic()).starts_with("a:"));
    return 0;
  }
  auto again = parse_approved(format_approved(*file, "p"), "b");
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->programs == file->programs);
  FUZZ_CHECK(again->tests.size() == file->tests.size());
  for (std::size_t t = 0; t < file->tests.size(); ++t) {
    FUZZ_CHECK(again->tests[t].cells == file->tests[t].cells);
    FUZZ_CHECK(again->tests[t].text == file->tests[t].text);
  }
  ApprovalDiff self = compare_approved(*file, *file);
  FUZZ_CHECK(!self.moved());
  return 0;
}
