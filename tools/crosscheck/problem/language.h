#pragma once

// The language table: one row per language crosscheck builds and runs, with
// the code and file endings the package format's language list gives it,
// how it is built, what the build gives, how that runs, how a source is
// checked before it runs, its default entry point and what it needs of the
// limits. Manifests, packages, `new`, the build cache, the sources and
// export all read it; a new language is one row of kLanguages in
// language.cpp and its line in the table's test (tests/crosscheck/language_test.cpp).
//
// The command lines are words with placeholders, filled in by fill_words:
//   {sources}      the sources, one word each (a word of its own)
//   {source}       the one source a syntax check reads
//   {artefact}     what the build gave (for an uncompiled language, the source)
//   {interpreter}  the interpreter's path
//   {entry}        the entry point
//   {memory}       the run's memory limit in MiB (a runtime's heap flag)
//   {depfile}      where the compiler writes the files it read (make's syntax)
//   {workdir}      the build's own scratch folder (a compiler's cache)

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "problem/diagnostic.h"

namespace crosscheck {

// What a build takes in.
enum class SourceShape {
  OneFile,  // the program's one source file
  Folder,   // every source of the language in the program's folder, built together
};

// What a build gives, the {artefact} of the run line.
enum class ArtefactShape {
  File,    // one file: an executable, a jar, or the source itself
  Folder,  // a folder of files (classes)
};

// What a language's runtime needs of a run's limits beyond what the
// program itself uses; zero for a program that is its own process.
struct LimitNeeds {
  int extra_processes = 0;       // threads the runtime starts of its own
  bool memory_by_heap = false;   // judged by the heap it uses, not by what it maps
  // The line of standard error with which the runtime ends when its heap
  // is spent (the run is ML, not a runtime error); empty: none.
  std::string_view out_of_memory{};
};

struct Language {
  std::string_view code{};                      // the package format's code: "cpp"
  std::string_view name{};                      // in messages: "C++"
  std::span<const std::string_view> endings{};  // as the format lists them; case counts
  SourceShape sources = SourceShape::OneFile;
  ArtefactShape artefact = ArtefactShape::File;
  // The compile line: COMPILER FLAGS SOURCES OUTPUT LIBS. No compiler: the
  // source is its own artefact. The build cache's key holds FLAGS and LIBS.
  std::string_view compiler{};
  std::span<const std::string_view> flags{};
  std::span<const std::string_view> output{};
  std::span<const std::string_view> libs{};
  std::string_view interpreter{};                    // on PATH; empty: the artefact runs itself
  std::span<const std::string_view> run{};           // the run line
  std::span<const std::string_view> syntax_check{};  // the interpreter's arguments; empty: none
  std::string_view entry_point{};                    // the format's default; empty: none
  LimitNeeds limits{};
  std::string_view package{};  // the Debian package of its toolchain, named when it is missing
  std::span<const std::string_view> depfile{};      // compile words writing {depfile}; empty: none
  std::span<const std::string_view> compile_env{};  // NAME=VALUE words of the compile; empty: none
  std::span<const std::string_view> version{};      // the compiler's version query
  // A text that marks the source file holding the entry point ("static void
  // main"); the entry is then that file's class (entry_class).
  std::string_view main_marker{};
  std::string_view entry_suffix{};  // added to the file's name to make its class: "Kt"
  // The interpreter's words that print its own executable (Python's
  // sys.executable): a chosen program that is a wrapper is run as what it
  // stands for. Empty: none.
  std::span<const std::string_view> own_path{};
  // The code whose include/ folder its programs take ("python3" for PyPy); empty: its own.
  std::string_view files_of{};
};

// Every row, in the table's order.
std::span<const Language> languages();

// The row of a language code ("cpp"), of a file ending (".C": C++, ".c": C),
// or of a file by its ending; null when no row has it.
const Language* language_by_code(std::string_view code);
const Language* language_by_ending(std::string_view ending);
const Language* language_of_file(std::string_view path);

// The ending of a path's last name: from its last '.', which must not be the
// name's first character (".py", "a/.py" and ".." have none); "" for none.
std::string_view file_ending(std::string_view path);

// The name of a language known by its ending but not run here ("Java");
// "" for the others, rows of the table included.
std::string_view unrun_language_name(std::string_view ending);

inline bool is_compiled(const Language& language) { return !language.compiler.empty(); }

// The tool a row needs on PATH: its compiler, else its interpreter.
inline std::string_view toolchain_of(const Language& language) {
  return is_compiled(language) ? language.compiler : language.interpreter;
}

// The class a JVM row runs from a source file: "Sum.java" gives "Sum",
// "sum.kt" gives "SumKt" (Kotlin capitalises the file's name).
std::string entry_class(const Language& language, std::string_view file_name);

// An absolute path of NAME found on PATH, or "". Debian's own (in /usr/bin
// or /bin) is preferred when PATH holds it too, over one of a user's
// toolchain folder earlier on PATH (~/.cargo/bin, a pyenv shim).
std::string find_on_path(const std::string& name);

// A program chosen for a toolchain of the table, by `--toolchain NAME=PROGRAM`
// or a manifest's `toolchain NAME PROGRAM`: NAME is a row's compiler or
// interpreter word ("python3", "javac", "c++"), PROGRAM an executable file.
struct ToolchainChoice {
  std::string name;
  std::string program;  // absolute; a pyenv shim replaced by the interpreter it stands for
  int line = 0;         // its manifest line; 0: the command line's
};

// The compiler and interpreter words of the table, sorted, once each.
std::vector<std::string> toolchain_names();

// NAME and PROGRAM checked: PROGRAM with a '/' is a path (relative to base),
// without one a name found on PATH (find_on_path); either must be an
// executable regular file. The diagnostic has no place.
Result<ToolchainChoice> choose_toolchain(const std::string& name, const std::string& program,
                                         const std::string& base);

// The command line's choices, for the whole run of crosscheck (set once, by
// main, before any problem is read); they win over a manifest's.
void set_command_line_toolchains(std::vector<ToolchainChoice> choices);
const ToolchainChoice* command_line_toolchain(std::string_view name);

// The program a tool word stands for: the command line's choice, else one
// of `choices` (a manifest's), else find_on_path; "" when none.
std::string toolchain_program(std::string_view name, std::span<const ToolchainChoice> choices = {});

// The toolchain of a row found on PATH (find_on_path): its compiler and, for
// a row that has one, its interpreter; "" when all are there, else the
// one-line message of not_installed.
std::string missing_toolchain(const Language& language, std::span<const ToolchainChoice> choices = {});

// One line naming a language whose toolchain is missing and its Debian
// package: "written in Haskell: not installed here (apt-get install ghc)".
std::string not_installed(const Language& language);

// What the placeholders of a command line stand for.
struct LineValues {
  std::vector<std::string> sources;
  std::string source;
  std::string artefact;
  std::string interpreter;
  std::string entry;
  std::string memory;
  std::string depfile;
  std::string workdir;
};

// The words with their placeholders filled in.
std::vector<std::string> fill_words(std::span<const std::string_view> words, const LineValues& values);

// How a language's programs run, in words for the manual's and the skeleton
// manifest's list: "built with c++ -std=c++20 -O2 -static", "run with python3".
std::string how_it_runs(const Language& language);

}  // namespace crosscheck
