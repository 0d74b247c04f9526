#include "building/build_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "building/script_checks.h"
#include "problem/path_within.h"
#include "problem/text.h"
#include "running/process.h"
#include "running/sha256.h"
#include "running/temp_dir.h"
#include "running/walls.h"

namespace crosscheck {
namespace fs = std::filesystem;

namespace {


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
  Result<std::string> bytes = read_whole_file(path);
  return bytes ? sha256_hex(*bytes) : "";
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

// A compiler's line "FILE:LINE[:COLUMN]: TEXT" split into its place and
// text; false for any other line.
bool compiler_place(const std::string& line, std::string* place, std::string* text) {
  for (std::size_t colon = line.find(':'); colon != std::string::npos; colon = line.find(':', colon + 1)) {
    std::size_t digits = colon + 1;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    if (digits == colon + 1 || digits >= line.size() || line[digits] != ':' || colon == 0) continue;
    std::size_t rest = digits + 1;
    std::size_t column = rest;
    while (column < line.size() && std::isdigit(static_cast<unsigned char>(line[column]))) ++column;
    if (column > rest && column < line.size() && line[column] == ':') rest = column + 1;
    *place = line.substr(0, digits);
    *text = line.substr(rest);
    while (!text->empty() && text->front() == ' ') text->erase(0, 1);
    return true;
  }
  return false;
}

// TEXT without the word the compiler puts before its errors ("error: ").
std::string without_error_word(std::string text) {
  if (text.rfind("error: ", 0) == 0) text.erase(0, 7);
  return text;
}

// The compiler's first error as "FILE:LINE: message": the first placed line
// that says error (gcc, clang, javac, kotlinc), else rustc's "error: TEXT"
// followed by " --> FILE:LINE:COLUMN", else the first placed line (go),
// else the first line said.
std::string first_compiler_error(const std::string& said) {
  const auto all = lines(plain_quotes(said));
  const std::size_t scanned = std::min<std::size_t>(all.size(), 500);
  std::string place, text, first_placed;
  for (std::size_t i = 0; i < scanned; ++i) {
    if (compiler_place(all[i], &place, &text) && text.find("error") != std::string::npos)
      return place + ": " + without_error_word(text);
    if (all[i].rfind("error", 0) == 0 && i + 1 < scanned) {
      std::string next = all[i + 1];
      const std::size_t arrow = next.find("--> ");
      std::string unused;
      if (arrow != std::string::npos && compiler_place(next.substr(arrow + 4), &place, &unused)) {
        const std::size_t colon = all[i].find(": ");
        return place + ": " + (colon == std::string::npos ? all[i] : all[i].substr(colon + 2));
      }
    }
    if (first_placed.empty() && compiler_place(all[i], &place, &text)) first_placed = place + ": " + text;
  }
  if (!first_placed.empty()) return first_placed;
  for (const auto& line : all)
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
  return "";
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

namespace {

// A toolchain's real path and what its version query said. Walled (a
// manifest's choice), the query sees the program's install folders.
std::string identity_of(const Language& language, const std::string& path, ProcessRunner& runner, bool walled) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  RunRequest request;
  request.program = path;
  for (std::string_view word : language.version) request.args.emplace_back(word);
  if (request.args.empty()) request.args = {"--version"};
  request.time_limit = 30;
  request.walled = walled;
  if (walled) request.visible = install_folders(path);
  RunResult r = runner.run(request);
  return (ec ? path : real.string()) + "\n" + r.out + r.err;
}

// Answers asked once per run of crosscheck, by (question, path).
class AskedOnce {
 public:
  template <typename Ask>
  std::string get(const std::string& key, Ask ask) {
    {
      std::lock_guard<std::mutex> lock(guard_);
      if (auto found = asked_.find(key); found != asked_.end()) return found->second;
    }
    std::string answer = ask();
    std::lock_guard<std::mutex> lock(guard_);
    return asked_.emplace(key, answer).first->second;
  }

 private:
  std::mutex guard_;
  std::map<std::string, std::string> asked_;
};

AskedOnce& asked_once() {
  static AskedOnce asked;
  return asked;
}

}  // namespace

std::vector<std::string> install_folders(const std::string& program) {
  std::vector<std::string> folders;
  std::error_code ec;
  const fs::path real = fs::canonical(program, ec);
  const char* home = std::getenv("HOME");
  const std::string home_folder = home && home[0] == '/' ? fs::path(home).lexically_normal().string() : "";
  for (const fs::path& path : {fs::path(program).lexically_normal(), ec ? fs::path() : real}) {
    const fs::path bin = path.parent_path();
    if (bin.filename() != "bin") continue;
    std::string prefix = bin.parent_path().string();
    // Only a folder of its own: never one that holds everything else too.
    const bool shallow = std::count(prefix.begin(), prefix.end(), '/') < 2;
    if (shallow || prefix == "/usr/local" || prefix == home_folder) continue;
    if (std::find(folders.begin(), folders.end(), prefix) == folders.end()) folders.push_back(prefix);
  }
  return folders;
}

Compiler find_compiler(const Language& language, ProcessRunner& runner, const std::string& chosen, bool walled) {
  Compiler c = named_compiler(language);
  c.path = chosen.empty() ? find_on_path(c.name) : chosen;
  if (c.path.empty()) return c;
  c.chosen = !chosen.empty();
  if (c.chosen) c.shown = install_folders(chosen);
  c.identity = identity_of(language, c.path, runner, walled);
  return c;
}

std::string interpreter_identity(const Language& language, const std::string& path, ProcessRunner& runner,
                                 bool walled) {
  if (path.empty()) return "";
  return asked_once().get(std::string(walled ? "walled" : "open") + " identity " + path,
                          [&] { return identity_of(language, path, runner, walled); });
}

std::string real_interpreter(const Language& language, const std::string& path, ProcessRunner& runner,
                             bool walled) {
  if (path.empty() || language.own_path.empty()) return path;
  return asked_once().get(std::string(walled ? "walled" : "open") + " real " + path, [&] {
    RunRequest request;
    request.program = path;
    for (std::string_view word : language.own_path) request.args.emplace_back(word);
    request.time_limit = 30;
    request.walled = walled;
    if (walled) request.visible = install_folders(path);
    RunResult r = runner.run(request);
    std::string said = r.ok() ? r.out : "";
    std::error_code ec;
    const bool usable = !said.empty() && said.size() < 4096 && said[0] == '/' &&
                        said.find('\n') == std::string::npos && fs::is_regular_file(said, ec) &&
                        access(said.c_str(), X_OK) == 0;
    return usable ? fs::path(said).lexically_normal().string() : path;
  });
}

std::string toolchain_shown(const std::string& name, const std::string& identity) {
  if (identity.empty()) return "";
  const std::size_t end = identity.find('\n');
  const std::string real = identity.substr(0, end);
  const std::string said = end == std::string::npos ? "" : identity.substr(end + 1);
  // The first run of digits with a dot: "12.2.0" of "c++ (Debian 12.2.0-14) 12.2.0", "1.19.8" of "go1.19.8".
  std::string version;
  for (std::size_t i = 0; i < said.size() && i < 4096 && version.empty(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(said[i]))) continue;
    std::size_t j = i;
    while (j < said.size() && (std::isdigit(static_cast<unsigned char>(said[j])) || said[j] == '.')) ++j;
    std::string run = said.substr(i, j - i);
    while (!run.empty() && run.back() == '.') run.pop_back();
    if (run.find('.') != std::string::npos) version = run;
    i = j;
  }
  return name + (version.empty() ? "" : " " + show_bytes(version, 40)) + " (" + escape_controls(real) + ")";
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

// Where the compile line's dependency words go, after its output.
std::vector<std::string> compile_arguments(const Language& language, const LineValues& values) {
  std::vector<std::string> args;
  for (auto part : {language.flags, std::span<const std::string_view>(kSourcesWord), language.output,
                    language.libs, language.depfile}) {
    std::vector<std::string> words = fill_words(part, values);
    args.insert(args.end(), words.begin(), words.end());
  }
  return args;
}

// The bytes a build's key starts from: its flags and every source or staged
// file (a staged one with its name, which the build may depend on).
Result<std::string> input_text(const BuildInput& input) {
  std::string text;
  if (input.staged.empty()) {
    for (const std::string& source : input.sources) {
      Result<std::string> bytes = read_whole_file(source);
      if (!bytes) return Diagnostic{"", 0, "cannot read " + source};
      text += input.sources.size() == 1 ? *bytes : source + '\0' + sha256_hex(*bytes) + '\0';
    }
    return text;
  }
  for (const auto& [name, path] : input.staged) {
    Result<std::string> bytes = read_whole_file(path);
    if (!bytes) return Diagnostic{"", 0, "cannot read " + path};
    text += name + '\0' + sha256_hex(*bytes) + '\0';
  }
  return text;
}

// The build's key: the compiler's identity, its flags, the sources and the
// files the compiler read besides, each with its bytes' hash now.
std::string build_key(const Compiler& compiler, const std::string& inputs,
                      const std::vector<std::string>& read_besides) {
  std::string text = compiler.identity + '\0' + flags_text(compiler) + '\0' + inputs;
  for (const std::string& path : read_besides) {
    Result<std::string> bytes = read_whole_file(path);
    text += "\0read\0" + path + '\0' + (bytes ? sha256_hex(*bytes) : "missing");
  }
  return sha256_hex(text);
}

// The recipe's key: the same without the compiler's identity, which a node
// without the compiler cannot ask for. Its file names the latest build.
std::string recipe_key(const Compiler& compiler, const std::string& inputs) {
  return sha256_hex("recipe\0" + compiler.name + '\0' + flags_text(compiler) + '\0' + inputs);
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

std::string read_small_file(const std::string& path, std::size_t cap = 4096) {
  auto read = read_regular_file(path, cap);
  if (!read || !*read) return "";
  std::string bytes = std::move(**read);
  while (!bytes.empty() && (bytes.back() == '\n')) bytes.pop_back();
  return bytes;
}

// A recipe: its latest build's key, then "SHA256 PATH" of each file that
// build read besides its sources, then "toolchain HEX": the identity of the
// compiler that made it, so that a node without that compiler still names it.
struct Recipe {
  std::string key;
  std::vector<std::pair<std::string, std::string>> read_besides;  // (hash, path)
  std::string toolchain_identity;
};

constexpr std::string_view kRecipeToolchain = "toolchain ";
constexpr std::size_t kMostRecipeIdentity = 4096;

std::string recipe_hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes.substr(0, kMostRecipeIdentity)) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// "" for anything but an even number of lower-case hex digits.
std::string recipe_unhex(std::string_view hex) {
  auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  std::string bytes;
  if (hex.size() % 2 != 0 || hex.size() > 2 * kMostRecipeIdentity) return "";
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return "";
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

Recipe read_recipe(const std::string& path) {
  Recipe recipe;
  std::vector<std::string> all = lines(read_small_file(path, std::size_t{4} << 20));
  if (all.empty()) return recipe;
  recipe.key = all[0];
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (all[i].starts_with(kRecipeToolchain)) recipe.toolchain_identity = recipe_unhex(all[i].substr(kRecipeToolchain.size()));
    else if (all[i].size() > 65 && all[i][64] == ' ') recipe.read_besides.emplace_back(all[i].substr(0, 64), all[i].substr(65));
  }
  return recipe;
}

std::vector<std::string> paths_of(const Recipe& recipe) {
  std::vector<std::string> paths;
  for (const auto& entry : recipe.read_besides) paths.push_back(entry.second);
  return paths;
}

std::string recipe_text(const std::string& key, const std::vector<std::string>& read_besides,
                        const std::string& toolchain_identity) {
  std::string text = key + "\n";
  for (const std::string& path : read_besides) {
    Result<std::string> bytes = read_whole_file(path);
    text += (bytes ? sha256_hex(*bytes) : std::string(64, '0')) + " " + path + "\n";
  }
  if (!toolchain_identity.empty()) text += std::string(kRecipeToolchain) + recipe_hex(toolchain_identity) + "\n";
  return text;
}

// Whether every file the recipe's build read still has the bytes it read.
bool still_read_the_same(const Recipe& recipe) {
  for (const auto& [hash, path] : recipe.read_besides) {
    Result<std::string> bytes = read_whole_file(path);
    if (bytes && sha256_hex(*bytes) != hash) return false;
  }
  return true;
}

// The SHA-256 of a build: its bytes, or a folder's names and bytes in order.
std::string artefact_sha256(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return file_sha256_of(path);
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(path, ec))
    if (e.is_regular_file(ec)) names.push_back(fs::relative(e.path(), path, ec).string());
  if (ec) return "";
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + '\0' + file_sha256_of(path + "/" + name) + '\0';
  return sha256_hex(text);
}

// A cached build whose bytes still have the hash recorded beside them.
bool intact(const std::string& binary) {
  std::string recorded = read_small_file(binary + ".sha256");
  std::error_code ec;
  auto status = fs::symlink_status(binary, ec);
  bool file = fs::is_regular_file(status) && access(binary.c_str(), X_OK) == 0;
  return is_hex_key(recorded) && (file || fs::is_directory(status)) && artefact_sha256(binary) == recorded;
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

// The paths of a dependency file in make's syntax (its first rule, after
// the target), absolute against the compile's folder.
std::vector<std::string> read_depfile(const std::string& path, const std::string& cwd) {
  std::vector<std::string> paths;
  Result<std::string> read = read_whole_file(path);
  if (!read) return paths;
  const std::string& text = *read;
  std::size_t at = text.find(": ");
  if (at == std::string::npos) return paths;
  std::string word;
  auto keep = [&] {
    if (word.empty()) return;
    fs::path p(word);
    paths.push_back((p.is_absolute() ? p : fs::path(cwd) / p).lexically_normal().string());
    word.clear();
  };
  for (at += 2; at < text.size(); ++at) {
    char c = text[at];
    if (c == '\\' && at + 1 < text.size() && text[at + 1] == '\n') { keep(); ++at; continue; }
    if (c == '\\' && at + 1 < text.size() && text[at + 1] == ' ') { word += ' '; ++at; continue; }
    if (c == '$' && at + 1 < text.size() && text[at + 1] == '$') { word += '$'; ++at; continue; }
    if (c == '\n') break;
    if (c == ' ' || c == '\t') keep();
    else word += c;
  }
  keep();
  return paths;
}

// What the compiler read besides the build's own sources, sorted, once each.
std::vector<std::string> read_besides(const std::vector<std::string>& depended, const BuildInput& input,
                                      const std::string& workdir) {
  std::set<std::string> own(input.sources.begin(), input.sources.end());
  std::set<std::string> besides;
  for (const std::string& path : depended)
    if (!own.count(path) && !is_at_or_below(fs::path(workdir), fs::path(path))) besides.insert(path);
  return {besides.begin(), besides.end()};
}

// The compiler's words, with the build's folder named as the sources' own.
std::string as_the_sources(std::string text, const std::string& workdir, const std::string& shown_dir) {
  const std::string staged = workdir + "/src/";
  for (std::size_t at; (at = text.find(staged)) != std::string::npos;)
    text.replace(at, staged.size(), shown_dir.empty() ? "" : shown_dir + "/");
  return text;
}

// Copies the staged files into folder; false when one cannot be.
bool stage_files(const BuildInput& input, const std::string& folder) {
  std::error_code ec;
  for (const auto& [name, path] : input.staged) {
    fs::path to = fs::path(folder) / name;
    fs::create_directories(to.parent_path(), ec);
    if (!fs::copy_file(path, to, fs::copy_options::overwrite_existing, ec)) return false;
  }
  return true;
}

// Moves a finished build into the cache as KEY with its hash and recipe.
Build store_build(const std::string& made, const std::string& cache_dir, const std::string& key,
                  const std::string& recipe, const std::string& recipe_bytes) {
  Build b;
  // The hash is recorded before the build takes its name, so that a build
  // in place always has one.
  if (!replace_file(cache_dir, key, cache_dir + "/" + key + ".sha256", artefact_sha256(made) + "\n")) {
    b.error = "cannot store the build's hash in " + cache_dir;
    return b;
  }
  const std::string binary = cache_dir + "/" + key;
  std::error_code ec;
  fs::rename(made, binary, ec);
  if (ec && !intact(binary)) {
    b.error = "cannot store the build " + binary + ": " + ec.message();
    return b;
  }
  replace_file(cache_dir, key, recipe, recipe_bytes);
  b.artefact = binary;
  return b;
}

}  // namespace

Build build_cached(const Compiler& compiler, const BuildInput& input, const std::string& cache_dir,
                   double seconds, ProcessRunner& runner, bool prefer_prebuilt, double memory_mib) {
  Build b;
  const Language& language = *compiler.language;
  Result<std::string> inputs = input_text(input);
  if (!inputs) {
    b.error = inputs.diagnostic().message;
    return b;
  }
  const std::string recipe = cache_dir + "/" + recipe_key(compiler, *inputs) + ".recipe";
  Recipe known = read_recipe(recipe);
  if (is_compiled(language) && (prefer_prebuilt || compiler.path.empty())) {
    // A node without the compiler: the build `crosscheck build` made.
    const std::string binary = cache_dir + "/" + known.key;
    if (is_hex_key(known.key) && intact(binary) && still_read_the_same(known)) {
      b.artefact = binary;
      b.read_besides = paths_of(known);
      b.toolchain_identity = known.toolchain_identity;
      return b;
    }
    if (is_hex_key(known.key) && fs::exists(binary) && !intact(binary)) say_damaged(binary, "not run");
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
      return build_cached(found, input, cache_dir, seconds, runner, false, memory_mib);
    }
  }
  const std::string key = build_key(compiler, *inputs, paths_of(known));
  const std::string binary = cache_dir + "/" + key;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(binary, ec))) {
    if (intact(binary)) {
      b.artefact = binary;
      b.read_besides = paths_of(known);
      b.toolchain_identity = compiler.identity;
      // A recipe older than this build, or one that names no compiler, is written again.
      if (known.key != key || known.toolchain_identity != compiler.identity.substr(0, kMostRecipeIdentity))
        replace_file(cache_dir, key, recipe, recipe_text(key, paths_of(known), compiler.identity));
      return b;
    }
    say_damaged(binary, "rebuilt");
    fs::remove_all(binary, ec);
  }
  fs::create_directories(cache_dir, ec);
  if (ec) {
    b.error = "cannot make the build cache " + cache_dir + ": " + ec.message();
    return b;
  }
  // The build's own folder: its staged sources (src/), its output, the
  // compiler's dependency list and scratch files; the compile's working
  // folder, the only one it may write.
  const std::string workdir = cache_dir + "/" + temporary_name(key);
  fs::create_directories(workdir + "/src", ec);
  if (ec || !stage_files(input, workdir + "/src")) {
    remove_tree(workdir);
    b.error = "cannot copy its files into the build cache " + cache_dir;
    return b;
  }
  std::vector<std::string> sources = input.sources;
  if (!input.staged.empty())
    for (std::string& source : sources)
      for (const auto& [name, path] : input.staged)
        if (path == source) source = workdir + "/src/" + name;
  if (!is_compiled(language)) {
    // Nothing to compile: the staged folder is the build.
    Build stored = store_build(workdir + "/src", cache_dir, key, recipe, key + "\n");
    remove_tree(workdir);
    return stored;
  }
  const bool folder = language.artefact == ArtefactShape::Folder;
  const std::string made = workdir + (folder ? "/out" : "/out.bin");
  if (folder) fs::create_directories(made, ec);
  LineValues values;
  values.sources = sources;
  values.artefact = made;
  values.depfile = workdir + "/deps";
  values.workdir = workdir;
  RunRequest request;
  request.program = compiler.path;
  request.args = compile_arguments(language, values);
  if (!language.compile_env.empty()) {
    // NAME=VALUE words go through env, which then starts the compiler.
    std::vector<std::string> env = fill_words(language.compile_env, values);
    env.push_back(compiler.path);
    request.args.insert(request.args.begin(), env.begin(), env.end());
    request.program = find_on_path("env");
  }
  // The headers beside the sources are all the compile sees of their folders.
  for (const auto& source : input.sources) request.visible.push_back(fs::path(source).parent_path().string());
  // A chosen compiler installed outside the system's folders keeps its parts there.
  request.visible.insert(request.visible.end(), compiler.shown.begin(), compiler.shown.end());
  request.time_limit = seconds;
  request.wall_limit = seconds * 1.25;
  request.memory_limit = memory_mib;
  request.file_limit = mib_to_bytes(memory_mib);
  request.limit_address_space = !language.limits.memory_by_heap;
  // Behind the walls like a run; its working folder, the only one it may
  // write, is the build's folder in the cache.
  request.cwd = workdir;
  RunResult r = runner.run(request);
  bool built = folder ? !fs::is_empty(made, ec) : fs::is_regular_file(made, ec);
  if (!r.ok() || !built) {
    b.compile_error = r.end != End::NotStarted;
    std::string said = as_the_sources(r.err.empty() ? r.out : r.err, workdir, input.shown_dir);
    remove_tree(workdir);
    // The first error on a line of its own (see report.h); all of it in compiler_output.
    const std::string first = first_compiler_error(said);
    b.error = "does not compile (" + compile_end(r, request) + ")" +
              (first.empty() ? "" : ":\n    " + show_bytes(first, 200));
    b.compiler_output = plain_quotes(said);
    return b;
  }
  std::vector<std::string> besides = read_besides(read_depfile(values.depfile, workdir), input, workdir);
  const std::string final_key = build_key(compiler, *inputs, besides);
  Build stored = store_build(made, cache_dir, final_key, recipe, recipe_text(final_key, besides, compiler.identity));
  remove_tree(workdir);
  if (!stored.artefact.empty()) stored.read_besides = besides;
  stored.toolchain_identity = compiler.identity;
  return stored;
}

Build check_syntax(const Language& language, const std::string& interpreter,
                   const std::string& source, ProcessRunner& runner, const std::vector<std::string>& shown) {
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
  request.visible = shown;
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
    if (fs::remove_all(entry.path(), rm) > 0 && !rm) removed += is_hex_key(name) ? 1 : 0;
    else {
      err << "crosscheck: cannot remove " << entry.path().string() << ": " << rm.message() << "\n";
      status = 2;
    }
  }
  if (ec) {
    err << "crosscheck: cannot read " << cache_dir << ": " << ec.message() << "\n";
    return 2;
  }
  if (!remove_script_checks(cache_dir)) {
    err << "crosscheck: cannot remove every record of " << cache_dir << "/python-checked\n";
    status = 2;
  }
  out << "removed " << removed << " build" << (removed == 1 ? "" : "s") << " from " << cache_dir
      << "\n";
  return status;
}

}  // namespace crosscheck
