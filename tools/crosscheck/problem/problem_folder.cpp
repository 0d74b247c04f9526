/*
 * Turns a word into a problem's name and folder without ever reporting an error. A plain word is
 * looked up before by_path is tried.
 */
#include "problem/problem_folder.h"

#include <filesystem>

namespace crosscheck {
namespace fs = std::filesystem;

namespace {

// A manifest, or a problem package's problem.yaml.
bool holds_manifest(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "manifest", ec) || fs::is_regular_file(dir / "problem.yaml", ec);
}

ProblemFolder by_path(const std::string& word) {
  std::error_code ec;
  fs::path dir = fs::absolute(word, ec).lexically_normal();
  if (ec) return {"", word};
  if (!dir.has_filename()) dir = dir.parent_path();  // "maxsub/" names maxsub
  // Symlinks are resolved for the name only; dir keeps the path as given.
  fs::path real = fs::weakly_canonical(dir, ec);
  std::string name = (ec ? dir : real).filename().string();
  return {name, dir.string()};
}

}  // namespace

ProblemFolder locate_problem(const std::string& problems_dir, const std::string& word) {
  if (word.empty()) return {"", fs::path(problems_dir).string()};
  if (word.find('/') != std::string::npos || word == "." || word == "..") return by_path(word);
  fs::path listed = fs::path(problems_dir) / word;
  // When neither place holds a manifest, the folder under problems_dir is returned.
  if (!holds_manifest(listed) && holds_manifest(word)) return by_path(word);
  return {word, listed.string()};
}

}  // namespace crosscheck
