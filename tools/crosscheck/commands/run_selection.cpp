/*
 * Turns the texts of --programs and --tests into one selection per problem, matched by position.
 * An item is looked up in all the problems together and is good if it names something in at least
 * one of them; a problem where it names nothing just gains nothing from it. The first bad item
 * ends the work with a one-line diagnostic, so a caller gets either the full list or an error.
 */
#include "commands/run_selection.h"

#include <algorithm>
#include <charconv>

#include "problem/suggest.h"
#include "problem/text.h"

namespace crosscheck {
namespace {

// Empty items are kept: "3,,5" gives "3", "" and "5", which lets select_tests refuse a stray
// comma.
std::vector<std::string> comma_items(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// A test number of the selection: 1 to 10^9.
std::optional<int> test_number(const std::string& word) {
  int value = 0;
  // from_chars stops at the first character it cannot use, so the end is compared too: "3x" reads
  // as 3 but is refused. Leading zeros pass, "007" being 7.
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty() || value < 1 || value > 1000000000 ||
      word[0] == '+')
    return std::nullopt;
  return value;
}

Diagnostic selection_error(std::string why) { return Diagnostic{"", 0, std::move(why)}; }

std::string problem_names(const std::vector<Problem>& problems) {
  std::string names;
  for (const auto& p : problems) names += (names.empty() ? "" : ", ") + escape_controls(p.name);
  return names;
}

// The tests of one problem that an item names (none where it names nothing there).
std::vector<int> tests_of_item(const Problem& problem, const std::string& item, std::optional<int> lo,
                               std::optional<int> hi) {
  std::vector<int> tests;
  const int count = static_cast<int>(problem.tests.size());
  // lo and hi are set together by select_tests, so testing one is enough.
  if (lo) {
    // The upper end is cut to the number of tests: 5-9 in a problem of 6 tests gives 5 and 6, and
    // 1-1000000000 does not loop a billion times.
    for (int t = *lo; t <= std::min(*hi, count); ++t) tests.push_back(t);
    return tests;
  }
  for (int t = 0; t < count; ++t) {
    // An index outside the groups means the test belongs to no group.
    int g = problem.tests[t].group;
    if (g >= 0 && static_cast<std::size_t>(g) < problem.groups.size() && problem.groups[g].name == item)
      tests.push_back(t + 1);
  }
  return tests;
}

Status select_tests(const std::vector<Problem>& problems, const std::string& text,
                    std::vector<RunSelection>& selections) {
  // Gives each problem an empty set, which differs from the unset member left when --tests is
  // absent.
  for (auto& s : selections) s.tests.emplace();
  for (const std::string& item : comma_items(text)) {
    std::optional<int> lo, hi;
    // The first dash splits the item, so "1-2-3" has "2-3" as its upper end and is refused.
    if (std::size_t dash = item.find('-'); dash != std::string::npos) {
      lo = test_number(item.substr(0, dash));
      hi = test_number(item.substr(dash + 1));
      if (!lo || !hi || *lo > *hi)
        return selection_error("--tests: '" + escape_controls(item) + "' is no range N-M of test numbers");
    } else if (auto n = test_number(item)) {
      // A single number is a range of one. A word that starts with a digit but is no number, such
      // as "0" or "12x", is reported as malformed, not as an unknown group.
      lo = hi = n;
    } else if (item.empty() || item.find_first_of("0123456789") == 0) {
      return selection_error("--tests: '" + escape_controls(item) + "' is no test number, range N-M or group name");
    }
    bool named = false;
    for (std::size_t p = 0; p < problems.size(); ++p) {
      std::vector<int> tests = tests_of_item(problems[p], item, lo, hi);
      named = named || !tests.empty();
      selections[p].tests->insert(tests.begin(), tests.end());
    }
    if (named) continue;
    // A well-formed number or range gets here when it starts past the last test of every problem.
    if (lo) return selection_error("--tests: no test " + escape_controls(item) + " in " + problem_names(problems));
    std::vector<std::string> groups;
    for (const auto& p : problems)
      for (const auto& g : p.groups) groups.push_back(g.name);
    return selection_error("--tests: '" + escape_controls(item) + "' is not a group of " + problem_names(problems) +
                           did_you_mean(item, groups));
  }
  return Done{};
}

Status select_programs(const std::vector<Problem>& problems, const std::string& text,
                       std::vector<RunSelection>& selections) {
  std::vector<std::string> known;
  for (const auto& p : problems) known.insert(known.end(), p.programs.begin(), p.programs.end());
  for (auto& s : selections) s.programs.emplace();
  for (const std::string& name : comma_items(text)) {
    if (std::find(known.begin(), known.end(), name) == known.end())
      return selection_error("--programs: '" + escape_controls(name) + "' is not a program of " +
                             problem_names(problems) + did_you_mean(name, known));
    // The name goes into each selection, even where that problem has no such program.
    for (auto& s : selections) s.programs->insert(name);
  }
  return Done{};
}

}  // namespace

Result<std::vector<RunSelection>> run_selections(const std::vector<Problem>& problems, const std::string& programs,
                                                 const std::string& tests) {
  std::vector<RunSelection> selections(problems.size());
  if (!programs.empty())
    if (Status chosen = select_programs(problems, programs, selections); !chosen) return chosen.diagnostic();
  if (!tests.empty())
    if (Status chosen = select_tests(problems, tests, selections); !chosen) return chosen.diagnostic();
  return selections;
}

}  // namespace crosscheck
