#pragma once

// `crosscheck new DIR`: a problem skeleton that runs green as it stands and
// shows every manifest statement: the sum of a list, with a correct C++
// solution, one that overflows int, a Python one, a generator, a validator,
// a checker and the approved outcomes.

#include <ostream>
#include <string>

namespace crosscheck {

// Writes the skeleton into dir (made, or an empty folder); 0, or 2 after a
// message when dir is not empty or a file cannot be written.
// Writes the skeleton into dir, its solutions in `language` (a code of the
// language table with a skeleton: cpp, c, python3, java, kotlin, rust, go,
// javascript); 0, or 2 with a message on err.
int write_new_problem(const std::string& dir, std::ostream& out, std::ostream& err,
                      const std::string& language = "cpp", bool interactive = false);
// With `interactive`: the guess-the-number skeleton instead (an interactor,
// a correct and a wrong solution, a generator and a validator), in C++ and
// Python only.

}  // namespace crosscheck
