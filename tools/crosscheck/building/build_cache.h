#pragma once

// Builds of the compiled languages of the language table (problem/language.h),
// made by the row's compile line and cached by the SHA-256 of every file the
// build reads: the compiler's identity (its real path and version), the
// row's flags and libraries, the sources' bytes (a folder program's every
// file, the package's included files), and the files the compiler said it
// read besides (its dependency output: headers, modules). One build per key
// in one cache folder, an executable or a folder (Java's classes), with the
// SHA-256 of its bytes beside it (KEY.sha256), checked before every use. A build is
// written under a temporary name beside its final one and renamed into
// place, so that crosscheck runs sharing the folder never start a
// half-written one.
//
// A recipe (the compiler's name, flags and sources, without the compiler's
// identity) names its latest build in RECIPE.recipe, followed by the files
// that build read besides its sources, each with its SHA-256: the next
// lookup hashes those files again, so that an edited header gives another
// key and a new build. a compute node without
// the compiler runs the builds made on the submit side by looking the
// recipe up, never asking for a compiler or its version.
//
// Every compile, syntax check and `--version` query is a request to the
// given ProcessRunner, so that a test's runner sees them too.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "problem/language.h"
#include "running/process_runner.h"

namespace crosscheck {

// What one build reads.
struct BuildInput {
  std::vector<std::string> sources;  // absolute paths, compiled together
  // Files copied into the build's own folder first, as (name there, absolute
  // path): a folder program's files and a package's included files; the
  // sources are then compiled from there. Empty: compiled where they are.
  std::vector<std::pair<std::string, std::string>> staged;
  std::string shown_dir;  // the folder the staged names stand for in messages
};

struct Compiler {
  const Language* language = nullptr;  // its row; never null once made
  std::string name;                    // the row's compiler: "c++" or "cc"
  std::string path;                    // empty: not found on PATH
  std::string identity;                // real path and version text
  bool chosen = false;                 // by --toolchain or a manifest's toolchain line
  // What its compiles see read-only besides the system's folders: a chosen
  // compiler's install folders (install_folders).
  std::vector<std::string> shown;
};

// The folders a chosen program is installed in: PREFIX of PREFIX/bin/NAME,
// for the path as chosen and for its real file (a link's target), each
// outside the system's folders (/usr, /bin, /usr/local), never the home
// folder or a folder just below /. What it runs behind the walls (its
// compiles, syntax checks and queries, a chosen interpreter's runs) sees
// them read-only, for the parts and libraries it keeps there.
std::vector<std::string> install_folders(const std::string& program);

// The compiler of a compiled language's row: `chosen` (a `toolchain`
// choice, shown its install folders), else the one on PATH; its identity
// asked once (through runner, unwalled; walled for a program a manifest
// chose).
Compiler find_compiler(const Language& language, ProcessRunner& runner, const std::string& chosen = "",
                       bool walled = false);

// The identity of an interpreter (its real path, then what its row's
// version query said), asked once per run of crosscheck for each path.
std::string interpreter_identity(const Language& language, const std::string& path, ProcessRunner& runner,
                                 bool walled = false);

// The interpreter a chosen program stands for: what the row's own_path
// query prints (Python's sys.executable) when that is an executable file,
// else the program itself; asked once per run of crosscheck for each path,
// so that no run is charged for a wrapper in front of the interpreter.
std::string real_interpreter(const Language& language, const std::string& path, ProcessRunner& runner,
                             bool walled);

// How a toolchain is shown: "NAME VERSION (REAL PATH)" from its identity,
// "python3 3.11.2 (/usr/bin/python3.11)"; "" for an empty identity.
std::string toolchain_shown(const std::string& name, const std::string& identity);

// The compiler by name only, for prefer_prebuilt builds: no PATH search, no
// `--version`.
Compiler named_compiler(const Language& language);

// A build's outcome: what to run, or why there is nothing.
struct Build {
  std::string artefact;  // the cached executable or folder (an uncompiled source: itself); empty on failure
  std::string error;     // why there is none: the compiler's first lines, escaped
  bool compile_error = false;  // the compiler rejected the source
  std::string compiler_output;  // all the compiler said when it rejected it
  std::vector<std::string> read_besides;  // the files its compile read besides its sources (headers)
  // The identity of the compiler that made it (as Compiler::identity): on a
  // node without the compiler, the one its recipe recorded.
  std::string toolchain_identity;
};

// The build of source: from the cache when its entry is intact (a damaged
// entry is said once and rebuilt), else compiled now with `seconds` of CPU
// time, stopped by the wall clock a quarter later (a source that includes a
// FIFO waits without using any), in memory_mib of memory, writing files of
// up to as many bytes (a large static array makes a large object); a compile
// over a limit is a compile error. With prefer_prebuilt (or without a
// compiler) only the recipe's existing build is used. The compile sees
// the sources' folders and the compiler's `shown` folders.
// An uncompiled language with staged files is "built" by copying them: its
// artefact is then the folder.
Build build_cached(const Compiler& compiler, const BuildInput& input, const std::string& cache_dir,
                   double seconds, ProcessRunner& runner, bool prefer_prebuilt = false,
                   double memory_mib = kToolMemoryLimit);

// A source of an uncompiled language checked by its row's syntax check with
// the interpreter before it ever runs: artefact is the source when it passes
// (or the row has no check); else compile_error with "does not compile:
// FILE:LINE: message". Nothing is written (no .pyc). `shown`: what the
// check sees besides the source (a chosen interpreter's install folders).
Build check_syntax(const Language& language, const std::string& interpreter,
                   const std::string& source, ProcessRunner& runner,
                   const std::vector<std::string>& shown = {});

// $XDG_CACHE_HOME/crosscheck/builds, else ~/.cache/crosscheck/builds; "" when
// neither variable is set.
std::string default_cache_dir();

// Removes the builds (with their hashes and recipes, and left-over temporary
// files) of a cache folder, and
// nothing else; 0, or 2 when something could not be removed.
int clean_cache(const std::string& cache_dir, std::ostream& out, std::ostream& err);



}  // namespace crosscheck
