#pragma once

// crosscheck's scratch space: one directory made with mkdtemp under the
// system's temporary directory, removed with everything in it when the
// object goes away (also when an error unwinds).

#include <string>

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

 private:
  std::string path_;
};

// Removes a file or directory tree, ignoring errors.
void remove_tree(const std::string& path);

bool write_whole_file(const std::string& path, const std::string& bytes);
bool read_whole_file(const std::string& path, std::string* bytes);

}  // namespace crosscheck
