#pragma once

// Programs of a problem package: each file or folder directly inside
// submissions/<folder>/, input_validators/ or output_validator/ is one
// program, its language told by its file ending. A folder is one program:
// its one source, or all its sources of one language built together (its
// entry point by the language's default or submissions.yaml's `entrypoint`).
// What we can run here: the languages of the language table
// (problem/language.h) whose toolchain is installed, and a file without
// ending that is executable. A .py whose first line is a python2 shebang is
// Python 2.

#include <string>

namespace crosscheck {

struct PackageProgram {
  std::string file;  // the file to run, relative to the package; "" when none
  std::string why;   // then why not, without place
  std::string language;  // a language code its file ending does not say ("python2"); "": by its ending
  // Set aside for want of its toolchain: the Debian package of its row; "" otherwise.
  std::string missing_package{};
};

// The program of an entry (a path relative to the package), its symlinks
// resolved inside the package.
// language: submissions.yaml's code for it, "" for none.
PackageProgram package_program(const std::string& package_dir, const std::string& entry,
                               const std::string& language = "", const std::string& entrypoint = "");

}  // namespace crosscheck
