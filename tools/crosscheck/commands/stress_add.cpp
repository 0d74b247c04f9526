#include "commands/stress_add.h"

#include <ctime>

#include "running/temp_dir.h"

namespace crosscheck {

bool append_to_manifest(const std::string& manifest, const std::string& comment,
                        const std::string& line, std::string* error) {
  std::string text;
  if (!read_whole_file(manifest, &text)) {
    *error = "cannot read " + manifest;
    return false;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += comment + "\n" + line + "\n";
  return replace_whole_file(manifest, text, 0644, error);
}

Problem reload_problem(const Problem& problem) {
  std::string text;
  read_whole_file(problem.manifest, &text);
  Problem fresh = parse_manifest(text, problem.manifest);
  fresh.name = problem.name;
  fresh.dir = problem.dir;
  fresh.manifest = problem.manifest;
  return fresh;
}

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace crosscheck
