#pragma once

// The rule for a manifest's `file` tests: the path, with every symlink
// resolved, must name a regular file strictly below the problem's folder
// (itself resolved). A manifest cannot make crosscheck read, or export copy,
// anything else on the machine.

#include <string>

#include "problem/diagnostic.h"

namespace crosscheck {

// Whether `path` (as written in the manifest) can be a test file of a
// problem as far as the text tells (not absolute, no ".." step), or why
// not; it needs no folder.
Status check_test_file_text(const std::string& path);

// The full check against the file system: the resolved path, or why not.
Result<std::string> check_test_file(const std::string& dir, const std::string& path);

}  // namespace crosscheck
