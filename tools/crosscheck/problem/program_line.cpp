/*
 * Records the programs a manifest defines and later drops from the compared ones those that serve
 * as tools. define_program appends to programs and program_lines together, so the two pair up by
 * index. leave_tools_out_of_the_matrix reads the checker, validator, stress source and tests, so
 * it must run after they are filled in.
 */
#include "problem/program_line.h"

#include <set>

#include "problem/language.h"

namespace crosscheck {

bool is_source_word(const std::string& word) { return language_of_file(word) != nullptr; }

Status define_program(const std::vector<std::string>& words, int line, Problem* problem) {
  auto refused = [](std::string message) { return Diagnostic{"", 0, std::move(message)}; };
  if (words.size() < 2) return refused("'program' takes a NAME and a FILE");
  const std::string& name = words[0];
  if (name.find('/') != std::string::npos || name.starts_with('-') || is_source_word(name))
    return refused("program name '" + name + "' must be a short name (no '/', no leading '-', no source suffix)");
  ProgramDef def;
  def.line = line;
  def.name = name;
  def.file = words[1];
  def.args.assign(words.begin() + 2, words.end());
  problem->defined.push_back(std::move(def));
  problem->programs.push_back(name);
  problem->program_lines.push_back(line);
  return Done{};
}

void leave_tools_out_of_the_matrix(Problem* problem) {
  std::set<std::string> tools;
  if (!problem->checker.empty()) tools.insert(problem->checker[0]);
  if (!problem->validator.empty()) tools.insert(problem->validator);
  // argv must hold at least the program's word here, as for the generator tests below.
  if (problem->stress.kind == StressSource::Kind::External) tools.insert(problem->stress.argv[0]);
  for (const auto& t : problem->tests)
    if (t.kind == SourceKind::Generator) tools.insert(t.argv[0]);
  std::set<std::string> leaving;  // defined programs that are tools
  for (const auto& def : problem->defined)
    if (tools.count(def.name)) leaving.insert(def.name);
  // The definitions in defined stay; only the lists of compared programs shrink.
  if (leaving.empty()) return;
  std::vector<std::string> programs;
  std::vector<int> lines;
  // Both lists are rebuilt in step, so a kept name still has its own line at the same index.
  for (std::size_t i = 0; i < problem->programs.size(); ++i) {
    if (leaving.count(problem->programs[i])) continue;
    programs.push_back(problem->programs[i]);
    if (i < problem->program_lines.size()) lines.push_back(problem->program_lines[i]);
  }
  problem->programs = std::move(programs);
  problem->program_lines = std::move(lines);
}

}  // namespace crosscheck
