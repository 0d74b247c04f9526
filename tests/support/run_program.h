#pragma once

// Runs a built program the way a user does (arguments, standard input, working
// directory) and captures everything it shows: standard output and error bytes,
// exit status or terminating signal.

#include <string>
#include <string_view>
#include <vector>

#include "support/tested_programs.h"

namespace support {

// Whether the programs under test are Windows programs, run under an
// emulator: their text-mode streams end lines with CR LF, and a failed
// assert() ends them with exit status 3 instead of SIGABRT.
inline constexpr bool kWindowsPrograms = KIT_WINDOWS_PROGRAMS != 0;

struct RunResult {
  std::string out;
  std::string err;
  bool exited = false;  // ended through exit/return (not by a signal)
  int status = -1;      // exit status when exited
  int signal = 0;       // terminating signal otherwise
};

// Path of a program in the build's bin directory.
std::string bin_path(std::string_view program);

// Runs bin/<program> with args, feeding `input` on standard input (then EOF).
// An empty cwd keeps the test's working directory. Standard output and error
// are text streams: they are returned as from_text_mode() gives them.
RunResult run(std::string_view program, const std::vector<std::string>& args = {},
              std::string_view input = "", const std::string& cwd = "");

// A fresh directory under the system temporary directory, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;  // path of name inside
  void write(std::string_view name, std::string_view content) const;
  std::string read(std::string_view name) const;  // whole file; throws if missing
  bool exists(std::string_view name) const;

  // A text file a program wrote, as from_text_mode() gives it.
  std::string read_text(std::string_view name) const;

 private:
  std::string path_;
};

// Text a program wrote in text mode, with its line ends as "\n": for Windows
// programs every CR LF becomes LF, and a LF without its CR fails the current
// test (the stream was not in text mode); `what` names the stream. Other
// programs' text is returned as it is.
std::string from_text_mode(std::string_view written, std::string_view what);

// An argument as the host hands it over so that the program receives `arg`:
// for Windows programs, whose command line is in their code page
// (Windows-1252), its UTF-8 form, which wine decodes in a UTF-8 locale.
// Other programs' arguments are passed as they are.
std::string host_argument(std::string_view arg);

// Whether the run ended the way a failed assert() ends a program.
bool ended_by_assertion(const RunResult& r);

// How the platform's assertion report names a place: "FILE:LINE" (glibc),
// "file FILE, line LINE" (the Windows C runtime).
std::string assertion_place(std::string_view file, int line);

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content);

}  // namespace support
