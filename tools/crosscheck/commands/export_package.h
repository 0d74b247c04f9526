#pragma once

// What `crosscheck export --layout package` writes beside the test data:
// problem.yaml (format version, name, a uuid made from the name, the
// limits the manifest sets), input_validators/ (the validator, made to
// answer 42/43), output_validator/ (the checker, made to speak 42/43 with
// a feedback folder; none without a checker, where data/test_group.yaml
// makes the default output validator case-sensitive, as our comparison with
// main is), and submissions/ from the programs' sources, sorted by their
// `expect` lines, with submissions/submissions.yaml for the verdict rules
// beyond the folders' defaults, and generators/ with the sources of the `gen`
// tests' generators (generators_readme says which test each made). What cannot go in (a program we only have
// as a binary, one with arguments of its own) is returned as rows of
// left_out.tsv. A problem that is itself a package keeps its own
// problem.yaml, programs and output checks, copied file by file.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "building/sources.h"
#include "problem/diagnostic.h"
#include "problem/manifest.h"

namespace crosscheck {

struct LeftOut {
  int line = 0;        // the manifest line naming the program
  std::string text;    // what is left out ("validator primes_validator")
  std::string reason;
};

// Writes the files into dir; the diagnostic of the first failed write.
// commands (the problem's programs as built) say what each build read
// besides its sources: the headers that go with its submission.
Status write_package_files(const Problem& problem, const std::map<std::string, Command>& commands,
                           const std::string& dir, std::vector<LeftOut>* left_out);

// generators/README of a package: for each test (its path below the package,
// "data/secret/01.in") made by a `gen` line, the command that made it; "" when none was.
std::string generators_readme(const Problem& problem,
                              const std::vector<std::pair<std::string, const TestCase*>>& tests);

// The uuid of a problem: the same for the same name, from one export to the next.
std::string problem_uuid(const std::string& name);

}  // namespace crosscheck
