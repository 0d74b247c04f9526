#pragma once

// The default output validator of problem packages, as a pure function: the
// answer file and a program's output are split into tokens at white space
// (space, tab, LF, CR, VT, FF) and compared token by token. Letters compare
// case-insensitively unless `case_sensitive`; `space_change_sensitive`
// makes the white space between tokens (and around them) count byte for
// byte; with `float_absolute_tolerance E`, `float_relative_tolerance E` or
// `float_tolerance E` (both), a number in the answer accepts any number of
// the output within either tolerance.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "problem/diagnostic.h"

namespace crosscheck {

struct DefaultValidatorOptions {
  bool case_sensitive = false;
  bool space_change_sensitive = false;
  std::optional<double> absolute_tolerance;
  std::optional<double> relative_tolerance;
};

// The options of the validator's arguments, or a diagnostic naming the
// first argument that is not one of them.
Result<DefaultValidatorOptions> parse_default_validator_args(const std::vector<std::string>& args);

struct DefaultValidatorVerdict {
  bool accepted = false;
  std::string message;  // why not, on one line: "token 3: expected 'YES', got 'NO'"
};

DefaultValidatorVerdict default_output_validate(std::string_view answer, std::string_view output,
                                                const DefaultValidatorOptions& options);

}  // namespace crosscheck
