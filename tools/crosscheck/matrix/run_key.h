#pragma once

// The keys of the run store (run_store.h): SHA-256 of everything that
// decides a run or a test, so that a key is the same exactly when a run
// would be the same run again.
//
// A run's key holds: the problem's part (problem_key_part) — crosscheck's
// own binary and its launcher's, the walls this machine stands (as the
// doctor lists them, or --no-walls), the problem's folder and its kind of
// problem (strategy, judge), the limits every run gets (time, memory,
// processes, output, the idle allowance, the validation limits), the
// checker or interactor (its artefact and arguments), the default output
// validator's arguments; the program's part (program_key_part): its
// artefact (a build's bytes, whose cache key covers every file the build
// read, or a script's own file and its interpreter's version), its
// arguments and language; the test's part: the input's SHA-256, a
// package test's arguments, files, output validator arguments and answer
// file, whether it is judged; and, where the checker reads main's answer,
// the SHA-256 of main's answer.

#include <string>

#include "matrix/outcome.h"

namespace crosscheck {

// The part of every run key of a problem, computed once per problem.
std::string problem_key_part(const Problem& problem, const Resolved& resolved);

// The part of a program (by its word) of the problem, computed once.
std::string program_key_part(const Resolved& resolved, const std::string& program);

// The part of a test's settings (a package test's arguments, files, output
// validator arguments and answer file; whether it is judged), computed once
// per test; "" when its runs are not to be kept (an answer file over the
// 1 GiB test data cap).
std::string test_run_part(const Problem& problem, const TestCase& test);

// A run's key; "" when the run is not to be kept (a part is "": an input
// over the cap). `main_answer_sha` is "" where the run is not judged
// against main's answer.
std::string run_key(const std::string& problem_part, const std::string& program_part, const std::string& test_part,
                    const std::string& input_sha, const std::string& main_answer_sha);

// A test's key: what makes its input (its bytes, its file's bytes, or its
// generator's artefact and arguments) and what validates it (the
// validators' artefacts, arguments and limits). "" when the test cannot be
// keyed (a file that breaks the rules of file tests: it is made to say why).
std::string test_key(const std::string& problem_part, const Problem& problem, const Resolved& resolved,
                     const TestCase& test);

// SHA-256 of a file as a stream; "" when it cannot be read or holds more
// than the test data cap (1 GiB).
std::string input_sha256(const std::string& path);

}  // namespace crosscheck
