#pragma once

// The settings of each test of a problem package (PackageTestConfig in
// manifest.h). Every folder from data/ down to the test's own may hold a
// test_group.yaml (testdata.yaml in older packages) giving
//
//   output_validator_args   a list (or a string of words) for the output validator
//   input_validator_args    a list for every input validator, or a mapping
//                           from a validator's name to its list
//   args                    a list passed to the submission
//
// (legacy packages: output_validator_flags and input_validator_flags, a
// string or a mapping {name, flags}); the nearest folder that gives a key
// wins. The test's own NAME.yaml beside NAME.in may give the same keys and
// full_feedback, hint and description; any other key there is an error.
// NAME.files, a folder beside it, is copied into the submission's working
// folder. Keys that change nothing crosscheck runs (visualizer and static
// validator arguments, legacy grading keys) are named in one warning each.

#include <string>
#include <vector>

#include "problem/manifest.h"

namespace crosscheck {

// Sets problem->tests[*].config and problem->output_cases[*].config.
// `validator_flags`: a legacy problem.yaml's, put before every test's
// output validator arguments.
void read_package_test_configs(Problem* problem, const std::vector<std::string>& validator_flags);

// Whether a key of a test_group.yaml is one this file reads (or names as not applied).
bool is_test_config_key(const std::string& key);

}  // namespace crosscheck
