#include "matrix/fingerprint.h"

#include <elf.h>
#include <link.h>

#include <cstring>

#include <filesystem>

#include "matrix/shard.h"
#include "problem/test_file.h"
#include "running/sha256.h"
#include "running/walls.h"

namespace crosscheck {
namespace {

// What a command's results depend on: a script's own file (its interpreter is
// whichever python3 the node has), else the executable's bytes.
std::string command_print(const Command& command) {
  return file_sha256(command.script.empty() ? command.path : command.script);
}

// A file below the problem's folder, by the rule of `file` tests (a regular
// file strictly below it, so that nothing else is read), as its SHA-256; a
// path that breaks the rule is printed as the reason, which the run reports.
std::string below_folder_print(const Problem& problem, const std::string& path) {
  if (path.empty()) return "";
  auto real = check_test_file(problem.dir, path);
  if (!real) return "unusable: " + real.diagnostic().message;
  return file_sha256(*real);
}

nlohmann::json test_print(const Problem& problem, const TestCase& test) {
  std::string input;
  switch (test.kind) {
    case SourceKind::Inline: input = sha256_hex(test.bytes); break;
    case SourceKind::File: input = below_folder_print(problem, test.path); break;
    case SourceKind::Generator: input = "generated"; break;  // its program is among the commands
  }
  return {{"place", test_place(problem, test)},
          {"text", test.text},
          {"input", input},
          {"answer", below_folder_print(problem, test.answer_path)}};
}

// The toolchains its programs' rows were given by --toolchain or a
// toolchain line, NAME -> SHA-256 of the chosen one's identity (real path
// and version text): a build alike from another compiler, or a script run
// by another interpreter, is another part.
nlohmann::json chosen_toolchains_print(const Resolved& resolved) {
  nlohmann::json chosen = nlohmann::json::object();
  for (const auto& [word, command] : resolved.commands)
    for (const auto& [name, identity] : command.chosen_toolchains) chosen[name] = sha256_hex(identity);
  return chosen;
}

// The first toolchain chosen on one side only or differently.
std::string toolchains_difference(const nlohmann::json& a, const nlohmann::json& b) {
  if (!a.is_object() || !b.is_object()) return "its chosen toolchains";
  for (const nlohmann::json* side : {&a, &b})
    for (const auto& [name, print] : side->items()) {
      const nlohmann::json& other = side == &a ? b : a;
      if (!other.contains(name) || other.at(name) != print) return "the chosen toolchain " + name;
    }
  return "its chosen toolchains";
}

nlohmann::json output_case_print(const Problem& problem, const OutputCase& c) {
  return {{"output", c.output},
          {"files", {below_folder_print(problem, c.input), below_folder_print(problem, c.answer),
                     below_folder_print(problem, c.output)}}};
}

// What a key of a problem's fingerprint is called in a message.
std::string problem_key_phrase(const std::string& key) {
  if (key == "dir") return "its folder";
  if (key == "manifest") return "its manifest";
  if (key == "time_limit") return "the time limit";
  if (key == "memory_limit") return "the memory limit (--ml or the problem's)";
  if (key == "process_limit") return "the process limit (--pl or the problem's)";
  if (key == "write_limit") return "the write limit (--write-limit, --write-files or the problem's)";
  if (key == "env") return "the runs' environment (--env or the problem's)";
  if (key == "walls") return "the walls (--no-walls)";
  if (key == "crosscheck") return "crosscheck's own binary";
  if (key == "output_cases") return "its output checks' files";
  if (key == "toolchains") return "its chosen toolchains";
  return "'" + key + "'";
}

std::string tests_difference(const nlohmann::json& a, const nlohmann::json& b) {
  if (!a.is_array() || !b.is_array() || a.size() != b.size()) return "its number of tests";
  for (std::size_t t = 0; t < a.size(); ++t) {
    if (a[t] == b[t]) continue;
    std::string where = a[t].is_object() ? a[t].value("place", std::string()) : std::string();
    std::string test = "test " + std::to_string(t + 1) + (where.empty() ? "" : " (" + where + ")");
    if (!a[t].is_object() || !b[t].is_object()) return test;
    if (a[t].value("text", "") != b[t].value("text", "")) return test + "'s line";
    if (a[t].value("input", "") != b[t].value("input", "")) return test + "'s input";
    return test + "'s answer";
  }
  return "";
}

std::string problem_difference(const nlohmann::json& a, const nlohmann::json& b) {
  if (!a.is_object() || !b.is_object()) return "a problem";
  std::string name = a.value("name", std::string());
  std::string prefix = "problem " + name + ": ";
  if (a.value("name", "") != b.value("name", "")) return "the problems named";
  // Another toolchain makes other builds: it is the cause to name.
  if (a.contains("toolchains") && b.contains("toolchains") && a.at("toolchains") != b.at("toolchains"))
    return prefix + toolchains_difference(a.at("toolchains"), b.at("toolchains"));
  for (const auto& [key, value] : a.items()) {
    auto other = b.find(key);
    if (other == b.end()) return prefix + problem_key_phrase(key);
    if (value == *other) continue;
    if (key == "crosscheck") return problem_key_phrase(key);
    if (key == "tests") return prefix + tests_difference(value, *other);
    if (key == "commands" && value.is_object() && other->is_object()) {
      for (const auto& [word, sha] : value.items())
        if (!other->contains(word) || other->at(word) != sha) return prefix + "program '" + word + "'";
      return prefix + "its programs";
    }
    return prefix + problem_key_phrase(key);
  }
  return prefix + "its fingerprint";
}

}  // namespace

// The GNU build id of the running program (the linker's digest of what it
// linked), hex; "" where it has none. Hashing the program's file instead
// costs a read of all of it per crosscheck (hundreds of MiB for a build
// with the sanitizers).
std::string program_build_id() {
  std::string id;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) -> int {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_NOTE) continue;
          const std::size_t align = ph.p_align == 8 ? 8 : 4;
          auto padded = [align](std::size_t n) { return (n + align - 1) / align * align; };
          const char* at = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
          const char* end = at + ph.p_memsz;
          while (static_cast<std::size_t>(end - at) >= sizeof(ElfW(Nhdr))) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const std::size_t left = static_cast<std::size_t>(end - at) - sizeof *note;
            const std::size_t name_size = padded(note->n_namesz), desc_size = padded(note->n_descsz);
            if (name_size > left || desc_size > left - name_size) break;
            const char* name = at + sizeof *note;
            const unsigned char* desc = reinterpret_cast<const unsigned char*>(name + name_size);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
              static const char digits[] = "0123456789abcdef";
              std::string& hex = *static_cast<std::string*>(out);
              for (std::size_t k = 0; k < note->n_descsz; ++k) {
                hex += digits[desc[k] >> 4];
                hex += digits[desc[k] & 15];
              }
              return 1;
            }
            at = name + name_size + desc_size;
          }
        }
        return 1;  // the first object is the program itself: no further
      },
      &id);
  return id;
}

std::string own_binary_identity() {
  static const std::string identity = [] {
    if (std::string id = program_build_id(); !id.empty()) return "build-id " + id;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : file_sha256(exe.string());
  }();
  return identity;
}

nlohmann::json problem_fingerprint(const Problem& problem, const Resolved& resolved) {
  // Every program word: the compared programs, the checker, the validators
  // and the generators, which make the tests (one changed between shards
  // changes the set).
  nlohmann::json commands = nlohmann::json::object();
  for (const auto& [word, command] : resolved.commands) commands[word] = command_print(command);
  nlohmann::json tests = nlohmann::json::array();
  for (const auto& test : problem.tests) tests.push_back(test_print(problem, test));
  nlohmann::json output_cases = nlohmann::json::array();
  for (const auto& c : problem.output_cases) output_cases.push_back(output_case_print(problem, c));
  return {{"name", problem.name},
          {"dir", resolved_folder(problem.dir)},
          {"manifest", file_sha256(problem.manifest)},
          {"commands", commands},
          {"toolchains", chosen_toolchains_print(resolved)},
          {"tests", tests},
          {"output_cases", output_cases},
          {"time_limit", resolved.time_limit},
          {"memory_limit", resolved.memory_limit},
          {"process_limit", resolved.process_limit},
          {"write_limit", {resolved.write_limit, resolved.write_files}},
          {"env", resolved.env},
          {"walls", walls_enabled()},
          {"crosscheck", own_binary_identity()}};
}

std::string fingerprint_difference(const nlohmann::json& a, const nlohmann::json& b) {
  if (a == b) return "";
  // A run's fingerprint: one object per problem.
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return "the problems named";
    for (std::size_t p = 0; p < a.size(); ++p)
      if (a[p] != b[p]) return problem_difference(a[p], b[p]);
  }
  // A search's: its problem, then the search's own settings.
  if (a.is_object() && b.is_object()) {
    if (a.contains("problem") && b.contains("problem") && a.at("problem") != b.at("problem"))
      return problem_difference(a.at("problem"), b.at("problem"));
    for (const auto& [key, value] : a.items())
      if (!b.contains(key) || b.at(key) != value) return "the " + key;
  }
  return "the fingerprint";
}

}  // namespace crosscheck
