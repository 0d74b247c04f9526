#include "problem/expectation.h"

namespace crosscheck {
namespace {

// The verdict table's words, then "fails" for any failure.
unsigned bits_of(std::string_view word) {
  if (word == "fails") return kFails;
  unsigned bits = 0;
  for (const auto& v : verdict_table())
    if (!v.expect.empty() && v.expect == word) bits |= v.expect_bit;
  return bits;
}

constexpr const char* kWords = "accepted, wrong, tl, ml, crash or fails";

}  // namespace

std::optional<unsigned> parse_verdicts(const std::vector<std::string_view>& words,
                                       std::string* error) {
  if (words.empty()) {
    *error = std::string("'expect' needs a program and at least one verdict (") + kWords + ")";
    return std::nullopt;
  }
  unsigned bits = 0;
  for (auto w : words) {
    unsigned found = bits_of(w);
    if (!found) {
      *error = "unknown verdict '" + std::string(w) + "' (" + kWords + ")";
      return std::nullopt;
    }
    bits |= found;
  }
  return bits;
}

std::string verdicts_text(unsigned verdicts) {
  std::string text;
  if ((verdicts & kFails) == kFails) verdicts = (verdicts & ~kFails) | kFails;
  auto add = [&](const char* word) { text += (text.empty() ? "" : " or ") + std::string(word); };
  if (verdicts & kAccepted) add("accepted");
  if ((verdicts & kFails) == kFails) {
    add("fails");
    return text;
  }
  if (verdicts & kWrong) add("wrong");
  if (verdicts & kOverTime) add("tl");
  if (verdicts & kOverMemory) add("ml");
  if (verdicts & kCrash) add("crash");
  return text;
}

}  // namespace crosscheck
