#pragma once

// The globs of a package's submissions.yaml: over submission names
// ("accepted/fast.py") and over test names (a test's path below data/
// without its ".in": "secret/05-big-no") and folders ("secret/group1").
// `*` and `?` stay within one name (they do not match '/'), `{a,b}` expands
// to each alternative (nested braces too); a name matches when it or one of
// the folders above it does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crosscheck {

// At most this many patterns come out of one glob's braces.
inline constexpr std::size_t kMaxGlobPatterns = 1024;

// The patterns of a glob with its braces expanded, in order; nullopt when
// its braces do not pair up or expand to more than kMaxGlobPatterns.
std::optional<std::vector<std::string>> expand_braces(std::string_view glob);

// Whether one of the patterns matches the name or a folder above it.
bool glob_matches_path(const std::vector<std::string>& patterns, const std::string& name);

// A package test's name from its .in's path below the package:
// "data/secret/1.in" -> "secret/1".
std::string package_test_name(const std::string& in_path);

}  // namespace crosscheck
