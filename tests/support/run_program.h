#pragma once

// Runs a built program the way a user does (arguments, standard input, working
// directory) and captures everything it shows: standard output and error bytes,
// exit status or terminating signal.

#include <string>
#include <string_view>
#include <vector>

namespace support {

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
// An empty cwd keeps the test's working directory.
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

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content);

}  // namespace support
