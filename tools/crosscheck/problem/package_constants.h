#pragma once

// A package's `constants` (problem.yaml): names with a value and variants
// of it. A constant sequence `{{name}}` or `{{name.variant}}` (`{{name}}`
// is `{{name.value}}`) is replaced by the constant in the input and output
// validators, the example submissions and every test_group.yaml (testdata.yaml)
// before they are read or built; one naming no constant or variant is left
// as it is, and said once per file.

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

// Whether a name is a constant's name: [a-zA-Z_][a-zA-Z0-9_]*.
bool is_constant_name(std::string_view name);

}  // namespace crosscheck
