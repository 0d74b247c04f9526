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
    if (written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
    if (written[i] == '\n' && (i == 0 || written[i - 1] != '\r')) {
      ADD_FAILURE() << what << ": a line feed without its carriage return at byte " << i
                    << " (not written in text mode)";
    }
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

std::string TempDir::read_text(std::string_view name) const {
  return from_text_mode(read(name), name);
}

}  // namespace support
