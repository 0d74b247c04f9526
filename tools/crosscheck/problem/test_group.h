#pragma once

// Test groups (subtasks): a manifest line
//
//   group NAME [score N] [aggregation pass-fail|sum|min] [require GROUP...]
//
// starts a group; the tests after it belong to it until the next `group`
// line. A group worth points gives every program a score for it:
//
//   pass-fail  all its points when every valid test in it is accepted
//   sum        an equal share of its points per accepted test
//   min        its points times the smallest test score
//
// and nothing when one of the groups it requires is not accepted in full.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "problem/diagnostic.h"

namespace crosscheck {

enum class Aggregation { PassFail, Sum, Min };

struct TestGroup {
  std::string name;
  int line = 0;                        // manifest line; 0 for a package's group
  std::optional<double> score;         // its points; nullopt: worth nothing
  Aggregation aggregation = Aggregation::PassFail;
  std::vector<std::string> required;   // earlier groups that must be accepted
  std::vector<std::string> output_validator_args;  // a package's, for its tests
  // A manifest's `validator PROGRAM in GROUP ARGS...`: the input validator's
  // arguments for the group's tests (its bounds); line 0: none given.
  std::vector<std::string> input_validator_args;
  int input_validator_args_line = 0;
};

// "pass-fail", "sum", "min".
std::string_view aggregation_word(Aggregation a);
std::optional<Aggregation> aggregation_of_word(std::string_view word);

// Whether `name` may name a group: 1 to 64 letters, digits, '_', '-' and
// '.', not starting with '-' or '.' (it becomes a folder name on export).
bool is_group_name(std::string_view name);

// A score as written: a non-negative decimal number ("40", "12.5") up to
// 1e9; nullopt otherwise.
std::optional<double> parse_score(std::string_view text);

// A score for reports: at most three decimals, no trailing zeros ("40",
// "13.333").
std::string score_text(double score);

// The words after `group`, checked against the groups before it (a name
// given twice): the group, or why not (a message without place; its `line`
// is left to the caller). Its required groups are checked once all are
// known, by check_required.
Result<TestGroup> parse_group(const std::vector<std::string_view>& words,
                              const std::vector<TestGroup>& earlier);

// The index of the group named `name`; -1 if none.
int group_index(const std::vector<TestGroup>& groups, std::string_view name);

// Whether every group that groups[g] requires is there and comes before it;
// why not, as a message without place.
Status check_required(const std::vector<TestGroup>& groups, std::size_t g);

// The group's line above its tests in reports:
// "group small: 40 points, pass-fail, requires base".
std::string group_heading(const TestGroup& g);

// Whether any group is worth points: then every program gets a score.
bool has_scores(const std::vector<TestGroup>& groups);

}  // namespace crosscheck
