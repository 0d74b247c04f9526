#pragma once

// The test groups of a problem package: the folders directly inside
// data/secret/. In a scoring package (`type: scoring`) each that holds
// tests is a group; in a pass-fail one, those with a test_group.yaml. Their
// settings come from test_group.yaml (testdata.yaml in 2023-07 packages):
//
//   max_score          the group's points; without it, an equal share of
//                      what data/secret/'s max_score (default 100) leaves
//   score_aggregation  pass-fail (the default), sum or min
//   require_pass       groups ("secret/NAME" or "NAME") it needs passed
//   scoring:           2023-07: `score` and `aggregation`, the same
//
// A scoring package whose secret tests lie in no sub-folder is one group,
// "secret", with data/secret/'s max_score and aggregation (default sum).

#include "problem/manifest.h"

namespace crosscheck {

// Adds problem->groups and each secret test's group, with an error or a
// warning for every setting that cannot be applied. `scoring`: the package
// is of type scoring.
void read_package_groups(Problem* problem, bool scoring);

// Whether a key of a test_group.yaml is one read by read_package_groups.
bool is_group_key(const std::string& key);

}  // namespace crosscheck
