#pragma once

// A problem in the open problem package format (a folder with problem.yaml
// and no manifest) read into the same Problem a manifest gives: tests from
// data/ (package_data.h), programs and their expectations from submissions/
// (package_submissions.h), limits from problem.yaml, the input validators
// (exit 42: valid) and the output validator (42 accepted, 43 wrong answer,
// with a feedback folder), or the default output validator with the
// arguments of data/test_group.yaml.

#include <string>

#include "problem/manifest.h"

namespace crosscheck {

// True when dir holds a problem.yaml.
bool holds_package(const std::string& dir);

Problem load_package(const std::string& dir, const std::string& name);

}  // namespace crosscheck
