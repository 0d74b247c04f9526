// How the platform under test shows text: line ends of text-mode streams and
// the end of a failed assertion.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>

#include "support/run_program.h"

namespace support {

std::string from_text_mode(std::string_view written, std::string_view what) {
  if (!kWindowsPrograms) return std::string(written);
  std::string text;
  text.reserve(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Only the CR directly before a LF is dropped: "a\r\nb" gives "a\nb", while a lone CR stays,
    // so "\r\r\n" gives "\r\n".
    if (written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
    // Looks back in `written`, not `text`, because the CR of a proper pair was never copied to
    // `text`.
    if (written[i] == '\n' && (i == 0 || written[i - 1] != '\r')) {
      ADD_FAILURE() << what << ": a line feed without its carriage return at byte " << i
                    << " (not written in text mode)";
    }
    // A LF that failed the check is still copied, so the caller can go on comparing the whole
    // text.
    text += written[i];
  }
  return text;
}

bool ended_by_assertion(const RunResult& r) {
  // The Windows C runtime's abort() ends the process with exit status 3.
  if (kWindowsPrograms) return r.exited && r.status == 3;
  return !r.exited && r.signal == SIGABRT;
}

std::string assertion_place(std::string_view file, int line) {
  if (kWindowsPrograms) return "file " + std::string(file) + ", line " + std::to_string(line);
  return std::string(file) + ":" + std::to_string(line);
}

std::string host_argument(std::string_view arg) {
  if (!kWindowsPrograms) return std::string(arg);
  // Windows-1252 at 0x80..0x9F; the bytes wine cannot map stay themselves.
  static const char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string utf8;
  // The byte must be unsigned: with a signed char, 0x80 and above would be negative and miss the
  // table range.
  for (unsigned char byte : arg) {
    // Outside 0x80..0x9F the byte value is the code point itself. Byte 0xE9 becomes C3 A9 in the
    // two-byte branch; byte 0x80 becomes 0x20AC and then E2 82 AC in the three-byte branch, the
    // longest a char16_t entry needs.
    const char16_t c = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

std::string TempDir::read_text(std::string_view name) const {
  return from_text_mode(read(name), name);
}

}  // namespace support
