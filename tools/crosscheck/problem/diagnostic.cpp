/*
 * Puts a diagnostic's place before its message, leaving out a line of 0 or an empty file name.
 */
#include "problem/diagnostic.h"

namespace crosscheck {

std::string diagnostic_text(const Diagnostic& d) {
  if (d.file.empty()) return d.message;
  if (d.line == 0) return d.file + ": " + d.message;
  return d.file + ":" + std::to_string(d.line) + ": " + d.message;
}

}  // namespace crosscheck
