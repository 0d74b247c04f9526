#pragma once

// A package's `constants` (problem.yaml): names with a value and variants
// of it. A constant sequence `{{name}}` or `{{name.variant}}` (`{{name}}`
// is `{{name.value}}`) is replaced by the constant in the input and output
// validators, the example submissions, the included files (include/) and
// every test_group.yaml (testdata.yaml) before they are read or built; one
// naming no constant or variant is left as it is, and said once per file.
// The statements are only looked at: crosscheck shows none.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crosscheck {

struct PackageConstant {
  std::string name;
  // "value" first, then the other variants in file order.
  std::vector<std::pair<std::string, std::string>> variants;
};

// The text with every defined constant sequence replaced; the undefined
// ones (as written, "{{k.tex}}") are added to *undefined once each.
std::string replace_constants(std::string_view text, const std::vector<PackageConstant>& constants,
                              std::vector<std::string>* undefined);

// The same for a file shown as `where`: each undefined sequence is one
// warning line "WHERE: '{{k}}' names no constant: left as it is", added to
// *warnings unless it is there already (a file may be read twice).
std::string with_constants(std::string_view text, const std::vector<PackageConstant>& constants,
                           const std::string& where, std::vector<std::string>* warnings);

// The files of the program whose file (relative to the package) is `file`:
// itself, or every regular file beside it when its folder is the program
// (a folder program, output_validator/), at most 100; relative paths, sorted.
std::vector<std::string> package_program_files(const std::string& package_dir, const std::string& file);

// Whether the text holds anything that looks like a constant sequence.
bool has_constant_sequence(std::string_view text);

// The constant sequences of a statement, each once, as written: `{{name}}`
// and `{{name.variant}}` in Markdown (not its commands {{nextsample}} and
// {{remainingsamples}}), `\constant{name}` and `\constant{name.variant}`
// in LaTeX; each with whether it names a constant's variant.
struct StatementSequence {
  std::string written;
  bool defined = false;
};
std::vector<StatementSequence> statement_sequences(std::string_view text, bool latex,
                                                   const std::vector<PackageConstant>& constants);

// The number a constant's text stands for, read the ways a statement writes
// one: 5000000, 5,000,000, 5\,000\,000, 5{,}000{,}000, 5e6, 5 \cdot 10^6,
// 5 \times 10^{6}, 2^{30}, -1.5, $10^{-6}$, \num{5000}. Nothing for a text
// that is no number so written (five, \frac{1}{2}, \pi).
std::optional<long double> number_written(std::string_view text);

// Whether a variant seems to stand for another number than the value: both
// read as numbers, and these differ by more than a billionth of the larger.
bool variant_disagrees(std::string_view value, std::string_view variant);

// Whether a name is a constant's name: [a-zA-Z_][a-zA-Z0-9_]*.
bool is_constant_name(std::string_view name);

}  // namespace crosscheck
