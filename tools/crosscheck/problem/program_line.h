#pragma once

// The `program NAME FILE [ARGS...]` lines of a manifest and the words that
// name source files: what the manifest says, before anything is built.

#include <string>
#include <vector>

#include "problem/diagnostic.h"
#include "problem/manifest.h"

namespace crosscheck {

// Adds the program of a 'program NAME FILE [ARGS...]' line; or why not, a
// diagnostic of message only (the caller knows the place).
Status define_program(const std::vector<std::string>& words, int line, Problem* problem);

// A 'program' NAME that a checker, generator or stress generator uses is a
// tool of the problem, not one of the programs it compares.
void leave_tools_out_of_the_matrix(Problem* problem);

// True for a word ending in a file ending of the language table
// (problem/language.h): .c, .cc .cpp .cxx .c++ .C, .py .py3.
bool is_source_word(const std::string& word);

}  // namespace crosscheck
