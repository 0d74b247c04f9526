#include "problem/expectation.h"

namespace crosscheck {
namespace {

struct Name {
  const char* word;
  unsigned bits;
};

constexpr Name kNames[] = {
    {"accepted", kAccepted}, {"wrong", kWrong}, {"tl", kOverTime}, {"crash", kCrash}, {"fails", kFails}};

}  // namespace

std::optional<unsigned> parse_verdicts(const std::vector<std::string_view>& words,
                                       std::string* error) {
  if (words.empty()) {
    *error = "'expect' needs a program and at least one verdict (accepted, wrong, tl, crash, fails)";
    return std::nullopt;
  }
  unsigned bits = 0;
  for (auto w : words) {
    unsigned found = 0;
    for (const auto& n : kNames)
      if (w == n.word) found = n.bits;
    if (!found) {
      *error = "unknown verdict '" + std::string(w) + "' (accepted, wrong, tl, crash or fails)";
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

}  // namespace crosscheck
