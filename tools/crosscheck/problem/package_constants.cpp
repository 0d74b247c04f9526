/*
 * Finds constant sequences with one shared scanner, then either replaces them in a text or lists
 * those of a statement with whether they are defined. Separately, it reads the number a text
 * writes: the typesetting is normalised away first, then small readers consume the result from
 * left to right, passing one index along, and comparing two such numbers tells whether a variant
 * disagrees with its value. A last helper lists the files that make up a program.
 */
#include "problem/package_constants.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace crosscheck {
namespace {

// A digit is refused only in first position, which is how `k2` passes as a name and `2k` does not.
bool constant_char(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return letter || (!first && c >= '0' && c <= '9');
}

// The length of a constant sequence at the start of text (0: none):
// "{{" NAME ("." VARIANT)? "}}", not part of a longer word of braces.
std::size_t sequence_length(std::string_view text) {
  if (!text.starts_with("{{")) return 0;
  std::size_t i = 2;
  // Moves the outer index i past one word and tells whether it held anything. Only a name refuses
  // a leading digit, so `{{k.2}}` is a sequence while `{{2.k}}` is none.
  auto word = [&](bool name) {
    std::size_t start = i;
    while (i < text.size() && constant_char(text[i], name && i == start)) ++i;
    return i > start;
  };
  if (!word(true)) return 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!word(false)) return 0;
  }
  if (text.substr(i, 2) != "}}") return 0;
  // The length includes both pairs of braces: for `{{n.tex}} x` it is 2 + 1 + 1 + 3 + 2 = 9.
  // Callers cut out the inner part by relying on this.
  return i + 2;
}

// The pointer returned points into constants, so it holds only while that vector is left
// unchanged. If a name occurs twice, a variant lacking in the first entry is still looked for in
// the later one.
const std::string* variant_of(const std::vector<PackageConstant>& constants, std::string_view name,
                              std::string_view variant) {
  for (const auto& c : constants) {
    if (c.name != name) continue;
    for (const auto& [key, value] : c.variants)
      if (key == variant) return &value;
  }
  return nullptr;
}


// A variant's text with what only typesets a number taken out: math marks,
// wrappers like \num{...}, braces; every kind of space (thin ones, \, and
// ~ too) becomes one ' ', the product signs '*' and a minus sign '-'. Another command stays, so that the
// text reads as no number.
std::string numeral_core(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kReplaced[] = {
      {"\\displaystyle", ""}, {"\\mathrm", ""}, {"\\textrm", ""}, {"\\mathbf", ""}, {"\\text", ""},
      {"\\num", ""},          {"\\thinspace", " "}, {"\\,", " "},  {"\\;", " "},     {"\\:", " "},
      {"\\!", ""},            {"\\ ", " "},    {"\\cdot", "*"},   {"\\times", "*"}, {"\xc3\x97", "*"},
      {"\xc2\xb7", "*"},      {"\xe2\x88\x92", "-"}, {"\xe2\x80\x89", " "}, {"\xe2\x80\xaf", " "},
      {"\xc2\xa0", " "}};
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const auto& [from, to] : kReplaced) {
      // A wrapper's name must end there: \textbf is no \text.
      bool word = from.size() > 2 && from[0] == '\\' && from[1] >= 'a' && from[1] <= 'z';
      if (text.substr(i, from.size()) != from) continue;
      // The end of the text counts as a space, so a command written last is still recognised as
      // complete.
      char next = i + from.size() < text.size() ? text[i + from.size()] : ' ';
      if (word && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))) continue;
      out += to;
      i += from.size();
      replaced = true;
      break;
    }
    if (replaced) continue;
    // An unknown command keeps its backslash here, and no reader below accepts one. `\frac{1}{2}`
    // becomes `\frac12` and is rejected, where dropping the command would have left 12.
    char c = text[i++];
    if (c == '$' || c == '{' || c == '}') continue;
    out += c == '\t' || c == '~' ? ' ' : c;
  }
  // Runs of spaces are one: a space may separate thousands, or tokens.
  std::string single;
  // Leading spaces go too, since one is kept only after another character. The number reader can
  // therefore expect a sign or digit at index 0.
  for (char c : out)
    if (c != ' ' || (!single.empty() && single.back() != ' ')) single += c;
  while (!single.empty() && single.back() == ' ') single.pop_back();
  return single;
}

// Reads digits with thousands separators ("5,000,000", "5'000", "5 000")
// and a fraction; nothing unless a digit was read.
std::optional<long double> numeral_mantissa(std::string_view s, std::size_t* i) {
  // Collects the digits without their separators. For `5,000,000` the first group may have one to
  // three digits, the later ones need three, and the same separator must be used throughout,
  // giving `5000000`. In `1234,567` the first group is too long, so reading stops at the comma and
  // the caller rejects what is left over.
  std::string plain;
  std::size_t digits_in_group = 0, groups = 0;
  char separator = 0;
  while (*i < s.size()) {
    char c = s[*i];
    if (c >= '0' && c <= '9') {
      plain += c;
      ++digits_in_group;
      ++*i;
    } else if ((c == ',' || c == '\'' || c == ' ') && !plain.empty() && (separator == 0 || separator == c) &&
               (groups > 0 ? digits_in_group == 3 : digits_in_group <= 3)) {
      // A separator is followed by exactly three digits; a space that is
      // not ends the number.
      std::size_t j = *i + 1, n = 0;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++n;
      // The index stays on the space, which lets `5 * 10` go on to its product sign. A comma or
      // apostrophe has no such second reading, so `5,00` is no number at all.
      if (n != 3 && c == ' ') break;
      if (n != 3) return std::nullopt;
      separator = c;
      ++groups;
      digits_in_group = 0;
      ++*i;
    } else {
      break;
    }
  }
  if (*i < s.size() && s[*i] == '.') {
    plain += '.';
    ++*i;
    while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') plain += s[(*i)++];
  }
  // A point needs a digit on at least one side: `5.` and `.5` are read, a lone `.` is not.
  if (plain.empty() || plain == ".") return std::nullopt;
  return std::strtold(plain.c_str(), nullptr);
}

// Reads [sign] digits: an exponent of at most four digits.
std::optional<int> numeral_exponent(std::string_view s, std::size_t* i) {
  bool negative = false;
  if (*i < s.size() && (s[*i] == '-' || s[*i] == '+')) negative = s[(*i)++] == '-';
  // The loop stops after a fifth digit, so the int cannot overflow however long the text is; that
  // fifth digit then makes the exponent invalid.
  int value = 0, digits = 0;
  while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9' && digits < 5) value = value * 10 + (s[(*i)++] - '0'), ++digits;
  if (digits == 0 || digits > 4) return std::nullopt;
  return negative ? -value : value;
}

void numeral_spaces(std::string_view s, std::size_t* i) {
  while (*i < s.size() && s[*i] == ' ') ++*i;
}

// A factor: a mantissa, then "e" EXPONENT or "^" EXPONENT.
std::optional<long double> numeral_factor(std::string_view s, std::size_t* i) {
  numeral_spaces(s, i);
  auto mantissa = numeral_mantissa(s, i);
  if (!mantissa) return std::nullopt;
  // Looks past spaces with a copy of the index and commits only if a `^` follows. So `10 ^6` is a
  // power, while in `5 e6` the space stays and the number is refused later.
  std::size_t after = *i;
  numeral_spaces(s, &after);
  if (after < s.size() && s[after] == '^') *i = after;
  if (*i < s.size() && (s[*i] == 'e' || s[*i] == 'E' || s[*i] == '^')) {
    bool power = s[(*i)++] == '^';
    numeral_spaces(s, i);
    auto exponent = numeral_exponent(s, i);
    if (!exponent) return std::nullopt;
    // A caret raises the mantissa itself, so `2^30` is 1073741824; an `e` scales it by a power of
    // ten, so `5e6` is 5000000.
    return power ? std::pow(*mantissa, static_cast<long double>(*exponent))
                 : *mantissa * std::pow(10.0L, static_cast<long double>(*exponent));
  }
  return mantissa;
}

}  // namespace

std::optional<long double> number_written(std::string_view text) {
  // For `-5 \cdot 10^{6}` the normalised text is `-5 * 10^6`. The sign is set aside, the factors 5
  // and 1000000 multiply to 5000000, and the sign is applied last. By the same order `-2^2` gives
  // -4.
  const std::string s = numeral_core(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long double product = 1;
  // The first pass needs no product sign; each later one starts on a `*` or `x`, which is skipped
  // before the next factor.
  for (bool first = true; first || (i < s.size() && (s[i] == '*' || s[i] == 'x')); first = false) {
    if (!first) ++i;
    auto factor = numeral_factor(s, &i);
    if (!factor) return std::nullopt;
    product *= *factor;
    numeral_spaces(s, &i);
  }
  // Text left over after the last factor means it was more than a number, and an overflow to
  // infinity is no usable value; both give nothing.
  if (i != s.size() || !std::isfinite(product)) return std::nullopt;
  return negative ? -product : product;
}

bool variant_disagrees(std::string_view value, std::string_view variant) {
  auto a = number_written(value), b = number_written(variant);
  if (!a || !b) return false;
  // The tolerance is relative: 5000000 against 5000001 differs by 1, above the allowed 0.005 or
  // so, and disagrees. Two zeros compare 0 > 0 and agree, which a `>=` would turn round.
  return std::fabs(*a - *b) > 1e-9L * std::max(std::fabs(*a), std::fabs(*b));
}

std::vector<StatementSequence> statement_sequences(std::string_view text, bool latex,
                                                   const std::vector<PackageConstant>& constants) {
  std::vector<StatementSequence> found;
  auto add = [&](std::string written, std::string_view inner) {
    // Equality is by spelling, so `{{k}}` and `{{k.value}}` are listed separately although both
    // look up the same variant.
    for (const auto& f : found)
      if (f.written == written) return;
    std::size_t dot = inner.find('.');
    std::string_view variant = dot == std::string_view::npos ? "value" : inner.substr(dot + 1);
    found.push_back({std::move(written), variant_of(constants, inner.substr(0, dot), variant) != nullptr});
  };
  if (!latex) {
    // The search resumes one character on, not two, so that in `{{{k}}` the sequence starting at
    // the second brace is still found.
    for (std::size_t at = text.find("{{"); at != std::string_view::npos; at = text.find("{{", at + 1)) {
      std::size_t length = sequence_length(text.substr(at));
      if (length == 0) continue;
      std::string_view inner = text.substr(at + 2, length - 4);
      if (inner == "nextsample" || inner == "remainingsamples") continue;
      add(std::string(text.substr(at, length)), inner);
    }
    return found;
  }
  const std::string_view command = "\\constant{";
  for (std::size_t at = text.find(command); at != std::string_view::npos; at = text.find(command, at + 1)) {
    std::size_t end = text.find('}', at + command.size());
    // Gives up on a closing brace more than 200 characters past the backslash, as well as on one
    // that never comes.
    if (end == std::string_view::npos || end - at > 200) continue;
    // The same shape as "{{name.variant}}" between the braces.
    std::string_view inner = text.substr(at + command.size(), end - at - command.size());
    std::string braced = "{{" + std::string(inner) + "}}";
    // The whole of the braced text has to be one sequence; `\constant{a b}` scans to length 0 and
    // is skipped.
    if (sequence_length(braced) != braced.size()) continue;
    add(std::string(text.substr(at, end + 1 - at)), inner);
  }
  return found;
}

bool is_constant_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (!constant_char(name[i], i == 0)) return false;
  return true;
}

bool has_constant_sequence(std::string_view text) {
  for (std::size_t at = text.find("{{"); at != std::string_view::npos; at = text.find("{{", at + 1))
    if (sequence_length(text.substr(at))) return true;
  return false;
}

std::string replace_constants(std::string_view text, const std::vector<PackageConstant>& constants,
                              std::vector<std::string>* undefined) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = text.find("{{", i);
    if (at == std::string_view::npos) break;
    std::size_t length = sequence_length(text.substr(at));
    if (length == 0) {
      // Emits a single brace and retries from the next character, so `{{{k}}` becomes `{` followed
      // by the value of k.
      out.append(text.substr(i, at + 1 - i));
      i = at + 1;
      continue;
    }
    out.append(text.substr(i, at - i));
    std::string_view inner = text.substr(at + 2, length - 4);
    std::size_t dot = inner.find('.');
    std::string_view name = inner.substr(0, dot);
    std::string_view variant = dot == std::string_view::npos ? "value" : inner.substr(dot + 1);
    if (const std::string* value = variant_of(constants, name, variant)) {
      // The inserted value is not scanned again, so a sequence inside a constant's value stays as
      // it is and replacement cannot loop.
      out += *value;
    } else {
      std::string written(text.substr(at, length));
      if (undefined && std::find(undefined->begin(), undefined->end(), written) == undefined->end())
        undefined->push_back(written);
      out += written;
    }
    i = at + length;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::string with_constants(std::string_view text, const std::vector<PackageConstant>& constants,
                           const std::string& where, std::vector<std::string>* warnings) {
  // With no constants defined, a text that holds sequences still goes through the replacement,
  // because that is what collects them for the warnings.
  if (constants.empty() && !has_constant_sequence(text)) return std::string(text);
  std::vector<std::string> undefined;
  std::string out = replace_constants(text, constants, &undefined);
  for (const auto& u : undefined) {
    std::string line = where + ": '" + u + "' names no constant: left as it is";
    if (std::find(warnings->begin(), warnings->end(), line) == warnings->end()) warnings->push_back(line);
  }
  return out;
}

std::vector<std::string> package_program_files(const std::string& package_dir, const std::string& file) {
  namespace fs = std::filesystem;
  fs::path parent = fs::path(file).parent_path();
  std::string folder = parent.string();
  // In these folders each file is a program by itself, as is a file exactly one folder below
  // submissions. `submissions/accepted/a.cpp` stands alone, while
  // `submissions/accepted/sol/main.cpp` brings in the other files of `sol`.
  bool alone = folder == "input_validators" || folder == "input_format_validators" ||
               (parent.parent_path() == "submissions");
  if (alone || parent.empty()) return {file};
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(package_dir) / parent, ec)) {
    std::error_code st;
    if (!e.is_regular_file(st) || e.is_symlink(st)) continue;
    if (files.size() >= 100) break;
    files.push_back((parent / e.path().filename()).string());
  }
  std::sort(files.begin(), files.end());
  // A folder that cannot be opened, or holds no regular file, leaves the list empty; the result
  // then falls back to the file asked for.
  if (files.empty()) files.push_back(file);
  return files;
}

}  // namespace crosscheck
