#pragma once

// Programs of a problem package: each file or folder directly inside
// submissions/<folder>/, input_validators/ or output_validator/ is one
// program, its language told by its file ending. A folder counts when it
// holds exactly one source file. What we can run here: the languages of the
// language table (problem/language.h), and a file without ending that is
// executable.

#include <string>

namespace crosscheck {

struct PackageProgram {
  std::string file;  // the file to run, relative to the package; "" when none
  std::string why;   // then why not, without place
};

// The program of an entry (a path relative to the package), its symlinks
// resolved inside the package.
PackageProgram package_program(const std::string& package_dir, const std::string& entry);

}  // namespace crosscheck
