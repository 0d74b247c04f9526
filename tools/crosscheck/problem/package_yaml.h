#pragma once

// The small part of YAML that problem packages use: block mappings and
// sequences by indentation, flow sequences `[a, b]`, plain, 'single' and
// "double" quoted scalars, `|` and `>` block scalars, comments. Everything
// else (anchors, aliases, tags, flow mappings, several documents, tabs in
// indentation) is refused with its line rather than guessed at, and so are
// duplicate keys, nesting deeper than kMaxYamlDepth and text over
// kMaxYamlBytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "problem/diagnostic.h"

namespace crosscheck {

inline constexpr int kMaxYamlDepth = 16;
inline constexpr std::size_t kMaxYamlBytes = 1 << 20;

struct YamlEntry;

struct YamlNode {
  enum class Kind { Null, Scalar, Map, Seq } kind = Kind::Null;
  std::string text;  // Scalar
  std::vector<YamlEntry> map;  // Map, in file order
  std::vector<YamlNode> seq;                          // Seq
  int line = 0;

  bool is_map() const { return kind == Kind::Map; }
  bool is_seq() const { return kind == Kind::Seq; }
  bool is_scalar() const { return kind == Kind::Scalar; }
  // The value of a key of a mapping; null when absent.
  const YamlNode* find(std::string_view key) const;
};

// A key of a mapping and its value.
struct YamlEntry {
  std::string first;
  YamlNode second;
};

// The text of a YAML file of at most kMaxYamlBytes; or why not (it cannot be
// read, or is larger).
Result<std::string> read_yaml_file(const std::string& path);

// The document, or why not: a diagnostic with the line (no file: the
// caller names it).
Result<YamlNode> parse_yaml(std::string_view text);

}  // namespace crosscheck
