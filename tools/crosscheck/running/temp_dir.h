#pragma once

// crosscheck's scratch space: one directory made with mkdtemp under the
// system's temporary directory, removed with everything in it when the
// object goes away (also when an error unwinds).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "problem/diagnostic.h"

namespace crosscheck {

class TempRoot {
 public:
  // The root, made now; or why no directory can be made.
  static Result<TempRoot> make();
  ~TempRoot();
  TempRoot(TempRoot&& other) noexcept;
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  TempRoot& operator=(TempRoot&&) = delete;

  const std::string& path() const { return path_; }

  // A fresh, empty folder inside the root, named after `stem`; or why not.
  Result<std::string> make_folder(const std::string& stem) const;

  // An empty working folder for one run: one an earlier run gave back, else
  // a new one; or why there is none. Most runs write nothing, and then no
  // run pays for a folder of its own. Safe from any thread.
  Result<std::string> take_run_folder() const;
  // A run's folder back: kept for the next run while still empty, else
  // removed with what the run left in it.
  void give_back_run_dir(const std::string& dir) const;


 private:
  struct IdleDirs;
  explicit TempRoot(std::string path);
  std::string path_;  // empty once moved from
  std::unique_ptr<IdleDirs> idle_;
  int lock_fd_ = -1;  // held while the root lives (claim_folder)
};

// Removes a file or directory tree, ignoring errors.
void remove_tree(const std::string& path);

// Marks a folder this process just made as its own for as long as it lives:
// a lock on it (which the kernel lets go of when the process ends, however
// it ends) and its pid in DIR/.owner. The descriptor that holds the lock, to
// close after the folder is removed; -1 when it cannot be held.
int claim_folder(const std::string& dir);
// Removes the folders in parent whose names start with `prefix` and contain
// `infix`, which a crosscheck claimed and which outlived it (killed by a
// signal): its .owner names a process that is gone, and nobody holds the
// lock. A folder of another user, a link, or one without .owner is left alone.
void remove_dead_folders(const std::string& parent, std::string_view prefix, std::string_view infix);

// True when dir is a folder that holds nothing (false when unreadable).
bool is_empty_directory(const std::string& dir);

// Writes bytes to path (created or truncated, mode 0644 before the umask).
// Both every write and the close are checked, so a full disk is an error and
// never an empty or short file; a failure's diagnostic says why.
Status write_whole_file(const std::string& path, const std::string& bytes);
// The same on an open descriptor, which it closes in any case; the
// diagnostic is the system's reason alone ("No space left on device"), for
// the caller to name the file.
Status write_and_close(int fd, const std::string& bytes);
// Every byte to a descriptor, again after an interrupted write; the
// diagnostic is the system's reason (ENOSPC's when nothing more is taken).
Status write_all(int fd, std::string_view bytes);

// The bytes of a file; or "cannot read PATH: reason" when it cannot be opened.
Result<std::string> read_whole_file(const std::string& path);

// Replaces path with bytes as one step: written to a temporary file of a
// unique name beside it (so two writers never share one), which gets the
// mode of the file it replaces (`mode` when there is none), then renamed
// over it. On failure the old file is untouched and the diagnostic says why.
Status replace_whole_file(const std::string& path, const std::string& bytes, unsigned mode);

// Reads a file a program left behind: not through a symlink, without
// blocking (a FIFO), and only a regular file. Its bytes; nullopt when there
// is no regular file to read there (or it cannot be read); a diagnostic when
// it holds more than `cap` bytes.
Result<std::optional<std::string>> read_regular_file(const std::string& path, std::size_t cap);

// The most of a test's data (an input, an answer) crosscheck holds in memory:
// 1 GiB. Bigger files are still handed to programs as files, never read whole.
inline constexpr std::size_t kTestDataCap = std::size_t{1} << 30;

// The bytes of a file (through links, as a test file may be), never more
// than `cap`: a file that holds more (by its size, or grows while read) is
// "PATH: more than CAP bytes", without reading it; nullopt when it cannot be
// read or is not a regular file.
Result<std::optional<std::string>> read_file_up_to(const std::string& path, std::size_t cap);

// A file's size and its first `prefix` bytes, without reading the rest.
struct FileHead {
  std::uintmax_t size = 0;
  std::string bytes;
};
Result<FileHead> read_file_head(const std::string& path, std::size_t prefix);


}  // namespace crosscheck
