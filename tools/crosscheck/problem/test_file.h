#pragma once

// The rule for a manifest's `file` tests: the path, with every symlink
// resolved, must name a regular file strictly below the problem's folder
// (itself resolved). A manifest cannot make crosscheck read, or export copy,
// anything else on the machine.

#include <string>

#include "problem/diagnostic.h"

namespace crosscheck {

// Why `path` (as written in the manifest) cannot be a test file of the
// problem in `dir`; "" when it can. The lexical part (absolute path, a ".."
// step) needs no folder: check_test_file_text.
std::string check_test_file_text(const std::string& path);

// The full check against the file system: the resolved path, or why not.
Result<std::string> check_test_file(const std::string& dir, const std::string& path);

}  // namespace crosscheck
