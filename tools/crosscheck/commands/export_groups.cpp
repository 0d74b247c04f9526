/*
 * Turns a problem's groups and expectations into YAML text and returns it as strings; writing them
 * to disk is left to the caller. Validator arguments go through the same quoting whether they
 * belong to a group or to one invalid test. Verdict bits are folded into the package's set before
 * they become words, so a group rule never has a word of its own for a memory overrun.
 */
#include "commands/export_groups.h"

#include "problem/test_group.h"

namespace crosscheck {

std::string quoted_args_list(const std::vector<std::string>& words) {
  std::string list;
  for (const auto& w : words) {
    std::string quoted = "\"";
    for (char c : w) {
      // The backslash goes in first and the character itself follows below, so a"b becomes a\"b.
      if (c == '"' || c == '\\') quoted += '\\';
      if (c == '\n') quoted += "\\n";
      else if (c == '\t') quoted += "\\t";
      else quoted += c;
    }
    list += (list.empty() ? "" : ", ") + quoted + "\"";
  }
  return "[" + list + "]";
}

std::string invalid_test_yaml(const Problem& problem, const TestCase& test) {
  // A negative index means the test is in no group, so this must come before the lookup.
  if (test.group < 0) return "";
  const TestGroup& g = problem.groups[static_cast<std::size_t>(test.group)];
  // Tests whether the line was given, not whether it has words: a line with no words still yields
  // [].
  if (!g.input_validator_args_line) return "";
  return "input_validator_args: " + quoted_args_list(g.input_validator_args) + "\n";
}

std::string group_folder(const TestGroup& group) { return "data/secret/" + group.name; }

std::vector<std::pair<std::string, std::string>> group_files(const Problem& problem) {
  std::vector<std::pair<std::string, std::string>> files;
  bool scored = has_scores(problem.groups);
  double total = 0;
  for (std::size_t i = 0; i < problem.groups.size(); ++i) {
    const TestGroup& g = problem.groups[i];
    bool has_tests = false;
    for (const auto& t : problem.tests) has_tests |= t.group == static_cast<int>(i) && !t.invalid;
    // Skipping here also keeps the group's points out of the total: with tested groups of 30 and
    // 70 and an untested one of 20, the total is 100.
    if (!has_tests) continue;  // a package's group is a folder of tests
    std::string yaml;
    if (scored) yaml += "max_score: " + score_text(g.score.value_or(0)) + "\n";
    yaml += "score_aggregation: " + std::string(aggregation_word(g.aggregation)) + "\n";
    if (!g.required.empty()) {
      yaml += "require_pass: [";
      // This i counts the required names and hides the group index; g is already bound.
      for (std::size_t i = 0; i < g.required.size(); ++i) yaml += (i ? ", " : "") + std::string("secret/") + g.required[i];
      yaml += "]\n";
    }
    if (g.input_validator_args_line) yaml += "input_validator_args: " + quoted_args_list(g.input_validator_args) + "\n";
    total += g.score.value_or(0);
    files.emplace_back(group_folder(g) + "/test_group.yaml", yaml);
  }
  if (scored) files.emplace_back("data/secret/test_group.yaml", "max_score: " + score_text(total) + "\n");
  return files;
}

unsigned as_format_verdicts(unsigned verdicts) {
  // Clears the memory bit and sets the crash bit, so memory and crash together collapse into one.
  return (verdicts & kOverMemory) ? (verdicts & ~static_cast<unsigned>(kOverMemory)) | kCrash : verdicts;
}

std::string format_words(unsigned verdicts) { return package_words(as_format_verdicts(verdicts)); }

namespace {

// Our verdict words as a package rule: accepted alone is permitted [AC];
// failures are required, anything permitted.
std::string rule_yaml(unsigned verdicts, const std::string& indent) {
  if (verdicts == kAccepted) return indent + "permitted: " + format_words(kAccepted) + "\n";
  return indent + "permitted: " + format_words(kAccepted | kFails) + "\n" + indent +
         "required: " + format_words(verdicts & kFails) + "\n";
}

}  // namespace

GroupExpectations group_expectations_yaml(const Problem& problem, const std::string& program) {
  std::string yaml, looser;
  for (const auto& e : problem.expectations) {
    if (e.program != program) continue;
    if (e.scored) {
      yaml += "  score: " + (e.low == e.high ? score_text(e.low)
                                             : "[" + score_text(e.low) + ", " + score_text(e.high) + "]") + "\n";
    } else if (!e.group.empty()) {
      // Accepted mixed with failures must be caught before rule_yaml, which would make a failure
      // required and so drop the permission to pass everything.
      if (e.verdicts != kAccepted && (e.verdicts & kAccepted)) {
        looser += (looser.empty() ? "" : "; ") + std::string("expected in ") + e.group + " " +
                   verdicts_text(e.verdicts) + ", which a package's rule cannot say: left out";
        continue;
      }
      yaml += "  secret/" + e.group + ":\n" + rule_yaml(e.verdicts, "    ");
    }
  }
  return {yaml, looser};
}

}  // namespace crosscheck
