/*
 * Makes uniquely named scratch directories, deletes trees and moves whole files to and from
 * strings. The root's constructor throws on failure; the other directory maker returns an empty
 * string, and deletion reports nothing.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace crosscheck {
namespace fs = std::filesystem;

TempRoot::TempRoot() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / "crosscheck-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs this writable buffer, which then holds the real
  // name.
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make a temporary directory in " + base.string());
  path_ = templ;
}

TempRoot::~TempRoot() { remove_tree(path_); }

std::string TempRoot::make_dir(const std::string& stem) const {
  std::string templ = path_ + "/" + stem + "-XXXXXX";
  return mkdtemp(templ.data()) ? templ : std::string();
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool write_whole_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool read_whole_file(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file sets failbit on s, which is not tested, so it still yields an empty string and
  // true.
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

}  // namespace crosscheck
