/*
 * Judges an output against an answer by cutting both with split and comparing the tokens pairwise,
 * and turns argument words into the options that steer this. same_token picks between a numeric
 * comparison and same_text, the answer's token deciding which. The first difference ends the work
 * and becomes the message, so a missing or extra token is reported only when every token before it
 * matched. number reads both the compared tokens and the tolerance values, so they share one
 * notation. The tokens are views into the caller's texts, which must stay alive during the call.
 */
#include "running/default_output_validator.h"

#include <cmath>
#include <cstdlib>

#include "problem/text.h"

namespace crosscheck {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Alternating runs: tokens and the white space before each (and after the last).
struct Split {
  // spaces holds one element more than tokens, even for an empty text, which gives no token and
  // one empty space.
  std::vector<std::string_view> tokens;
  std::vector<std::string_view> spaces;  // spaces[i] before tokens[i]; the last after all
};

// Cuts " a  b" into the tokens "a" and "b" and the spaces " ", "  " and "". Every byte lands in
// exactly one view.
Split split(std::string_view text) {
  Split s;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    while (i < text.size() && is_space(text[i])) ++i;
    s.spaces.push_back(text.substr(start, i - start));
    // Leaving only here, right after a space was stored, makes spaces.back() the trailing white
    // space, empty when the text ends in a token.
    if (i == text.size()) return s;
    start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    s.tokens.push_back(text.substr(start, i - start));
  }
}

// A decimal number: [+-] digits [. digits] [e [+-] digits], at least one digit
// before the exponent. "inf" and "nan" are words, not numbers.
std::optional<double> number(std::string_view token) {
  std::size_t i = 0, digits = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i, ++digits;
  if (i < token.size() && token[i] == '.') {
    ++i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i, ++digits;
  }
  // Digits on either side of the point count together, so "5." and ".5" pass while "." and "+" do
  // not.
  if (digits == 0) return std::nullopt;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  // Anything left over makes the token a word: "0x10" stops at the 'x', "1.2.3" at the second
  // point.
  if (i != token.size()) return std::nullopt;
  // strtod needs a terminating NUL, which a view into a larger text does not have.
  std::string copy(token);
  double value = std::strtod(copy.c_str(), nullptr);
  // "1e999" is well formed but overflows to infinity, so it does not count as a number.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Only ASCII letters are folded, whatever the locale; other bytes must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b, bool case_sensitive) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (case_sensitive ? a[i] != b[i] : lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool same_token(std::string_view answer, std::string_view output,
                const DefaultValidatorOptions& o) {
  if (o.absolute_tolerance || o.relative_tolerance) {
    if (auto expected = number(answer)) {
      auto got = number(output);
      // A numeric answer never falls back to comparing text: the output "abc" is wrong for "1.5".
      if (!got) return false;
      double diff = std::fabs(*expected - *got);
      if (o.absolute_tolerance && diff <= *o.absolute_tolerance) return true;
      // The margin scales with the answer, not the output: for 1000 with a relative tolerance of
      // 0.001, 1000.5 passes even if an absolute tolerance of 0.1 refused it. For an answer of 0
      // the margin is 0.
      if (o.relative_tolerance && diff <= *o.relative_tolerance * std::fabs(*expected)) return true;
      return false;
    }
  }
  return same_text(answer, output, o.case_sensitive);
}

std::string shown_token(std::string_view token) { return "'" + show_bytes(token, 40) + "'"; }

DefaultValidatorVerdict wrong(std::string message) { return {false, std::move(message)}; }

// Leaves *i on the value it consumed, so the caller's own ++i moves on to the next option.
Result<double> tolerance(const std::vector<std::string>& args, std::size_t* i) {
  const std::string& name = args[*i];
  if (*i + 1 >= args.size()) return Diagnostic{"", 0, "'" + name + "' needs a value"};
  auto value = number(args[++*i]);
  if (!value || *value < 0)
    return Diagnostic{"", 0, "'" + name + "' needs a number at least 0, not '" + escape_controls(args[*i]) + "'"};
  return *value;
}

}  // namespace

Result<DefaultValidatorOptions> parse_default_validator_args(const std::vector<std::string>& args) {
  DefaultValidatorOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "case_sensitive") {
      o.case_sensitive = true;
    } else if (a == "space_change_sensitive") {
      o.space_change_sensitive = true;
    } else if (a == "float_absolute_tolerance" || a == "float_relative_tolerance" ||
               a == "float_tolerance") {
      auto value = tolerance(args, &i);
      if (!value) return value.diagnostic();
      // The two negated tests let float_tolerance set both. A later argument overwrites an earlier
      // one, so "float_tolerance 1e-6 float_absolute_tolerance 1e-3" keeps 1e-6 as the relative
      // tolerance only.
      if (a != "float_relative_tolerance") o.absolute_tolerance = *value;
      if (a != "float_absolute_tolerance") o.relative_tolerance = *value;
    } else {
      return Diagnostic{"", 0,
                        "unknown argument '" + escape_controls(a) +
                            "' of the default output validator (case_sensitive, space_change_sensitive, "
                            "float_tolerance E, float_absolute_tolerance E, float_relative_tolerance E)"};
    }
  }
  return o;
}

DefaultValidatorVerdict default_output_validate(std::string_view answer, std::string_view output,
                                                const DefaultValidatorOptions& options) {
  Split want = split(answer), got = split(output);
  std::size_t common = std::min(want.tokens.size(), got.tokens.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (options.space_change_sensitive && want.spaces[i] != got.spaces[i])
      return wrong("white space before token " + std::to_string(i + 1) + " differs: expected " +
                   shown_token(want.spaces[i]) + ", got " + shown_token(got.spaces[i]));
    if (!same_token(want.tokens[i], got.tokens[i], options))
      return wrong("token " + std::to_string(i + 1) + ": expected " + shown_token(want.tokens[i]) +
                   ", got " + shown_token(got.tokens[i]));
  }
  // All common tokens matched by now, and common equals the shorter count, so it is a valid index
  // into the longer list.
  if (got.tokens.size() < want.tokens.size())
    return wrong("output ends after " + std::to_string(common) + " tokens; expected " +
                 shown_token(want.tokens[common]) + " next");
  if (got.tokens.size() > want.tokens.size())
    return wrong("extra output after " + std::to_string(common) + " tokens: " +
                 shown_token(got.tokens[common]));
  if (options.space_change_sensitive && want.spaces.back() != got.spaces.back())
    return wrong("white space after the last token differs: expected " +
                 shown_token(want.spaces.back()) + ", got " + shown_token(got.spaces.back()));
  return {true, ""};
}

}  // namespace crosscheck
