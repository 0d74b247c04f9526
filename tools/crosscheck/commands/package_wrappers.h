#pragma once

// Sources that make our validators and checkers speak the problem package
// convention. Each wraps the original source in one file: the original
// runs, untouched, in a child process (so that its exit() calls and a main
// without return count as they do alone), and the wrapper turns its exit
// status into the package's:
//
//   validator  0 -> 42 (valid), 1 -> 43 (not valid), anything else as is
//   checker    INPUT ANSWER FEEDBACK_DIR/ < OUTPUT runs the original as
//              ARGS INPUT OUTPUT ANSWER (the output copied into the feedback
//              folder), its messages into judgemessage.txt; 0 -> 42,
//              1 or 2 -> 43, anything else -> 1 (a judge error)

#include <string>
#include <vector>

namespace crosscheck {

enum class WrappedRole { Validator, Checker };

// The wrapping source for a C++ source; `args` are the program's own
// leading arguments, kept in the wrapper.
std::string wrap_cpp(const std::string& source, const std::vector<std::string>& args, WrappedRole role);

// The same for a Python 3 source.
std::string wrap_python(const std::string& source, const std::vector<std::string>& args, WrappedRole role);

}  // namespace crosscheck
