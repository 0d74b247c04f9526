/*
 * Decides whether a file or folder of a package can be run as a program, and if not, says why in
 * words fit for a message. package_program resolves the entry, makes sure it stays inside the
 * package, settles the language and then handles folders and single files apart. A folder with one
 * source goes back through package_program as that source, so it meets the same checks. A result
 * without a file carries its reason in why, and a missing toolchain also names the package to
 * install.
 */
#include "problem/package_programs.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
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

namespace {

// A .py that asks for python2 on its first line.
bool python2_shebang(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // If the file cannot be opened, getline leaves first empty and the answer is false.
  std::string first;
  std::getline(in, first);
  return first.starts_with("#!") && first.find("python2") != std::string::npos;
}

// Why a language's program cannot run here: its toolchain is missing.
std::string set_aside(const Language* language) {
  // An empty text means that nothing is missing; no language at all gives that too.
  return language ? missing_toolchain(*language) : "";
}

}  // namespace

PackageProgram package_program(const std::string& package_dir, const std::string& entry,
                               const std::string& language, const std::string& entrypoint) {
  std::error_code ec;
  fs::path base = fs::canonical(package_dir, ec);
  if (ec) return {"", "cannot resolve the package folder", ""};
  // canonical follows symlinks and fails for a path that does not exist, so the check below
  // compares real places and a link out of the package is refused.
  fs::path real = fs::canonical(base / entry, ec);
  if (ec) return {"", "cannot be resolved", ""};
  if (!is_strictly_below(base, real)) return {"", "resolves to " + real.string() + ", outside the package", ""};
  const Language* chosen = language.empty() ? nullptr : language_by_code(language);
  if (!language.empty() && !chosen) return {"", "its language '" + language + "' is no language code crosscheck knows", ""};
  if (fs::is_directory(real, ec)) {
    std::vector<std::string> sources;
    std::set<const Language*> languages_seen;
    std::size_t seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(real, ec)) {
      // Counts every entry, sub-folders and files that are no sources included, which bounds the
      // walk.
      if (++seen > kMaxFolderEntries) return {"", "a folder of more than 1000 files", ""};
      std::string ext = e.path().extension().string();
      // Sources of known languages that cannot be run are gathered as well, so that the refusal
      // can name the language.
      if (e.is_regular_file(ec) && (runnable_ending(ext) || !unrun_language_name(ext).empty())) {
        sources.push_back(fs::relative(e.path(), real, ec).string());
        // An ending that no runnable language has adds null, so all such languages together count
        // as one in the set.
        languages_seen.insert(language_by_ending(ext));
      }
    }
    // The order in which a folder is walked is not fixed; sorting makes sources[0] and the
    // messages the same each time.
    std::sort(sources.begin(), sources.end());
    // Neither language nor entrypoint is passed on: the single source goes by its own ending. With
    // a chosen language the folder is kept whole.
    if (sources.size() == 1 && !chosen) return package_program(package_dir, entry + "/" + sources[0]);
    if (sources.empty()) return {"", "a folder without a source file", ""};
    if (languages_seen.size() != 1 && !chosen)
      return {"", "a folder of sources in " + std::to_string(languages_seen.size()) +
                      " languages (submissions.yaml's `language` chooses one)", ""};
    // Without a chosen language the set holds exactly one element here, which may be null.
    const Language* l = chosen ? chosen : *languages_seen.begin();
    if (!l) return {"", unrunnable(fs::path(sources[0]).extension().string()), ""};
    if (std::string why = set_aside(l); !why.empty()) return {"", why, "", std::string(l->package)};
    // An interpreted folder starts from its entry point.
    std::string start = entrypoint.empty() ? std::string(l->entry_point) : entrypoint;
    // A compiled language builds all the sources together and needs no start file, so only the
    // others are checked for one.
    if (!is_compiled(*l) && (start.empty() || !fs::is_regular_file(real / start, ec)))
      return {"", "a folder program of " + std::to_string(sources.size()) + " " + std::string(l->name) +
                      " sources without its entry point" + (start.empty() ? "" : " " + start) +
                      " (submissions.yaml's `entrypoint` names it)", ""};
    // The folder itself is the program; the language is filled in only when it was chosen, as the
    // endings tell it otherwise.
    return {fs::relative(real, base, ec).string(), "", chosen ? language : ""};
  }
  if (!fs::is_regular_file(real, ec)) return {"", "is neither a file nor a folder", ""};
  std::string ext = real.extension().string();
  const Language* l = chosen ? chosen : language_by_ending(ext);
  std::string code = language;
  // A language given by the caller wins over the shebang.
  if (!chosen && l && l->code == "python3" && python2_shebang(real)) {
    l = language_by_code("python2");
    code = "python2";
  }
  if (l) {
    if (std::string why = set_aside(l); !why.empty()) return {"", why, "", std::string(l->package)};
    return {fs::relative(real, base, ec).string(), "", code};
  }
  // Without an ending there is no language to tell, so the file must be executable by itself.
  if (ext.empty() && access(real.c_str(), X_OK) == 0) return {fs::relative(real, base, ec).string(), "", ""};
  if (ext.empty()) return {"", "has no file ending and is not executable", ""};
  return {"", unrunnable(ext), ""};
}

}  // namespace crosscheck
