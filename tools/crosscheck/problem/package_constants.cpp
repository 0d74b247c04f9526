#include "problem/package_constants.h"

#include <algorithm>
#include <filesystem>

namespace crosscheck {
namespace {

bool constant_char(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return letter || (!first && c >= '0' && c <= '9');
}

// The length of a constant sequence at the start of text (0: none):
// "{{" NAME ("." VARIANT)? "}}", not part of a longer word of braces.
std::size_t sequence_length(std::string_view text) {
  if (!text.starts_with("{{")) return 0;
  std::size_t i = 2;
  auto word = [&](bool name) {
    std::size_t start = i;
    while (i < text.size() && constant_char(text[i], name && i == start)) ++i;
    return i > start;
  };
  if (!word(true)) return 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!word(false)) return 0;
  }
  if (text.substr(i, 2) != "}}") return 0;
  return i + 2;
}

const std::string* variant_of(const std::vector<PackageConstant>& constants, std::string_view name,
                              std::string_view variant) {
  for (const auto& c : constants) {
    if (c.name != name) continue;
    for (const auto& [key, value] : c.variants)
      if (key == variant) return &value;
  }
  return nullptr;
}

}  // namespace

bool is_constant_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (!constant_char(name[i], i == 0)) return false;
  return true;
}

bool has_constant_sequence(std::string_view text) {
  for (std::size_t at = text.find("{{"); at != std::string_view::npos; at = text.find("{{", at + 1))
    if (sequence_length(text.substr(at))) return true;
  return false;
}

std::string replace_constants(std::string_view text, const std::vector<PackageConstant>& constants,
                              std::vector<std::string>* undefined) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = text.find("{{", i);
    if (at == std::string_view::npos) break;
    std::size_t length = sequence_length(text.substr(at));
    if (length == 0) {
      out.append(text.substr(i, at + 1 - i));
      i = at + 1;
      continue;
    }
    out.append(text.substr(i, at - i));
    std::string_view inner = text.substr(at + 2, length - 4);
    std::size_t dot = inner.find('.');
    std::string_view name = inner.substr(0, dot);
    std::string_view variant = dot == std::string_view::npos ? "value" : inner.substr(dot + 1);
    if (const std::string* value = variant_of(constants, name, variant)) {
      out += *value;
    } else {
      std::string written(text.substr(at, length));
      if (undefined && std::find(undefined->begin(), undefined->end(), written) == undefined->end())
        undefined->push_back(written);
      out += written;
    }
    i = at + length;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::string with_constants(std::string_view text, const std::vector<PackageConstant>& constants,
                           const std::string& where, std::vector<std::string>* warnings) {
  if (constants.empty() && !has_constant_sequence(text)) return std::string(text);
  std::vector<std::string> undefined;
  std::string out = replace_constants(text, constants, &undefined);
  for (const auto& u : undefined) {
    std::string line = where + ": '" + u + "' names no constant: left as it is";
    if (std::find(warnings->begin(), warnings->end(), line) == warnings->end()) warnings->push_back(line);
  }
  return out;
}

std::vector<std::string> package_program_files(const std::string& package_dir, const std::string& file) {
  namespace fs = std::filesystem;
  fs::path parent = fs::path(file).parent_path();
  std::string folder = parent.string();
  bool alone = folder == "input_validators" || folder == "input_format_validators" ||
               (parent.parent_path() == "submissions");
  if (alone || parent.empty()) return {file};
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(package_dir) / parent, ec)) {
    std::error_code st;
    if (!e.is_regular_file(st) || e.is_symlink(st)) continue;
    if (files.size() >= 100) break;
    files.push_back((parent / e.path().filename()).string());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) files.push_back(file);
  return files;
}

}  // namespace crosscheck
