/*
 * Parses group lines, checks the links between groups and formats scores and headings for reports.
 * parse_group sees only its own words and the earlier groups, so a required name may still be
 * unknown when it returns; check_required settles that once the list is complete. A group's index
 * is its place in the order, so comparing indices tells earlier from later.
 */
#include "problem/test_group.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace crosscheck {

std::string_view aggregation_word(Aggregation a) {
  switch (a) {
    case Aggregation::Sum: return "sum";
    case Aggregation::Min: return "min";
    default: return "pass-fail";
  }
}

std::optional<Aggregation> aggregation_of_word(std::string_view word) {
  // Searching through aggregation_word keeps both directions in agreement. A new Aggregation needs
  // an entry in this list and a case there, or it is written as "pass-fail" and never found by its
  // word.
  for (Aggregation a : {Aggregation::PassFail, Aggregation::Sum, Aggregation::Min})
    if (aggregation_word(a) == word) return a;
  return std::nullopt;
}

bool is_group_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '-' || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<double> parse_score(std::string_view text) {
  // Digits, optionally a point and more digits: no sign, exponent or "inf".
  std::size_t digits = 0, point = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.' && !point) point = 1;
    else return std::nullopt;
  }
  // A point needs digits on both sides, so ".5" and "5." are refused. Empty text has no digits and
  // returns before front() is called on it.
  if (!digits || text.front() == '.' || text.back() == '.') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 1e9) return std::nullopt;
  return value;
}

std::string score_text(double score) {
  char buffer[64];
  // Three fixed decimals guarantee a point, so stripping zeros cannot eat into the whole part: 40
  // goes from "40.000" to "40." and then "40", while 100 keeps its zeros.
  std::snprintf(buffer, sizeof buffer, "%.3f", std::round(score * 1000) / 1000);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A small negative such as -0.0001 rounds to negative zero, which prints as "-0.000" and is
  // stripped to "-0".
  if (text == "-0") text = "0";
  return text;
}

// A group line's or requirement's fault: the message alone, the caller adds
// the place.
static Diagnostic group_refused(std::string why) { return {"", 0, std::move(why)}; }

int group_index(const std::vector<TestGroup>& groups, std::string_view name) {
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i].name == name) return static_cast<int>(i);
  return -1;
}

Status check_required(const std::vector<TestGroup>& groups, std::size_t g) {
  for (const auto& required : groups[g].required) {
    int at = group_index(groups, required);
    if (at < 0) return group_refused("group '" + groups[g].name + "' requires '" + required + "', which is not a group");
    // at is not negative here, so the cast keeps its value. An equal index, a group requiring
    // itself, passes this test; parse_group refuses that case.
    if (static_cast<std::size_t>(at) > g)
      return group_refused("group '" + groups[g].name + "' requires '" + required + "', which comes after it");
  }
  return Done{};
}

// "group small: 40 points, pass-fail, requires base".
std::string group_heading(const TestGroup& g) {
  std::string text = "group " + g.name + ": ";
  text += g.score ? score_text(*g.score) + " points, " + std::string(aggregation_word(g.aggregation)) : "no points";
  for (std::size_t i = 0; i < g.required.size(); ++i) text += (i ? " " : ", requires ") + g.required[i];
  return text;
}

bool has_scores(const std::vector<TestGroup>& groups) {
  // Presence counts, not the value: a group with score 0 still makes this true.
  for (const auto& g : groups)
    if (g.score) return true;
  return false;
}

Result<TestGroup> parse_group(const std::vector<std::string_view>& words,
                              const std::vector<TestGroup>& earlier) {
  if (words.empty()) return group_refused("'group' names no group");
  std::string name(words[0]);
  if (!is_group_name(name))
    return group_refused("group name '" + name + "' must be 1 to 64 letters, digits, '_', '-' or '.', not starting with '-' or '.'");
  if (group_index(earlier, name) >= 0) return group_refused("group '" + name + "' named twice");
  TestGroup g;
  g.name = name;
  bool scored = false, aggregated = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string_view key = words[i];
    // All words after "require" are taken as group names, so the other options must come before
    // it: in "small require base score 40", "score" and "40" become required groups.
    if (key == "require") {
      if (i + 1 == words.size()) return group_refused("'require' names no group");
      for (++i; i < words.size(); ++i) {
        std::string required(words[i]);
        if (required == name) return group_refused("group '" + name + "' cannot require itself");
        g.required.push_back(required);
      }
      break;
    }
    if (i + 1 == words.size()) return group_refused("'" + std::string(key) + "' needs a value");
    // Takes the value along with its key; the loop's own ++i then moves on to the next key.
    std::string_view value = words[++i];
    // The flags send a repeated option past its own branch to the "given twice" message, before
    // its value is looked at.
    if (key == "score" && !scored) {
      g.score = parse_score(value);
      if (!g.score) return group_refused("score must be a number from 0 to 1e9, not '" + std::string(value) + "'");
      scored = true;
    } else if (key == "aggregation" && !aggregated) {
      auto a = aggregation_of_word(value);
      if (!a) return group_refused("aggregation must be 'pass-fail', 'sum' or 'min', not '" + std::string(value) + "'");
      g.aggregation = *a;
      aggregated = true;
    } else if (key == "score" || key == "aggregation") {
      return group_refused("'" + std::string(key) + "' given twice");
    } else {
      return group_refused("unknown group option '" + std::string(key) + "' (score, aggregation or require)");
    }
  }
  return g;
}

}  // namespace crosscheck
