#pragma once
// Whether one resolved path lies in the folder of another, compared step by
// step (a textual prefix would take /a/bc to be inside /a/b). Both paths
// must already be absolute and resolved (canonical) for the answer to hold.

#include <filesystem>

namespace crosscheck {

// `path` is `base` itself or lies anywhere below it.
bool is_at_or_below(const std::filesystem::path& base, const std::filesystem::path& path);

// `path` lies below `base` and is not `base` itself.
bool is_strictly_below(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace crosscheck
