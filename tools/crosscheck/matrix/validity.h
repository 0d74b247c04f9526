#pragma once

// The validity of a test's input: the problem's validator (the manifest's
// `validator` line) runs once on every input and says whether it lies within
// the problem's limits. A test's mark `invalid` says what the set expects; a
// verdict against the mark is an error of the set.

#include <map>
#include <string>

#include "problem/manifest.h"
#include "building/sources.h"
#include "running/process.h"
#include "running/process_runner.h"
#include "running/temp_dir.h"

namespace crosscheck {

struct Validity {
  enum class Verdict {
    Unchecked,  // the problem has no validator, or the input was not made
    Valid,      // exit 0
    Invalid,    // exit 1
    Failed,     // the validator itself did not work (crash, limit, other exit)
  } verdict = Verdict::Unchecked;
  std::string message;  // Invalid: its one line; Failed: how it failed
  std::string validator;  // the validator that said it, when the problem has several
};

template <>
struct Described<Validity> {
  static constexpr const char* name = "validity";
  static void each(auto& v, auto& field) {
    field("verdict", v.verdict, Enumerator<Validity::Verdict>{Validity::Verdict::Failed});
    field("message", v.message, Bytes{}, kInReport);
    field("validator", v.validator, Bytes{});
  }
};

// Runs the validator on an input file, in a fresh working directory below root.
// A package's validator (ExitConvention::Package) says valid with exit 42 and
// not valid with any other exit.
Validity run_validator(ProcessRunner& runner, const Command& validator,
                       const std::string& input_path, double time_limit, const TempRoot& root,
                       ExitConvention convention = ExitConvention::Ours,
                       const std::vector<std::string>& extra_args = {});

// Runs the problem's validators in turn on an input file: valid when every
// one says valid, else the first verdict that is not.
Validity run_validators(ProcessRunner& runner, const Problem& problem,
                        const std::map<std::string, Command>& commands,
                        const std::string& input_path, double time_limit, const TempRoot& root,
                        const TestCase* test = nullptr);

// The error of the set this verdict makes for the test; empty when none.
std::string validity_error(const Problem& problem, const TestCase& test, const Validity& v);

// What the matrix shows for the test's input: "valid", "invalid" (agreeing
// with the mark), "valid!" or "invalid!" (against it), "FAIL", or "-"
// (unchecked: "invalid" when the test carries the mark).
std::string validity_label(const TestCase& test, const Validity& v);

// Why export leaves a test marked invalid out: "marked invalid" and the
// validator's message, when there is one.
std::string left_out_reason(const Validity& v);

// Whether the matrix has an input column: the problem has a validator or a
// test marked invalid.
bool shows_validity(const Problem& problem);

// "valid", "invalid", "failed" or "unchecked", for JSON.
const char* verdict_name(Validity::Verdict verdict);

}  // namespace crosscheck
