#pragma once

// crosscheck's scratch space: one directory made with mkdtemp under the
// system's temporary directory, removed with everything in it when the
// object goes away (also when an error unwinds).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "problem/diagnostic.h"

namespace crosscheck {

class TempRoot {
 public:
  TempRoot();  // throws std::runtime_error when no directory can be made
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }

  // A fresh, empty directory inside the root; empty string on failure.
  std::string make_dir(const std::string& stem) const;

  // An empty working folder for one run: one an earlier run gave back, else
  // a new one; empty string on failure. Most runs write nothing, and then
  // no run pays for a folder of its own. Safe from any thread.
  std::string take_run_dir() const;
  // A run's folder back: kept for the next run while still empty, else
  // removed with what the run left in it.
  void give_back_run_dir(const std::string& dir) const;

 private:
  struct IdleDirs;
  std::string path_;
  std::unique_ptr<IdleDirs> idle_;
};

// Removes a file or directory tree, ignoring errors.
void remove_tree(const std::string& path);

// True when dir is a folder that holds nothing (false when unreadable).
bool is_empty_directory(const std::string& dir);

// Writes bytes to path (created or truncated, mode 0644 before the umask).
// Both every write and the close are checked, so a full disk is an error and
// never an empty or short file; a failure's diagnostic says why.
Status write_whole_file(const std::string& path, const std::string& bytes);
// The same on an open descriptor, which it closes.
bool write_and_close(int fd, const std::string& bytes);
// Every byte to a descriptor, again after an interrupted write; false with
// errno set when one fails (ENOSPC when nothing more is taken).
bool write_all(int fd, std::string_view bytes);
bool read_whole_file(const std::string& path, std::string* bytes);

// Replaces path with bytes as one step: written to a temporary file of a
// unique name beside it (so two writers never share one), which gets the
// mode of the file it replaces (`mode` when there is none), then renamed
// over it. On failure the old file is untouched and the diagnostic says why.
Status replace_whole_file(const std::string& path, const std::string& bytes, unsigned mode);

enum class FileRead { Ok, Missing, TooLarge };

// Reads a file a program left behind: not through a symlink, without
// blocking (a FIFO), and only a regular file (anything else is Missing); at
// most `cap` bytes (more is TooLarge).
FileRead read_regular_file(const std::string& path, std::size_t cap, std::string* bytes);

}  // namespace crosscheck
