/*
 * Turns a glob into plain patterns for fnmatch, which does not expand braces itself, and tests
 * names against the resulting list. expand_braces starts a recursion that resolves one pair of
 * braces at a time, and glob_matches_path takes the list it yields. package_test_name brings a
 * test's path into the form such patterns are written against.
 */
#include "problem/package_glob.h"

#include <fnmatch.h>

namespace crosscheck {
namespace {

// Where the brace closing the one at `open` is, or npos.
std::size_t closing_brace(std::string_view s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '{') ++depth;
    else if (s[i] == '}' && --depth == 0) return i;
  }
  // Reached when the text ends before depth is back at 0, as for "{a,{b}".
  return std::string_view::npos;
}

// The alternatives between a pair of braces, split at their top-level commas.
std::vector<std::string_view> brace_alternatives(std::string_view inner) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '{') ++depth;
    else if (inner[i] == '}') --depth;
    else if (inner[i] == ',' && depth == 0) {
      parts.push_back(inner.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(inner.substr(start));
  return parts;
}

// Replaces only the first pair and recurses on each rebuilt string, so nested and later pairs get
// their turn: "{a,b{c,d}}" gives "a" and "b{c,d}", and the latter "bc" and "bd". After false, out
// may hold part of the patterns.
bool expand_into(std::string_view glob, std::vector<std::string>* out) {
  std::size_t open = glob.find('{');
  if (open == std::string_view::npos) {
    if (glob.find('}') != std::string_view::npos) return false;
    if (out->size() >= kMaxGlobPatterns) return false;
    out->emplace_back(glob);
    return true;
  }
  if (glob.substr(0, open).find('}') != std::string_view::npos) return false;
  std::size_t close = closing_brace(glob, open);
  if (close == std::string_view::npos) return false;
  std::string head(glob.substr(0, open));
  std::string_view tail = glob.substr(close + 1);
  for (std::string_view alternative : brace_alternatives(glob.substr(open + 1, close - open - 1)))
    if (!expand_into(head + std::string(alternative) + std::string(tail), out)) return false;
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> expand_braces(std::string_view glob) {
  std::vector<std::string> patterns;
  // The partly filled list is dropped here.
  if (!expand_into(glob, &patterns)) return std::nullopt;
  return patterns;
}

bool glob_matches_path(const std::vector<std::string>& patterns, const std::string& name) {
  for (const auto& pattern : patterns) {
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_PATHNAME) == 0) return true;
    // Each cut before a slash is a folder above the name: "secret/group1/1" also tries "secret"
    // and "secret/group1".
    for (std::size_t i = name.find('/'); i != std::string::npos; i = name.find('/', i + 1))
      if (fnmatch(pattern.c_str(), name.substr(0, i).c_str(), FNM_PATHNAME) == 0) return true;
  }
  return false;
}

std::string package_test_name(const std::string& in_path) {
  std::string name = in_path;
  if (name.starts_with("data/")) name.erase(0, 5);
  if (name.ends_with(".in")) name.resize(name.size() - 3);
  return name;
}

}  // namespace crosscheck
