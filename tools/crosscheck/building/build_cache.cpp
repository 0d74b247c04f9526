#include "building/build_cache.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>

#include "problem/text.h"
#include "running/process.h"
#include "running/sha256.h"
#include "running/temp_dir.h"
#include "running/walls.h"

namespace crosscheck {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShownLines = 10;

// Where the compile line's sources go, between the row's flags and its output.
constexpr std::string_view kSourcesWord[] = {"{sources}"};

bool is_hex_key(const std::string& name) {
  return name.size() == 64 &&
         name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// KEY, KEY.sha256 (a build's recorded hash) or KEY.recipe (a recipe's build).
bool is_cache_entry(const std::string& name) {
  if (is_hex_key(name)) return true;
  for (std::string_view suffix : {".sha256", ".recipe"})
    if (name.size() == 64 + suffix.size() && name.ends_with(suffix) && is_hex_key(name.substr(0, 64)))
      return true;
  return false;
}

std::string file_sha256_of(const std::string& path) {
  std::string bytes;
  if (!read_whole_file(path, &bytes)) return "";
  return sha256_hex(bytes);
}

// ".KEY.PID.N.tmp": a build on its way into the cache.
bool is_temporary(const std::string& name) {
  return name.size() > 70 && name[0] == '.' && is_hex_key(name.substr(1, 64)) &&
         name.ends_with(".tmp");
}

std::string temporary_name(const std::string& key) {
  static std::atomic<unsigned> counter{0};
  return "." + key + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
}

// The compiler's typographic quotes (in a UTF-8 locale) as plain ones, so
// that the escaped lines stay readable.
std::string plain_quotes(std::string text) {
  for (const char* quote : {"\xE2\x80\x98", "\xE2\x80\x99"})
    for (std::size_t at; (at = text.find(quote)) != std::string::npos;) text.replace(at, 3, "'");
  return text;
}

std::string first_lines(const std::string& text) {
  std::string shown;
  auto all = lines(plain_quotes(text));
  for (std::size_t i = 0; i < all.size() && i < kShownLines; ++i)
    shown += "\n    " + show_bytes(all[i], 200);
  if (all.size() > kShownLines) shown += "\n    ...";
  return shown;
}

// Why a compile ended without a build, in words.
std::string compile_end(const RunResult& r, const RunRequest& request) {
  char limit[64];
  switch (r.end) {
    case End::NotStarted: return r.error;
    case End::TimeLimit:
      snprintf(limit, sizeof limit, "%g", request.time_limit);
      return std::string("TL: over the compile limit of ") + limit + " s of CPU time";
    case End::WallLimit:
      snprintf(limit, sizeof limit, "%g", request.wall_limit);
      return std::string("WALL: still waiting after ") + limit + " s";
    case End::MemoryLimit:
      snprintf(limit, sizeof limit, "%g", request.memory_limit);
      return std::string("ML: over the compile memory limit of ") + limit + " MiB";
    default: return describe_end(r);
  }
}

}  // namespace

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty() || dir[0] != '/') continue;  // only absolute entries
    std::string candidate = dir + "/" + name;
    std::error_code ec;
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, ec)) return candidate;
  }
  return "";
}

Compiler find_compiler(const Language& language, ProcessRunner& runner) {
  Compiler c = named_compiler(language);
  c.path = find_on_path(c.name);
  if (c.path.empty()) return c;
  std::error_code ec;
  fs::path real = fs::canonical(c.path, ec);
  RunRequest request;
  request.program = c.path;
  request.args = {"--version"};
  request.time_limit = 30;
  request.walled = false;
  RunResult r = runner.run(request);
  c.identity = (ec ? c.path : real.string()) + "\n" + r.out;
  return c;
}

Compiler named_compiler(const Language& language) {
  Compiler c;
  c.language = &language;
  c.name = std::string(language.compiler);
  return c;
}

namespace {

// The row's flags and libraries; where the output goes is not part of it.
std::string flags_text(const Compiler& compiler) {
  std::string text;
  for (std::string_view f : compiler.language->flags) text += std::string(f) + '\0';
  text += '\0';
  for (std::string_view f : compiler.language->libs) text += std::string(f) + '\0';
  return text;
}

// The row's compile line for one source: COMPILER FLAGS SOURCE OUTPUT LIBS.
std::vector<std::string> compile_arguments(const Language& language, const std::string& source,
                                           const std::string& artefact) {
  LineValues values;
  values.sources = {source};
  values.artefact = artefact;
  std::vector<std::string> args;
  for (auto part : {language.flags, std::span<const std::string_view>(kSourcesWord), language.output,
                    language.libs}) {
    std::vector<std::string> words = fill_words(part, values);
    args.insert(args.end(), words.begin(), words.end());
  }
  return args;
}

// The build's key: the compiler's identity, its flags and the source.
std::string build_key(const Compiler& compiler, const std::string& bytes) {
  return sha256_hex(compiler.identity + '\0' + flags_text(compiler) + '\0' + bytes);
}

// The recipe's key: the same without the compiler's identity, which a node
// without the compiler cannot ask for. Its file names the latest build.
std::string recipe_key(const Compiler& compiler, const std::string& bytes) {
  return sha256_hex("recipe\0" + compiler.name + '\0' + flags_text(compiler) + '\0' + bytes);
}

// Writes bytes to path through a temporary file renamed into place.
bool replace_file(const std::string& cache_dir, const std::string& key, const std::string& path,
                  const std::string& bytes) {
  const std::string temporary = cache_dir + "/" + temporary_name(key);
  if (!write_whole_file(temporary, bytes) || std::rename(temporary.c_str(), path.c_str()) != 0) {
    remove_tree(temporary);
    return false;
  }
  return true;
}

std::string read_small_file(const std::string& path) {
  std::string bytes;
  if (read_regular_file(path, 4096, &bytes) != FileRead::Ok) return "";
  while (!bytes.empty() && (bytes.back() == '\n')) bytes.pop_back();
  return bytes;
}

// A cached build whose bytes still have the hash recorded beside them.
bool intact(const std::string& binary) {
  std::string recorded = read_small_file(binary + ".sha256");
  std::error_code ec;
  return is_hex_key(recorded) && fs::is_regular_file(fs::symlink_status(binary, ec)) &&
         access(binary.c_str(), X_OK) == 0 && file_sha256_of(binary) == recorded;
}

// Says once per build that a damaged one was found.
void say_damaged(const std::string& binary, const std::string& what) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> lock(mutex);
  if (said.insert(binary).second)
    std::cerr << "crosscheck: the cached build " << escape_controls(binary)
              << " does not match its recorded hash; " << what << "\n";
}

}  // namespace

Build build_cached(const Compiler& compiler, const std::string& source, const std::string& cache_dir,
                   double seconds, ProcessRunner& runner, bool prefer_prebuilt, double memory_mib) {
  Build b;
  const Language& language = *compiler.language;
  if (language.sources != SourceShape::OneFile || language.artefact != ArtefactShape::File) {
    // The cache holds one file per build; a row of folders needs more of it.
    b.error = "is not built (the build cache holds no " + std::string(language.name) + " builds yet)";
    return b;
  }
  std::string bytes;
  if (!read_whole_file(source, &bytes)) {
    b.error = "cannot read " + source;
    return b;
  }
  const std::string recipe = cache_dir + "/" + recipe_key(compiler, bytes) + ".recipe";
  if (prefer_prebuilt || compiler.path.empty()) {
    // A node without the compiler: the build `crosscheck build` made.
    std::string key = read_small_file(recipe);
    const std::string binary = cache_dir + "/" + key;
    if (is_hex_key(key) && intact(binary)) {
      b.artefact = binary;
      return b;
    }
    if (is_hex_key(key) && fs::exists(binary)) say_damaged(binary, "not run");
    if (compiler.path.empty() && !prefer_prebuilt) {
      b.error = "is not built (no " + compiler.name + " on PATH; run `crosscheck build` where it is, with this --cache)";
      return b;
    }
    if (compiler.path.empty()) {
      Compiler found = find_compiler(language, runner);
      if (found.path.empty()) {
        b.error = "is not built (no " + compiler.name + " on PATH; run `crosscheck build` where it is, with this --cache)";
        return b;
      }
      return build_cached(found, source, cache_dir, seconds, runner, false, memory_mib);
    }
  }
  const std::string key = build_key(compiler, bytes);
  const std::string binary = cache_dir + "/" + key;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(binary, ec))) {
    if (intact(binary)) {
      b.artefact = binary;
      if (read_small_file(recipe) != key) replace_file(cache_dir, key, recipe, key + "\n");
      return b;
    }
    say_damaged(binary, "rebuilt");
    fs::remove(binary, ec);
  }
  fs::create_directories(cache_dir, ec);
  if (ec) {
    b.error = "cannot make the build cache " + cache_dir + ": " + ec.message();
    return b;
  }
  const std::string temporary = cache_dir + "/" + temporary_name(key);
  RunRequest request;
  request.program = compiler.path;
  request.args = compile_arguments(language, source, temporary);
  request.time_limit = seconds;
  request.wall_limit = seconds * 1.25;
  request.memory_limit = memory_mib;
  request.file_limit = mib_to_bytes(memory_mib);
  // Behind the walls like a run; its working folder, the only one it may
  // write, is the cache that receives the build.
  request.cwd = cache_dir;
  RunResult r = runner.run(request);
  if (!r.ok() || !fs::is_regular_file(temporary, ec)) {
    remove_tree(temporary);
    b.compile_error = r.end != End::NotStarted;
    std::string said = r.err.empty() ? r.out : r.err;
    b.error = "does not compile (" + compile_end(r, request) + "):" + first_lines(said);
    return b;
  }
  // The hash is recorded before the build takes its name, so that a build
  // in place always has one.
  if (!replace_file(cache_dir, key, binary + ".sha256", file_sha256_of(temporary) + "\n")) {
    remove_tree(temporary);
    b.error = "cannot store the build's hash in " + cache_dir;
    return b;
  }
  fs::rename(temporary, binary, ec);
  if (ec) {
    remove_tree(temporary);
    b.error = "cannot store the build " + binary + ": " + ec.message();
    return b;
  }
  replace_file(cache_dir, key, recipe, key + "\n");
  b.artefact = binary;
  return b;
}

Build check_syntax(const Language& language, const std::string& interpreter,
                   const std::string& source, ProcessRunner& runner) {
  Build b;
  if (language.syntax_check.empty()) {
    b.artefact = source;
    return b;
  }
  RunRequest request;
  request.program = interpreter;
  LineValues values;
  values.source = source;
  request.args = fill_words(language.syntax_check, values);
  request.time_limit = 60;  // seconds of CPU, like a compile's default limit
  request.memory_limit = kToolMemoryLimit;
  RunResult r = runner.run(request);
  if (r.ok()) {
    b.artefact = source;
    return b;
  }
  b.compile_error = r.end == End::Exited && r.code == 1;
  if (b.compile_error) b.error = "does not compile: " + escape_controls(first_nonblank_line(r.err));
  else b.error = "cannot be checked (" + (r.end == End::NotStarted ? r.error : describe_end(r)) + ")";
  return b;
}

std::string default_cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/crosscheck/builds";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.cache/crosscheck/builds";
  return "";
}

int clean_cache(const std::string& cache_dir, std::ostream& out, std::ostream& err) {
  if (cache_dir.empty()) {
    err << "crosscheck: no cache folder (set HOME or XDG_CACHE_HOME, or give --cache)\n";
    return 2;
  }
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(cache_dir, ec))) {
    out << "no build cache at " << cache_dir << "\n";
    return 0;
  }
  int removed = 0, status = 0;
  // Only what crosscheck writes there goes: a mistaken --cache loses nothing else.
  for (const auto& entry : fs::directory_iterator(cache_dir, ec)) {
    std::string name = entry.path().filename().string();
    if (!is_cache_entry(name) && !is_temporary(name)) continue;
    std::error_code rm;
    if (fs::remove(entry.path(), rm)) removed += is_hex_key(name) ? 1 : 0;
    else {
      err << "crosscheck: cannot remove " << entry.path().string() << ": " << rm.message() << "\n";
      status = 2;
    }
  }
  if (ec) {
    err << "crosscheck: cannot read " << cache_dir << ": " << ec.message() << "\n";
    return 2;
  }
  out << "removed " << removed << " build" << (removed == 1 ? "" : "s") << " from " << cache_dir
      << "\n";
  return status;
}

}  // namespace crosscheck
