/*
 * Keeps the table of languages as compile-time data and turns its rows into command lines, tool
 * paths and messages. The word lists come first because a row only views them through spans. A
 * caller picks a row by code or ending, resolves its tool words to programs, and has fill_words
 * put real paths and limits in place of the placeholders. Tool words go through one order of
 * preference: the command line's choice, the caller's own choices, then PATH. The command line's
 * choices are the only state that changes, so they have to be set before lookups start.
 */
#include "problem/language.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "problem/text.h"

namespace crosscheck {
namespace fs = std::filesystem;
namespace {

// Compiles the file in memory only (no .pyc) and names the first syntax error
// as FILE:LINE: message, exit 1.
constexpr std::string_view kPythonSyntaxCheck =
    "import sys\n"
    "p = sys.argv[1]\n"
    "try:\n"
    "    compile(open(p, 'rb').read(), p, 'exec')\n"
    "except (SyntaxError, ValueError) as e:\n"
    "    sys.stderr.write('%s:%s: %s\\n' % (p, getattr(e, 'lineno', None) or '?', getattr(e, 'msg', None) or e))\n"
    "    sys.exit(1)\n";

// The option and its value are two words here. append_joined relies on that: it drops the pair
// when the second word opens with a brace.
constexpr std::string_view kOutputFile[] = {"-o", "{artefact}"};
constexpr std::string_view kRunsItself[] = {"{artefact}"};
// Fits a row run from source, where the artefact is the source itself, and also C#, where mono is
// handed the compiled file.
constexpr std::string_view kInterpreted[] = {"{interpreter}", "{artefact}"};
constexpr std::string_view kVersion[] = {"--version"};
// The JVM compilers' rows ask with a single dash, in place of the double dash of kVersion.
constexpr std::string_view kDashVersion[] = {"-version"};
// gcc's own list of the files a compile read, for the build cache's key.
constexpr std::string_view kMakeDeps[] = {"-MD", "-MF", "{depfile}"};

constexpr std::string_view kCEndings[] = {".c"};
// -static links the C library into the executable, so a run does not depend on finding shared
// libraries.
constexpr std::string_view kCFlags[] = {"-std=c17", "-O2", "-static"};
// Kept apart from the flags because the linker resolves from left to right: a static library must
// come after the sources that call into it, so -lm goes at the end of the compile line.
constexpr std::string_view kCLibs[] = {"-lm"};

constexpr std::string_view kCppEndings[] = {".cc", ".cpp", ".cxx", ".c++", ".C"};
constexpr std::string_view kCppFlags[] = {"-std=c++20", "-O2", "-static"};

constexpr std::string_view kPython3Endings[] = {".py", ".py3"};
constexpr std::string_view kPython2Endings[] = {".py2"};
// After -c TEXT, Python puts the remaining words in sys.argv from index 1, which is where the
// check reads the path. fill_words scans the program text too, so that text must not contain one
// of the placeholders.
constexpr std::string_view kPythonCheck[] = {"-c", kPythonSyntaxCheck, "{source}"};
// Uses write and not print so that the output is the bare path, without a newline to strip.
constexpr std::string_view kPythonOwnPath[] = {"-c", "import sys; sys.stdout.write(sys.executable)"};

// The JVM: a heap of the memory limit, a 64 MiB stack for deep recursion,
// the serial collector (one thread of its own instead of one per CPU), and
// an end at the first exhausted heap, which the run reports as ML.
constexpr std::string_view kJavaEndings[] = {".java"};
// -encoding makes the reading of sources independent of the machine's locale. -J hands an option
// on to the JVM that javac itself runs in, so the collector choice there concerns the compile, not
// the program.
constexpr std::string_view kJavaFlags[] = {"-encoding", "UTF-8", "-J-XX:+UseSerialGC"};
constexpr std::string_view kClassesInto[] = {"-d", "{artefact}"};
// Placeholders may sit inside a word: with a memory value of 256, the heap option becomes
// -Xmx256m. The entry class must come last, since java passes whatever follows it to the program.
constexpr std::string_view kJvmRun[] = {"{interpreter}", "-Xmx{memory}m", "-Xss64m", "-XX:+UseSerialGC",
                                        "-XX:+ExitOnOutOfMemoryError", "-cp", "{artefact}", "{entry}"};
// The Java, Kotlin and Scala rows share this, so a change reaches all three. A JVM reserves much
// more address space than it uses, which is why its mapped memory says little about the program.
constexpr LimitNeeds kJvmNeeds{.extra_processes = 16, .memory_by_heap = true,
                               .out_of_memory = "java.lang.OutOfMemoryError"};

constexpr std::string_view kKotlinEndings[] = {".kt"};
// -include-runtime packs Kotlin's standard library into the jar; without it plain java would not
// find those classes at run time.
constexpr std::string_view kKotlinFlags[] = {"-include-runtime", "-J-XX:+UseSerialGC"};
// The artefact is a folder, so the jar gets a fixed name inside it. kJarRun spells the same name,
// and the two must change together.
constexpr std::string_view kJarInto[] = {"-d", "{artefact}/program.jar"};
// Started by class path and class name rather than with -jar, so the entry point comes from
// {entry} and not from the jar's manifest.
constexpr std::string_view kJarRun[] = {"{interpreter}", "-Xmx{memory}m", "-Xss64m", "-XX:+UseSerialGC",
                                        "-XX:+ExitOnOutOfMemoryError", "-cp", "{artefact}/program.jar",
                                        "{entry}"};

constexpr std::string_view kScalaEndings[] = {".scala"};
// The interpreter here is the scala launcher, not java, so each JVM option carries the -J prefix
// that makes the launcher pass it on.
constexpr std::string_view kScalaRun[] = {"{interpreter}", "-J-Xmx{memory}m", "-J-Xss64m", "-J-XX:+UseSerialGC",
                                          "-cp", "{artefact}", "{entry}"};

constexpr std::string_view kRustEndings[] = {".rs"};
constexpr std::string_view kRustFlags[] = {"-O", "--edition=2021"};
// --emit replaces rustc's default output, so link has to be named beside dep-info; with dep-info
// alone no executable would be made.
constexpr std::string_view kRustDeps[] = {"--emit=link,dep-info={depfile}"};

// go build without a module, its caches in the build's scratch folder (the
// only place a walled compile may write).
constexpr std::string_view kGoEndings[] = {".go"};
// The output option stands among the flags because go build takes its options before the file
// names, while the output words of a row follow the sources. The Go row therefore leaves its
// output column empty.
constexpr std::string_view kGoFlags[] = {"build", "-o", "{artefact}"};
constexpr std::string_view kGoEnv[] = {"GOCACHE={workdir}/gocache", "GOPATH={workdir}/gopath",
                                       "GO111MODULE=off", "HOME={workdir}"};
constexpr std::string_view kGoVersion[] = {"version"};

constexpr std::string_view kJsEndings[] = {".js"};
// node parses the file under --check without running it; bash does the same under -n below.
constexpr std::string_view kJsCheck[] = {"--check", "{source}"};
constexpr std::string_view kShEndings[] = {".sh"};
constexpr std::string_view kShCheck[] = {"-n", "{source}"};

constexpr std::string_view kPascalEndings[] = {".pas"};
// fpc wants the folder in the same word as -FU. Units and object files then land in the scratch
// folder instead of beside the source.
constexpr std::string_view kPascalFlags[] = {"-O2", "-v0", "-FU{workdir}"};
constexpr std::string_view kFpcVersion[] = {"-iV"};
// As with -FU, fpc takes the path joined to the option, so the two-word kOutputFile would not do.
constexpr std::string_view kPascalOutput[] = {"-o{artefact}"};
constexpr std::string_view kFortranEndings[] = {".f90"};
// For gfortran, -J names the folder for module files; it has nothing to do with the -J of the JVM
// tools above.
constexpr std::string_view kFortranFlags[] = {"-O2", "-static", "-J{workdir}"};
constexpr std::string_view kAdaEndings[] = {".adb", ".ads"};
// -D sends gnatmake's object and library information files to the scratch folder.
constexpr std::string_view kAdaFlags[] = {"-O2", "-D", "{workdir}"};
constexpr std::string_view kHaskellEndings[] = {".hs"};
// Puts ghc's object and interface files in the scratch folder, away from the sources.
constexpr std::string_view kHaskellFlags[] = {"-O2", "-outputdir", "{workdir}"};
constexpr std::string_view kOcamlEndings[] = {".ml"};
constexpr std::string_view kCsEndings[] = {".cs"};
constexpr std::string_view kCsFlags[] = {"-optimize+"};
constexpr std::string_view kCsOutput[] = {"-out:{artefact}"};
constexpr std::string_view kPhpEndings[] = {".php"};
constexpr std::string_view kPhpCheck[] = {"-l", "{source}"};
constexpr std::string_view kRubyEndings[] = {".rb"};
constexpr std::string_view kRubyCheck[] = {"-c", "{source}"};
constexpr std::string_view kLispEndings[] = {".lisp", ".cl"};
// --script turns off sbcl's debugger and init files, so an error ends the run instead of waiting
// at a prompt.
constexpr std::string_view kLispRun[] = {"{interpreter}", "--script", "{artefact}"};
// The .pl ending belongs to Prolog in this table; a Perl program is recognised by .pm.
constexpr std::string_view kPrologEndings[] = {".pl"};
// -g main starts the program's main goal, and -t halt makes swipl exit afterwards instead of
// opening its interactive prompt.
constexpr std::string_view kPrologRun[] = {"{interpreter}", "-q", "-g", "main", "-t", "halt", "{artefact}"};
constexpr std::string_view kLuaEndings[] = {".lua"};
constexpr std::string_view kPerlEndings[] = {".pm"};
constexpr std::string_view kPerlCheck[] = {"-c", "{source}"};
constexpr std::string_view kRacketEndings[] = {".rkt"};
constexpr std::string_view kCobolEndings[] = {".cob"};
// -x makes cobc build an executable with a main program; its default is a module to be loaded by
// another one.
constexpr std::string_view kCobolFlags[] = {"-x", "-O2"};
constexpr std::string_view kDEndings[] = {".d"};
constexpr std::string_view kDFlags[] = {"-O2"};

// One row per language; see language.h for what each column means. The
// rows after Bash run wherever their toolchain is installed.
constexpr Language kLanguages[] = {
    {.code = "c", .name = "C", .endings = kCEndings,
     .compiler = "cc", .flags = kCFlags, .output = kOutputFile, .libs = kCLibs,
     .run = kRunsItself, .package = "gcc", .depfile = kMakeDeps, .version = kVersion},
    {.code = "cpp", .name = "C++", .endings = kCppEndings,
     .compiler = "c++", .flags = kCppFlags, .output = kOutputFile,
     .run = kRunsItself, .package = "g++", .depfile = kMakeDeps, .version = kVersion},
    {.code = "python3", .name = "Python 3", .endings = kPython3Endings,
     .interpreter = "python3", .run = kInterpreted, .syntax_check = kPythonCheck,
     .entry_point = "__main__.py", .package = "python3", .own_path = kPythonOwnPath},
    {.code = "java", .name = "Java", .endings = kJavaEndings, .sources = SourceShape::Folder,
     .artefact = ArtefactShape::Folder, .compiler = "javac", .flags = kJavaFlags, .output = kClassesInto,
     .interpreter = "java", .run = kJvmRun, .entry_point = "Main", .limits = kJvmNeeds,
     .package = "openjdk-17-jdk-headless", .version = kDashVersion, .main_marker = "static void main"},
    {.code = "kotlin", .name = "Kotlin", .endings = kKotlinEndings, .sources = SourceShape::Folder,
     .artefact = ArtefactShape::Folder, .compiler = "kotlinc", .flags = kKotlinFlags, .output = kJarInto,
     .interpreter = "java", .run = kJarRun, .entry_point = "MainKt", .limits = kJvmNeeds,
     .package = "kotlin", .version = kDashVersion, .main_marker = "fun main", .entry_suffix = "Kt"},
    {.code = "rust", .name = "Rust", .endings = kRustEndings,
     .compiler = "rustc", .flags = kRustFlags, .output = kOutputFile, .run = kRunsItself,
     .package = "rustc", .depfile = kRustDeps, .version = kVersion},
    {.code = "go", .name = "Go", .endings = kGoEndings, .sources = SourceShape::Folder,
     .compiler = "go", .flags = kGoFlags, .run = kRunsItself, .limits = {.extra_processes = 8},
     .package = "golang-go", .compile_env = kGoEnv, .version = kGoVersion},
    {.code = "javascript", .name = "JavaScript", .endings = kJsEndings,
     .interpreter = "node", .run = kInterpreted, .syntax_check = kJsCheck, .entry_point = "main.js",
     .limits = {.extra_processes = 8}, .package = "nodejs"},
    {.code = "bash", .name = "Bash", .endings = kShEndings,
     .interpreter = "bash", .run = kInterpreted, .syntax_check = kShCheck, .package = "bash"},
    {.code = "python2", .name = "Python 2", .endings = kPython2Endings,
     .interpreter = "python2", .run = kInterpreted, .entry_point = "__main__.py", .package = "python2",
     .own_path = kPythonOwnPath},
    // Python 3 run by PyPy: no ending of its own, chosen by submissions.yaml's
    // `language: pypy3` (the format's list has no code for it) or by
    // `toolchain python3 pypy3`; its included files are Python 3's.
    {.code = "pypy3", .name = "PyPy 3",
     .interpreter = "pypy3", .run = kInterpreted, .syntax_check = kPythonCheck,
     .entry_point = "__main__.py", .package = "pypy3", .own_path = kPythonOwnPath, .files_of = "python3"},
    {.code = "pascal", .name = "Pascal", .endings = kPascalEndings,
     .compiler = "fpc", .flags = kPascalFlags, .output = kPascalOutput, .run = kRunsItself,
     .package = "fp-compiler", .version = kFpcVersion},
    {.code = "fortran", .name = "Fortran", .endings = kFortranEndings,
     .compiler = "gfortran", .flags = kFortranFlags, .output = kOutputFile, .run = kRunsItself,
     .package = "gfortran", .version = kVersion},
    {.code = "ada", .name = "Ada", .endings = kAdaEndings,
     .compiler = "gnatmake", .flags = kAdaFlags, .output = kOutputFile, .run = kRunsItself,
     .package = "gnat", .version = kVersion},
    {.code = "haskell", .name = "Haskell", .endings = kHaskellEndings,
     .compiler = "ghc", .flags = kHaskellFlags, .output = kOutputFile, .run = kRunsItself,
     .package = "ghc", .version = kVersion},
    {.code = "ocaml", .name = "OCaml", .endings = kOcamlEndings,
     .compiler = "ocamlfind", .flags = {}, .output = kOutputFile, .run = kRunsItself,
     .package = "ocaml-nox", .version = kVersion},
    {.code = "csharp", .name = "C#", .endings = kCsEndings,
     .compiler = "mcs", .flags = kCsFlags, .output = kCsOutput,
     .interpreter = "mono", .run = kInterpreted, .package = "mono-mcs", .version = kVersion},
    {.code = "scala", .name = "Scala", .endings = kScalaEndings, .sources = SourceShape::Folder,
     .artefact = ArtefactShape::Folder, .compiler = "scalac", .output = kClassesInto,
     .interpreter = "scala", .run = kScalaRun, .limits = kJvmNeeds, .package = "scala",
     .version = kDashVersion, .main_marker = "def main"},
    {.code = "php", .name = "PHP", .endings = kPhpEndings,
     .interpreter = "php", .run = kInterpreted, .syntax_check = kPhpCheck, .entry_point = "main.php",
     .package = "php-cli"},
    {.code = "ruby", .name = "Ruby", .endings = kRubyEndings,
     .interpreter = "ruby", .run = kInterpreted, .syntax_check = kRubyCheck, .package = "ruby"},
    {.code = "lisp", .name = "Common Lisp", .endings = kLispEndings,
     .interpreter = "sbcl", .run = kLispRun, .entry_point = "main.lisp", .package = "sbcl"},
    {.code = "prolog", .name = "Prolog", .endings = kPrologEndings,
     .interpreter = "swipl", .run = kPrologRun, .package = "swi-prolog-nox"},
    {.code = "lua", .name = "Lua", .endings = kLuaEndings,
     .interpreter = "lua", .run = kInterpreted, .package = "lua5.4"},
    {.code = "perl", .name = "Perl", .endings = kPerlEndings,
     .interpreter = "perl", .run = kInterpreted, .syntax_check = kPerlCheck, .package = "perl"},
    {.code = "racket", .name = "Racket", .endings = kRacketEndings,
     .interpreter = "racket", .run = kInterpreted, .package = "racket"},
    {.code = "cobol", .name = "COBOL", .endings = kCobolEndings,
     .compiler = "cobc", .flags = kCobolFlags, .output = kOutputFile, .run = kRunsItself,
     .package = "gnucobol", .version = kVersion},
    {.code = "d", .name = "D", .endings = kDEndings,
     .compiler = "gdc", .flags = kDFlags, .output = kOutputFile, .run = kRunsItself,
     .package = "gdc", .version = kVersion},
};

// Languages told by their ending, so that a program in one is named in its
// message, but not run here: each leaves this list when it becomes a row.
struct UnrunLanguage {
  std::string_view ending;
  std::string_view name;
};
// The ending .pro is listed although Prolog has a row, because that row claims only .pl.
constexpr UnrunLanguage kUnrunLanguages[] = {
    {".ts", "TypeScript"}, {".swift", "Swift"}, {".ctd", "checktestdata"}, {".viva", "VIVA"},
    {".pro", "Prolog"}};

// The words as text, without the placeholders of the build's own paths
// (and the option before one: "-o {artefact}", "-outputdir {workdir}").
void append_joined(std::string* text, std::span<const std::string_view> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    // Drops words that hold a placeholder anywhere, such as -FU{workdir}: Pascal's flags come out
    // as " -O2 -v0".
    if (w.find('{') != std::string_view::npos) continue;
    // Looks only at how the next word begins. In Ada's flags -D goes, since {workdir} follows it;
    // in Fortran's, -static stays, since -J{workdir} begins with the dash.
    if (w.starts_with('-') && i + 1 < words.size() && words[i + 1].starts_with('{')) continue;
    *text += ' ';
    *text += w;
  }
}

}  // namespace

std::span<const Language> languages() { return kLanguages; }

// The pointer is into the constant table, so it stays valid for the whole run and callers may
// compare rows by address.
const Language* language_by_code(std::string_view code) {
  for (const Language& l : kLanguages)
    if (l.code == code) return &l;
  return nullptr;
}

// The first row with the ending wins, so an ending should stand in one row only. The PyPy row
// lists none and is not reachable this way: .py gives Python 3.
const Language* language_by_ending(std::string_view ending) {
  for (const Language& l : kLanguages)
    for (std::string_view e : l.endings)
      if (e == ending) return &l;
  return nullptr;
}

std::string_view file_ending(std::string_view path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
  // as the name.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  // Needs its own test: the last dot of ".." is at index 1, which the check for a leading dot
  // below lets through.
  if (name == "..") return {};
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // A view into the caller's path, valid only as long as that text is. "a.tar.gz" gives ".gz".
  return name.substr(dot);
}

const Language* language_of_file(std::string_view path) {
  std::string_view ending = file_ending(path);
  return ending.empty() ? nullptr : language_by_ending(ending);
}

std::string_view unrun_language_name(std::string_view ending) {
  for (const auto& u : kUnrunLanguages)
    if (u.ending == ending) return u.name;
  return {};
}

std::vector<std::string> fill_words(std::span<const std::string_view> words, const LineValues& values) {
  // Holds pointers so that no value is copied. {sources} is absent because it stands for a varying
  // number of words, which a replacement inside one word cannot express.
  const std::pair<std::string_view, const std::string*> fills[] = {
      {"{source}", &values.source},
      {"{artefact}", &values.artefact},
      {"{interpreter}", &values.interpreter},
      {"{entry}", &values.entry},
      {"{memory}", &values.memory},
      {"{depfile}", &values.depfile},
      {"{workdir}", &values.workdir}};
  std::vector<std::string> filled;
  for (std::string_view word : words) {
    // Matches only as a whole word, and gives no word at all when there are no sources.
    if (word == "{sources}") {
      filled.insert(filled.end(), values.sources.begin(), values.sources.end());
      continue;
    }
    // One pass, so that a filled-in path holding "{entry}" stays as it is.
    std::string w;
    // For "-Xmx{memory}m" and 256, four characters are copied one by one, then the placeholder's 8
    // characters are skipped while "256" is appended, then "m" follows: "-Xmx256m".
    for (std::size_t at = 0; at < word.size();) {
      const std::pair<std::string_view, const std::string*>* hit = nullptr;
      // At most one entry can match at a position: each placeholder ends in its closing brace, so
      // none is the beginning of another.
      for (const auto& fill : fills)
        if (word.substr(at).starts_with(fill.first)) hit = &fill;
      if (hit) {
        w += *hit->second;
        at += hit->first.size();
      } else {
        // A brace that opens no known placeholder is copied like other text.
        w += word[at++];
      }
    }
    // Pushed even when empty: a placeholder with an empty value leaves an empty argument, so the
    // words after it keep their positions.
    filled.push_back(std::move(w));
  }
  return filled;
}

std::string entry_class(const Language& language, std::string_view file_name) {
  // Expects a bare file name, since folders are not cut off. A name without a dot is kept whole,
  // because substr up to npos takes everything.
  std::string name(file_name.substr(0, file_name.find_last_of('.')));
  // A row's entry_suffix also switches on the capital letter, so "sum.java" stays "sum". The range
  // test covers a to z only and does not depend on the locale.
  if (!language.entry_suffix.empty() && !name.empty() && name[0] >= 'a' && name[0] <= 'z')
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name + std::string(language.entry_suffix);
}

namespace {

// NAME of the newest ROOT/versions/*/bin for a shim folder ROOT/shims; "" for none.
std::string real_of_shim(const std::string& shims, const std::string& name) {
  std::error_code ec;
  // Needs shims without a trailing slash; with one, parent_path would give the shims folder
  // itself. Both callers pass it that way.
  fs::path versions = fs::path(shims).parent_path() / "versions";
  std::vector<fs::path> found;
  // With the error code, a missing versions folder gives an empty loop instead of an exception.
  for (const auto& v : fs::directory_iterator(versions, ec))
    if (access((v.path() / "bin" / name).c_str(), X_OK) == 0) found.push_back(v.path() / "bin" / name);
  if (found.empty()) return "";
  std::sort(found.begin(), found.end(), [](const fs::path& x, const fs::path& y) {
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](const fs::path& a, const fs::path& b) {
      return a.string().size() != b.string().size() ? a.string().size() < b.string().size() : a < b;
    });
  });
  return found.back().string();
}

}  // namespace

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string first;
  std::size_t start = 0;
  // The comparison includes the end so that the step past the last entry, start = size + 1, is
  // what stops the loop. An empty entry after a trailing colon is visited and skipped below.
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    start = colon + 1;
    // An empty entry in PATH traditionally means the current folder; it is skipped too, so the
    // result does not depend on where crosscheck is started.
    if (dir.empty() || dir[0] != '/') continue;  // only absolute entries
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string candidate = dir + "/" + name;
    std::error_code ec;
    // Both tests are needed: X_OK also holds for a folder that may be entered.
    if (access(candidate.c_str(), X_OK) != 0 || !fs::is_regular_file(candidate, ec)) continue;
    if (dir.ends_with("/shims")) {
      // A pyenv shim starts a shell and pyenv on every run: the real
      // interpreter is run instead, the newest version that has it.
      candidate = real_of_shim(dir, name);
      // A shim with no installed version behind it counts as not found, and the search goes on
      // with the next entry.
      if (candidate.empty()) continue;
    }
    // A system folder ends the search at once; a match elsewhere is only remembered, as a system
    // folder may still follow. With rustc in both /opt/rust/bin and /usr/bin, in that order, the
    // second is returned.
    if (dir == "/usr/bin" || dir == "/bin") return candidate;
    if (first.empty()) first = candidate;
  }
  return first;
}

std::string missing_toolchain(const Language& language, std::span<const ToolchainChoice> choices) {
  // Both columns are checked, so Java needs javac as well as java. A column left empty is no
  // requirement.
  for (std::string_view tool : {language.compiler, language.interpreter})
    if (!tool.empty() && toolchain_program(tool, choices).empty()) return not_installed(language);
  return "";
}

std::vector<std::string> toolchain_names() {
  // The set gives the sorted order and drops repeats, such as java, which the Java and Kotlin rows
  // both name.
  std::set<std::string> names;
  for (const Language& l : kLanguages)
    for (std::string_view tool : {l.compiler, l.interpreter})
      if (!tool.empty()) names.emplace(tool);
  return {names.begin(), names.end()};
}

namespace {

// Guards the vector below, which is read by lookups and replaced as a whole by
// set_command_line_toolchains.
std::mutex command_line_choices_guard;
std::vector<ToolchainChoice> command_line_choices;

// The row whose compiler or interpreter is NAME, for its Debian package.
const Language* row_of_tool(std::string_view name) {
  // The first row wins for a shared tool: java leads to the Java row's package, not Kotlin's.
  for (const Language& l : kLanguages)
    if (l.compiler == name || l.interpreter == name) return &l;
  return nullptr;
}

}  // namespace

Result<ToolchainChoice> choose_toolchain(const std::string& name, const std::string& program,
                                         const std::string& base) {
  std::vector<std::string> names = toolchain_names();
  // Only words of the table are accepted, because a choice under another name would match no
  // lookup and be silently ignored.
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    std::string known;
    for (const std::string& n : names) known += (known.empty() ? "" : " ") + n;
    return Diagnostic{"", 0, "'" + escape_controls(name) + "' is no compiler or interpreter of the language table (" +
                                 known + ")"};
  }
  // The name has matched a table word by now, so it is printed as it is; the program is still free
  // text and is escaped in the messages below.
  if (program.empty()) return Diagnostic{"", 0, "'" + name + "' is given no program"};
  // The line stays 0 here, since this function is not told of a manifest line.
  ToolchainChoice choice{name, "", 0};
  if (program.find('/') == std::string::npos) {
    choice.program = find_on_path(program);
    if (choice.program.empty()) {
      // The package hint depends on the requested program being a table word itself: pypy3 chosen
      // for python3 gets one, a name such as gcc-12 does not.
      const Language* row = row_of_tool(program);
      return Diagnostic{"", 0, "no " + escape_controls(program) + " on PATH" +
                                   (row ? " (apt-get install " + std::string(row->package) + ")" : "")};
    }
    return choice;
  }
  std::error_code ec;
  // The base must be absolute for the result to be so. The path is tidied as text, without
  // following links: "../bin/py" from "/p/sum" gives "/p/bin/py".
  fs::path path = (fs::path(program).is_absolute() ? fs::path(program) : fs::path(base) / program).lexically_normal();
  if (!fs::is_regular_file(path, ec) || access(path.c_str(), X_OK) != 0)
    return Diagnostic{"", 0, escape_controls(path.string()) + " is not an executable file"};
  choice.program = path.string();
  if (path.parent_path().filename() == "shims") {
    std::string real = real_of_shim(path.parent_path().string(), path.filename().string());
    // When no real interpreter is found, the shim itself stays chosen, whereas find_on_path would
    // pass over it.
    if (!real.empty()) choice.program = real;
  }
  return choice;
}

// Replaces the whole list, so a pointer obtained earlier from command_line_toolchain must not be
// used after this call.
void set_command_line_toolchains(std::vector<ToolchainChoice> choices) {
  std::lock_guard<std::mutex> lock(command_line_choices_guard);
  command_line_choices = std::move(choices);
}

// The lock ends with the return, but the pointer lives on in the shared vector. That holds only
// while the list is no longer changed, hence the rule of setting it once at the start.
const ToolchainChoice* command_line_toolchain(std::string_view name) {
  std::lock_guard<std::mutex> lock(command_line_choices_guard);
  for (const ToolchainChoice& c : command_line_choices)
    if (c.name == name) return &c;
  return nullptr;
}

// The first choice with the name wins in either list. A chosen program is returned without a new
// check that it still exists; only the PATH search looks at the disk.
std::string toolchain_program(std::string_view name, std::span<const ToolchainChoice> choices) {
  if (const ToolchainChoice* chosen = command_line_toolchain(name)) return chosen->program;
  for (const ToolchainChoice& c : choices)
    if (c.name == name) return c.program;
  return find_on_path(std::string(name));
}

std::string not_installed(const Language& language) {
  return "written in " + std::string(language.name) + ": not installed here (apt-get install " +
         std::string(language.package) + ", or run with --install-toolchains)";
}

std::string how_it_runs(const Language& language) {
  std::string text;
  // A row with both tools is described by its compiler alone: C# gives "built with mcs
  // -optimize+", with no word of mono.
  if (is_compiled(language)) {
    text = "built with " + std::string(language.compiler);
    append_joined(&text, language.flags);
    // The dots stand for the sources between flags and libraries: C gives "built with cc -std=c17
    // -O2 -static ... -lm". Without libraries nothing follows the sources, so the dots are left
    // out.
    if (!language.libs.empty()) text += " ...";
    append_joined(&text, language.libs);
  } else {
    text = "run with " + std::string(language.interpreter);
  }
  return text;
}

}  // namespace crosscheck
