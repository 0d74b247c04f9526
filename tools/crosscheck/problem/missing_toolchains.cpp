/*
 * Gathers package names from two sources into one sorted set: the names noted on the problem
 * beforehand, and the languages of its defined programs, checker, validator and program words
 * whose toolchain turns out to be missing. Names have to be noted before the final query, which
 * reads the problem without changing it.
 */
#include "problem/missing_toolchains.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "problem/language.h"
#include "problem/program_line.h"

namespace crosscheck {
namespace fs = std::filesystem;

void note_missing_package(Problem* problem, const PackageProgram& program) {
  // An empty name means there is nothing to install, so nothing is recorded.
  if (program.missing_package.empty()) return;
  auto& all = problem->missing_packages;
  if (std::find(all.begin(), all.end(), program.missing_package) == all.end()) all.push_back(program.missing_package);
}

namespace {

constexpr std::size_t kMaxScannedFiles = 1000;

// The rows of a program's file or folder: its code, else its ending, else
// the endings of a folder's files.
std::set<const Language*> rows_of_program(const Problem& problem, const std::string& file, const std::string& code) {
  // A given code decides alone: an unknown one yields no rows, and the file's ending is not tried
  // instead.
  if (!code.empty()) {
    const Language* l = language_by_code(code);
    return l ? std::set<const Language*>{l} : std::set<const Language*>{};
  }
  std::set<const Language*> rows;
  std::error_code ec;
  const fs::path path = fs::path(problem.dir) / file;
  if (!fs::is_directory(path, ec)) {
    if (const Language* l = language_of_file(file)) rows.insert(l);
    return rows;
  }
  std::size_t seen = 0;
  for (const auto& e : fs::recursive_directory_iterator(path, ec)) {
    // The count includes folders the walk passes, not just source files; past the limit the rows
    // found so far are returned.
    if (++seen > kMaxScannedFiles) break;
    if (const Language* l = language_of_file(e.path().filename().string())) rows.insert(l);
  }
  return rows;
}

}  // namespace

std::vector<std::string> missing_packages(const Problem& problem) {
  std::set<std::string> packages(problem.missing_packages.begin(), problem.missing_packages.end());
  std::set<const Language*> rows;
  for (const ProgramDef& def : problem.defined)
    for (const Language* l : rows_of_program(problem, def.file, def.language)) rows.insert(l);
  std::vector<std::string> words = problem.programs;
  if (!problem.checker.empty()) words.push_back(problem.checker[0]);
  if (!problem.validator.empty()) words.push_back(problem.validator);
  for (const std::string& word : words)
    if (is_source_word(word))
      if (const Language* l = language_of_file(word)) rows.insert(l);
  // The rows are ordered by address, so the sorting happens in the set of strings, which also
  // merges languages sharing one package.
  for (const Language* l : rows)
    if (!missing_toolchain(*l, problem.toolchains).empty()) packages.emplace(l->package);
  return {packages.begin(), packages.end()};
}

}  // namespace crosscheck
