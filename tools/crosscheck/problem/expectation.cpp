/*
 * Translates between the words for verdicts and the bit masks the rest of the code works with, in
 * the manifest's vocabulary and in the package format's. Parsing yields a mask or a Diagnostic
 * without a file or line; the text functions go the other way and build on verdicts_text. The last
 * two functions read from a rule's masks what it says about time.
 */
#include "problem/expectation.h"

#include "problem/test_group.h"

#include <utility>

namespace crosscheck {
namespace {

// The verdict table's words, then "fails" for any failure.
unsigned bits_of(std::string_view word) {
  if (word == "fails") return kFails;
  unsigned bits = 0;
  // Rows that share a word all add their bits, and rows without a word are skipped. A result of 0
  // means the word is unknown, which parse_verdicts relies on.
  for (const auto& v : verdict_table())
    if (!v.expect.empty() && v.expect == word) bits |= v.expect_bit;
  return bits;
}

constexpr const char* kWords = "accepted, wrong, tl, ml, crash or fails";

}  // namespace

Result<unsigned> parse_verdicts(const std::vector<std::string_view>& words) {
  if (words.empty()) {
    return Diagnostic{"", 0, std::string("'expect' needs a program and at least one verdict (") + kWords + ")"};
  }
  unsigned bits = 0;
  for (auto w : words) {
    unsigned found = bits_of(w);
    if (!found) {
      return Diagnostic{"", 0, "unknown verdict '" + std::string(w) + "' (" + kWords + ")"};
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
  // kFails covers several bits, so all of them must be set: wrong and tl alone give "wrong or tl",
  // while the full set gives "fails" in place of the four words.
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
  // Once there are rules, the verdicts field is not looked at.
  if (e.rules.empty()) return verdicts_text(e.verdicts);
  std::string text;
  for (const auto& r : e.rules) {
    std::string part;
    if (r.permitted) part += "permitted " + verdicts_text(r.permitted);
    if (r.required) part += std::string(part.empty() ? "" : ", ") + "required " + verdicts_text(r.required);
    // A rule with both masks 0 demands nothing.
    if (part.empty()) part = "anything";
    text += (text.empty() ? "" : "; ") + part;
  }
  return text;
}

std::string demand_text(const Expectation& e) {
  // A score comes first: message and tests_key are not mentioned for a scored expectation.
  if (e.scored) {
    std::string score = "score " + score_text(e.low) + (e.low == e.high ? "" : ".." + score_text(e.high));
    return e.group.empty() ? score : "in " + e.group + ": " + score;
  }
  std::string what = e.message.empty() ? expectation_text(e) : "message '" + e.message + "'";
  if (!e.tests_key.empty()) return "in " + e.tests_key + ": " + what;
  return e.group.empty() ? what : "in " + e.group + ": " + what;
}

Result<ScoreRange> parse_score_range(std::string_view text) {
  std::size_t dots = text.find("..");
  // Without dots the count is npos, so the whole text is the low end and is reused as the high
  // one: "40" gives 40 to 40, "10..30" gives 10 to 30, and "30..10" is refused.
  auto low = parse_score(text.substr(0, dots));
  auto high = dots == std::string_view::npos ? low : parse_score(text.substr(dots + 2));
  if (!low || !high || *low > *high)
    return Diagnostic{"", 0, "a score is N or LO..HI, numbers from 0 to 1e9 with LO <= HI"};
  return ScoreRange{*low, *high};
}

unsigned verdict_of_package_word(std::string_view word) {
  if (word == "AC") return kAccepted;
  if (word == "WA") return kWrong;
  if (word == "TLE") return kOverTime;
  if (word == "RTE") return kCrash | kOverMemory;  // the format counts a run over the memory limit as RTE
  return 0;
}

std::string package_words(unsigned bits) {
  std::string out;
  // A mask of kOverMemory alone comes out as "[]"; together with kCrash it gives "[RTE]", the word
  // that parses back to both.
  for (auto [bit, word] : {std::pair{kAccepted, "AC"}, {kWrong, "WA"}, {kOverTime, "TLE"}, {kCrash, "RTE"}})
    if (bits & bit) out += (out.empty() ? "" : ", ") + std::string(word);
  return "[" + out + "]";
}

unsigned time_limit_bound(const VerdictRule& rule) {
  switch (rule.time_use) {
    case TimeUse::No: return 0;
    case TimeUse::Lower: return kAccepted;
    case TimeUse::Upper: return kOverTime;
    case TimeUse::Default: break;
  }
  // Tested before required, and it holds for any permitted set without kOverTime: accepted or
  // wrong gives kAccepted. A permitted mask of 0 allows everything, so it sets no lower bound.
  if (rule.permitted && !(rule.permitted & kOverTime)) return kAccepted;
  if (rule.required == kOverTime) return kOverTime;
  return 0;
}

unsigned package_kind(const VerdictRule& rule) {
  // Stricter than time_limit_bound: permitted must be exactly kAccepted, so accepted or wrong does
  // not count here, and time_use is not consulted.
  if (rule.permitted == kAccepted) return kAccepted;
  if (rule.required == kOverTime) return kOverTime;
  return 0;
}

}  // namespace crosscheck
