#include "problem/package_programs.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "problem/language.h"
#include "problem/path_within.h"

namespace crosscheck {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxFolderEntries = 1000;

// Whether a file ending names a language crosscheck runs.
bool runnable_ending(const std::string& ext) { return language_by_ending(ext) != nullptr; }

std::string unrunnable(const std::string& ext) {
  std::string name(unrun_language_name(ext));
  if (!name.empty()) return "written in " + name + ", which crosscheck cannot run";
  return "its ending '" + ext + "' names no language crosscheck can run";
}

}  // namespace

PackageProgram package_program(const std::string& package_dir, const std::string& entry) {
  std::error_code ec;
  fs::path base = fs::canonical(package_dir, ec);
  if (ec) return {"", "cannot resolve the package folder"};
  fs::path real = fs::canonical(base / entry, ec);
  if (ec) return {"", "cannot be resolved"};
  if (!is_strictly_below(base, real)) return {"", "resolves to " + real.string() + ", outside the package"};
  if (fs::is_directory(real, ec)) {
    std::vector<std::string> sources;
    std::size_t seen = 0;
    for (const auto& e : fs::directory_iterator(real, ec)) {
      if (++seen > kMaxFolderEntries) return {"", "a folder of more than 1000 files"};
      std::string ext = e.path().extension().string();
      if (e.is_regular_file(ec) && (runnable_ending(ext) || !unrun_language_name(ext).empty()))
        sources.push_back(e.path().filename().string());
    }
    std::sort(sources.begin(), sources.end());
    if (sources.size() != 1)
      return {"", "a folder program must hold exactly one source file (it holds " +
                      std::to_string(sources.size()) + ")"};
    return package_program(package_dir, entry + "/" + sources[0]);
  }
  if (!fs::is_regular_file(real, ec)) return {"", "is neither a file nor a folder"};
  std::string ext = real.extension().string();
  if (runnable_ending(ext)) return {fs::relative(real, base, ec).string(), ""};
  if (ext.empty() && access(real.c_str(), X_OK) == 0) return {fs::relative(real, base, ec).string(), ""};
  if (ext.empty()) return {"", "has no file ending and is not executable"};
  return {"", unrunnable(ext)};
}

}  // namespace crosscheck
