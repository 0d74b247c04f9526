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

std::string expectation_text(const Expectation& e) {
  if (e.rules.empty()) return verdicts_text(e.verdicts);
  std::string text;
  for (const auto& r : e.rules) {
    std::string part;
    if (r.permitted) part += "permitted " + verdicts_text(r.permitted);
    if (r.required) part += std::string(part.empty() ? "" : ", ") + "required " + verdicts_text(r.required);
    if (part.empty()) part = "anything";
    text += (text.empty() ? "" : "; ") + part;
  }
  return text;
}

unsigned verdict_of_package_word(std::string_view word) {
  if (word == "AC") return kAccepted;
  if (word == "WA") return kWrong;
  if (word == "TLE") return kOverTime;
  if (word == "RTE") return kCrash;
  return 0;
}

unsigned package_kind(const VerdictRule& rule) {
  if (rule.permitted == kAccepted) return kAccepted;
  if (rule.required == kOverTime) return kOverTime;
  return 0;
}

}  // namespace crosscheck
