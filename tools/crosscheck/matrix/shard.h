#pragma once

// Shards: a matrix or a stress search cut into N independent pieces, so that
// N machines (a Slurm job array, say) can share it. Shard K of N (1-based)
// takes the tests whose position among all tests of the named problems,
// counted in manifest order, is K-1, K-1+N, K-1+2N, ... A test's whole row
// stays in one shard, so its answers are grouped in one place; dealing the
// tests round-robin spreads slow problems over all shards.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "problem/manifest.h"
#include "matrix/outcome.h"
#include "matrix/fingerprint.h"

namespace crosscheck {

struct Shard {
  int index = 0;  // 1-based
  int count = 0;  // 0: no sharding

  bool takes(long long position) const { return position % count == index - 1; }
};

// "K/N" with 1 <= K <= N; nullopt for anything else.
std::optional<Shard> parse_shard(std::string_view text);

// Per problem, the positions (in its manifest's test list) of the shard's tests.
std::vector<std::vector<std::size_t>> shard_tests(const std::vector<Problem>& problems, Shard shard);

// Keeps only the listed tests of the problem, in the listed order.
void keep_tests(Problem& problem, const std::vector<std::size_t>& positions);

// A folder as an absolute path with symbolic links resolved (as far as it exists).
std::string resolved_folder(const std::string& dir);
// SHA-256 of a file's bytes; "" when it cannot be read.
std::string file_sha256(const std::string& path);

}  // namespace crosscheck
