/*
 * Compiles a source file once and keeps the executable under a name hashed from the compiler, its
 * flags and libraries, and the source bytes, so that an equal request later skips the compile. A
 * compiler is first looked up on PATH and asked for its version, and that identity then feeds the
 * hash. A new build is written under a temporary name in the cache folder and renamed into place
 * once complete. Cleaning recognises entries by these two name shapes alone, so a change to either
 * shape must reach the matching tests too. Python sources are only checked for syntax and leave
 * nothing in the cache.
 */
#include "running/build_cache.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "problem/text.h"
#include "running/process.h"
#include "running/sha256.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShownLines = 10;

bool is_hex_key(const std::string& name) {
  return name.size() == 64 &&
         name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// ".KEY.PID.N.tmp": a build on its way into the cache.
bool is_temporary(const std::string& name) {
  // The shortest name temporary_name() can give has 73 characters: dot, 64 of key, dot, one digit,
  // dot, one digit, ".tmp".
  return name.size() > 70 && name[0] == '.' && is_hex_key(name.substr(1, 64)) &&
         name.ends_with(".tmp");
}

// The pid keeps processes sharing a cache apart, and the atomic counter keeps threads of one
// process apart, even when they build the same key.
std::string temporary_name(const std::string& key) {
  static std::atomic<unsigned> counter{0};
  return "." + key + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
}

// The compiler's typographic quotes (in a UTF-8 locale) as plain ones, so
// that the escaped lines stay readable.
std::string plain_quotes(std::string text) {
  // Each quote is three bytes in UTF-8, hence the 3 in replace().
  for (const char* quote : {"\xE2\x80\x98", "\xE2\x80\x99"})
    for (std::size_t at; (at = text.find(quote)) != std::string::npos;) text.replace(at, 3, "'");
  return text;
}

// Each line brings its own leading newline and indent, so the result can directly follow a
// message's colon. Ten lines are shown whole; an eleventh turns into "...".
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
    // Also reached when the compiler exited normally but left no output file.
    default: return describe_end(r);
  }
}

}  // namespace

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // With "/a:/b" (size 5) start goes 0, 3, 6, and 6 ends the loop. An empty PATH gives one empty
  // entry, which is skipped, so nothing is found.
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty() || dir[0] != '/') continue;  // only absolute entries
    std::string candidate = dir + "/" + name;
    std::error_code ec;
    // Folders can pass the X_OK test as well, so the file type is checked too.
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, ec)) return candidate;
  }
  return "";
}

// When the name is not on PATH, path and identity stay empty and nothing is run.
Compiler find_compiler(const std::string& name, std::vector<std::string> flags,
                       std::vector<std::string> libs) {
  Compiler c;
  c.flags = std::move(flags);
  c.libs = std::move(libs);
  c.path = find_on_path(name);
  if (c.path.empty()) return c;
  std::error_code ec;
  fs::path real = fs::canonical(c.path, ec);
  RunRequest request;
  request.program = c.path;
  request.args = {"--version"};
  request.time_limit = 30;
  request.walled = false;
  RunResult r = run_process(request);
  // The resolved path and the version text both enter the cache key: pointing a symlink at another
  // compiler, or upgrading one in place to a new version, leads to new builds.
  c.identity = (ec ? c.path : real.string()) + "\n" + r.out;
  return c;
}

// Returns with either binary or error set.
Build build_cached(const Compiler& compiler, const std::string& source,
                   const std::string& cache_dir, double seconds) {
  Build b;
  std::string bytes;
  if (!read_whole_file(source, &bytes)) {
    b.error = "cannot read " + source;
    return b;
  }
  // The NUL after each part keeps the flags "-a", "b" distinct from the single flag "-ab".
  std::string keyed = compiler.identity + '\0';
  for (const auto& f : compiler.flags) keyed += f + '\0';
  for (const auto& f : compiler.libs) keyed += f + '\0';
  // The source's path is not hashed, so two files with the same bytes share one build.
  const std::string key = sha256_hex(keyed + '\0' + bytes);
  const std::string binary = cache_dir + "/" + key;
  std::error_code ec;
  if (fs::is_regular_file(binary, ec) && access(binary.c_str(), X_OK) == 0) {
    b.binary = binary;
    return b;
  }
  fs::create_directories(cache_dir, ec);
  if (ec) {
    b.error = "cannot make the build cache " + cache_dir + ": " + ec.message();
    return b;
  }
  // Being in the same folder, the temporary can be renamed without crossing file systems.
  const std::string temporary = cache_dir + "/" + temporary_name(key);
  RunRequest request;
  request.program = compiler.path;
  request.args = compiler.flags;
  request.args.insert(request.args.end(), {source, "-o", temporary});
  // Libraries come after the source because a linker may resolve symbols from left to right.
  request.args.insert(request.args.end(), compiler.libs.begin(), compiler.libs.end());
  request.time_limit = seconds;
  // With 60 s of CPU time the wall limit is 75 s.
  request.wall_limit = seconds * 1.25;
  request.memory_limit = kToolMemoryLimit;
  // Behind the walls like a run; its working folder, the only one it may
  // write, is the cache that receives the build.
  request.cwd = cache_dir;
  RunResult r = run_process(request);
  if (!r.ok() || !fs::is_regular_file(temporary, ec)) {
    remove_tree(temporary);
    // A compiler that never started says nothing about the source.
    b.compile_error = r.end != End::NotStarted;
    std::string said = r.err.empty() ? r.out : r.err;
    b.error = "does not compile (" + compile_end(r, request) + "):" + first_lines(said);
    return b;
  }
  // The rename replaces an existing entry in one step: when two processes build the same key, the
  // later one wins and neither exposes a half-written file.
  fs::rename(temporary, binary, ec);
  if (ec) {
    remove_tree(temporary);
    b.error = "cannot store the build " + binary + ": " + ec.message();
    return b;
  }
  b.binary = binary;
  return b;
}

namespace {

// Compiles the file in memory only and names the first syntax error.
constexpr const char* kPythonCheck =
    "import sys\n"
    "p = sys.argv[1]\n"
    "try:\n"
    "    compile(open(p, 'rb').read(), p, 'exec')\n"
    "except (SyntaxError, ValueError) as e:\n"
    "    sys.stderr.write('%s:%s: %s\\n' % (p, getattr(e, 'lineno', None) or '?', getattr(e, 'msg', None) or e))\n"
    "    sys.exit(1)\n";

}  // namespace

// On success binary is the interpreter itself, since there is no compiled file to run.
Build check_python(const std::string& python, const std::string& source) {
  Build b;
  RunRequest request;
  request.program = python;
  request.args = {"-c", kPythonCheck, source};
  request.time_limit = 60;  // seconds of CPU, like a compile's default limit
  request.memory_limit = kToolMemoryLimit;
  RunResult r = run_process(request);
  if (r.ok()) {
    b.binary = python;
    return b;
  }
  // The check script exits with 1 on a syntax error; a limit or a failed start is reported as
  // "cannot be checked" instead.
  b.compile_error = r.end == End::Exited && r.code == 1;
  if (b.compile_error) b.error = "does not compile: " + escape_controls(first_nonblank_line(r.err));
  else b.error = "cannot be checked (" + (r.end == End::NotStarted ? r.error : describe_end(r)) + ")";
  return b;
}

// A relative XDG_CACHE_HOME is passed over in favour of HOME. The empty result means no folder is
// known, which clean_cache() answers with status 2.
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
  // symlink_status() does not follow a final link, so a dangling one counts as present and is
  // reported below as unreadable.
  if (!fs::exists(fs::symlink_status(cache_dir, ec))) {
    out << "no build cache at " << cache_dir << "\n";
    return 0;
  }
  int removed = 0, status = 0;
  // Only what crosscheck writes there goes: a mistaken --cache loses nothing else.
  for (const auto& entry : fs::directory_iterator(cache_dir, ec)) {
    std::string name = entry.path().filename().string();
    if (!is_hex_key(name) && !is_temporary(name)) continue;
    std::error_code rm;
    if (fs::remove(entry.path(), rm)) ++removed;
    else {
      err << "crosscheck: cannot remove " << entry.path().string() << ": " << rm.message() << "\n";
      // The loop goes on, so one stubborn entry does not keep the others from being removed.
      status = 2;
    }
  }
  // Set when the folder could not be opened, in which case the loop body never ran.
  if (ec) {
    err << "crosscheck: cannot read " << cache_dir << ": " << ec.message() << "\n";
    return 2;
  }
  out << "removed " << removed << " build" << (removed == 1 ? "" : "s") << " from " << cache_dir
      << "\n";
  return status;
}

}  // namespace crosscheck
