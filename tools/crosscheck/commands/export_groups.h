#pragma once

// The test groups of a problem in an exported package: each group's
// data/secret/GROUP/test_group.yaml (its points, aggregation and required
// groups), data/secret/test_group.yaml with the total, and the lines of a
// program's submissions.yaml entry for its expected score and its
// expectations per group.

#include <string>
#include <utility>
#include <vector>

#include "problem/manifest.h"

namespace crosscheck {

// The folder of a group's tests below the package: "data/secret/NAME".
std::string group_folder(const TestGroup& group);

// ["--max", "100"]: words as a YAML list of double-quoted scalars.
std::string quoted_args_list(const std::vector<std::string>& words);

// The file a test marked invalid gets beside its .in in data/invalid_input/
// when its group gives the validator arguments (`validator P in G ARGS`):
// "input_validator_args: [ARGS]\n"; "" for none.
std::string invalid_test_yaml(const Problem& problem, const TestCase& test);

// (path below the package, text) of every group's yaml file, and of
// data/secret/test_group.yaml when the groups are worth points.
std::vector<std::pair<std::string, std::string>> group_files(const Problem& problem);

// Our verdict bits as the package format counts them, in its four words
// ("[AC, TLE, RTE]"): a run over the memory limit is a run-time error there,
// so `ml` is exported as RTE.
unsigned as_format_verdicts(unsigned verdicts);
std::string format_words(unsigned verdicts);

// The lines a program's submissions.yaml entry gets for its `expect ...
// score` and `expect ... in GROUP` lines (indented by two); "" if none. A
// group expectation the package cannot say (`accepted or wrong`: anything
// is permitted there) is named in `left_out`.
struct GroupExpectations {
  std::string yaml;
  std::string left_out;  // "" when every one was said
};
GroupExpectations group_expectations_yaml(const Problem& problem, const std::string& program);

}  // namespace crosscheck
