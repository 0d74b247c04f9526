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

#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What the placeholders of a command line stand for.
struct LineValues {
  std::vector<std::string> sources;
  std::string source;
  std::string artefact;
  std::string interpreter;
  std::string entry;
};

// The words with their placeholders filled in.
std::vector<std::string> fill_words(std::span<const std::string_view> words, const LineValues& values);

// How a language's programs run, in words for the manual's and the skeleton
// manifest's list: "built with c++ -std=c++20 -O2 -static", "run with python3".
std::string how_it_runs(const Language& language);

}  // namespace crosscheck
