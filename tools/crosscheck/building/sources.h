#pragma once

// How the program words of a manifest (`program` lines, bin/ names and
// source files) become commands to run, built where needed. A FILE whose
// ending is a row of the language table (problem/language.h) is built by the
// row's compile line (cached, see build_cache.h) or checked by its syntax
// check, and runs by its run line: .c with cc, .cc .cpp .cxx .c++ .C with
// c++, .py .py3 as python3 FILE. Any other FILE must be executable.
//
// Compiles run behind walls: compile_limit seconds of CPU with a wall stop
// a quarter later, kToolMemoryLimit of memory. Compiles, syntax checks and
// the compilers' `--version` go through the settings' runner.
//
// FILE must stay inside the problem's folder (symbolic links resolved).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "problem/language.h"
#include "problem/manifest.h"
#include "running/process_runner.h"

namespace crosscheck {

// How one program word of a manifest runs.
struct Command {
  std::string path;               // the executable; empty: unavailable
  std::vector<std::string> args;  // its own leading arguments
  std::string script;             // an interpreted program's own file; empty otherwise
  std::string error;              // why it is unavailable, without place
  bool compile_error = false;     // the compiler rejected its source
  std::string compiler_output;    // all the compiler said when it rejected it
  std::vector<std::string> read_besides;  // what its build read besides its sources (headers)
  std::string toolchain;          // its compiler or interpreter: "python3 3.11.2 (/usr/bin/python3.11)"
  // That toolchain's identity: its real path, then what its version query
  // said (a chosen one's too). With the artefact, what the program's runs
  // depend on: a store of results keys by both. "" for an executable.
  std::string toolchain_identity;
  // The toolchains of its row chosen by --toolchain or a toolchain line, as
  // (NAME, identity): a part's fingerprint compares them.
  std::vector<std::pair<std::string, std::string>> chosen_toolchains;
  int line = 0;                   // the first manifest line naming it
  const Language* language = nullptr;  // a source's row; null: an executable of its own
  std::string shown;              // the program's own file or folder, for messages
  std::vector<std::string> visible;  // what its runs see besides its artefact: a staged folder's files
};

// What a tool of the problem (a generator, validator or checker) sees of its
// folders in the run's root: an interpreted tool's own folder, for the
// modules beside it; nothing for a compiled one.
std::vector<std::string> tool_folders(const Command& command);
// A run request made fit for the command's language: the JVM's threads on
// top of the process limit, no address-space limit where it maps more than
// it uses (its heap flag bounds it), its heap's end reported as ML.
void fit_to_language(const Command& command, RunRequest* request);

// Path of a program named in a manifest: bin/NAME, or a path relative to the
// problem's folder when the name holds a '/'.
std::string program_path(const Problem& problem, const std::string& name,
                         const std::string& bin_dir);

struct SourceSettings {
  std::string bin_dir;
  std::string cache_dir;
  int jobs = 1;
  double compile_limit = 60;  // CPU seconds per compile
  bool prefer_prebuilt = false;  // a source's recorded build first, no compiler asked
  ProcessRunner* runner = nullptr;  // starts the compiles and checks; null: the system's runner
  double memory_limit = 1024;       // MiB of the runs, for a runtime's heap flag
  double compile_memory = kToolMemoryLimit;  // MiB per compile, and the largest file it may write
};

// Every program word of the problem (its programs, checker, generators and
// stress generator), built where needed, -j builds at a time. The errors
// of programs, checker and stress generator, and every compile error, go
// to *errors once, with the first line naming the word; a generator's
// other errors are left to the tests that use it.
std::map<std::string, Command> resolve_commands(const Problem& problem,
                                                const SourceSettings& settings,
                                                std::vector<std::string>* errors);

}  // namespace crosscheck
