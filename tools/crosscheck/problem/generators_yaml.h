#pragma once

// generators/generators.yaml of a problem package: how its test data is
// made. The file is a tree of folders below data/ whose leaves are test
// cases, each made by one of
//
//   NAME: PROGRAM ARGS...          a generator of generators/ (or of the
//   NAME: {generate: PROGRAM ...}  `generators:` table) run with the words,
//                                  {name}, {seed}, {seed:N} and {count}
//                                  replaced; its standard output (or the
//                                  testcase.in it writes) is the .in
//   NAME: {copy: BASE}             generators/BASE.in, BASE.ans, ... copied
//   NAME: {in: TEXT, ans: TEXT}    the files' contents written inline
//
// with `count` making several tests of one entry, `solution:` the program
// whose answer is the .ans, `random_salt` and `retries` inherited from the
// folders above, `test_group.yaml:` written into a folder, `include:`
// copying the tests of another folder, and `data:` as a mapping or as a
// list of one-key mappings (numbered 1, 2, ... in list order). This file
// only reads the tree into a plan; commands/generate.h runs it.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace crosscheck {

// One test case to make: its files below data/ are NAME.EXT.
struct GeneratedTest {
  std::string name;  // below data/, without ending: "secret/03-big"
  int line = 0;      // where generators.yaml gives it
  // The generator and its arguments with {name} and {count} replaced;
  // {seed} (or {seed:N}) is replaced per attempt by command_with_seed.
  std::vector<std::string> command;
  std::string seed_text;  // what the seed is hashed from: the salt, then the command
  int retries = 1;        // attempts with a fresh seed each
  std::string copy;       // a base path below generators/; "" for none
  std::vector<std::pair<std::string, std::string>> inline_files;  // ending, contents
  std::vector<std::string> solution;  // program (below the package) and arguments; empty: none
  std::vector<std::string> match;     // patterns the .in should match (a warning when not)
  int same_as = -1;                   // an included test: the files of tests[same_as]
};

struct GeneratorPlan {
  std::vector<GeneratedTest> tests;                         // in the order of the file
  std::vector<std::pair<std::string, std::string>> group_files;  // folder below data/ ("" for data/), test_group.yaml text
  std::map<std::string, std::vector<std::string>> programs;  // the `generators:` table: name, files below generators/
  std::vector<std::string> errors;    // "FILE:LINE: message"
  std::vector<std::string> warnings;  // the same form: what is left aside
};

// The endings of a test case's files that a generator may write, inline
// contents may name, and `copy` copies.
const std::vector<std::string>& generated_endings();

// True when dir holds generators/generators.yaml.
bool holds_generators_yaml(const std::string& package_dir);

// Reads package_dir/generators/generators.yaml.
GeneratorPlan read_generators_yaml(const std::string& package_dir);

// The test's command for attempt 0, 1, ...: {seed} and {seed:N} replaced by
// a number in [0, 2^31) hashed (SHA-512) from seed_text, and for a retry
// from seed_text and the attempt's number.
std::vector<std::string> command_with_seed(const GeneratedTest& test, int attempt);

// The seed of a text: SHA-512 of it, as a number, modulo 2^31.
unsigned long generator_seed(const std::string& text);

}  // namespace crosscheck
