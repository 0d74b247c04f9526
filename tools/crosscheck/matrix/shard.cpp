/*
 * Deals the tests of several problems out to shards, and gives the file digests and folder paths
 * that run keys are built from. A parsed shard becomes a list of test positions per problem, and a
 * problem is then cut down to its list. Those positions index the uncut test lists, so all are
 * worked out before any problem is cut.
 */
#include "matrix/shard.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <vector>

#include "running/sha256.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace {

std::optional<int> parse_positive(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters as in "3x"; an overflowing number sets ec.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Shard> parse_shard(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto index = parse_positive(text.substr(0, slash));
  auto count = parse_positive(text.substr(slash + 1));
  if (!index || !count || *index > *count) return std::nullopt;
  return Shard{*index, *count};
}

std::vector<std::vector<std::size_t>> shard_tests(const std::vector<Problem>& problems, Shard shard) {
  std::vector<std::vector<std::size_t>> taken(problems.size());
  // Runs on across problems: with 3 and 2 tests, shard 1/2 takes positions 0, 2 and 4, giving {0,
  // 2} and {1}.
  long long position = 0;
  for (std::size_t p = 0; p < problems.size(); ++p)
    for (std::size_t t = 0; t < problems[p].tests.size(); ++t, ++position)
      if (shard.takes(position)) taken[p].push_back(t);
  return taken;
}

void keep_tests(Problem& problem, const std::vector<std::size_t>& positions) {
  std::vector<TestCase> kept;
  kept.reserve(positions.size());
  // A position out of range throws here, before the problem is changed.
  for (std::size_t t : positions) kept.push_back(problem.tests.at(t));
  problem.tests = std::move(kept);
}

std::string file_sha256(const std::string& path) {
  // Streamed: a test file may be far bigger than memory (a sparse one).
  if (path.empty()) return "";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  Sha256 digest;
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last, short read fails the stream but its bytes still count.
    digest.add({buf.data(), static_cast<std::size_t>(in.gcount())});
  }
  // End of file also sets failbit, so only badbit tells a read error.
  if (in.bad()) return "";
  return digest.hex();
}

std::string resolved_folder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  if (ec) return dir;
  std::filesystem::path real = std::filesystem::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : real).string();
}

}  // namespace crosscheck
