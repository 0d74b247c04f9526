#pragma once

// The missing folders above a target path, made as `mkdir -p` makes them and
// removed again (deepest first, each only while empty) unless keep() is
// called: a command that ends up writing nothing leaves no folders behind.

#include <string>
#include <vector>

#include "problem/diagnostic.h"

namespace crosscheck {

class ParentDirs {
 public:
  explicit ParentDirs(const std::string& target);
  ~ParentDirs();
  ParentDirs(const ParentDirs&) = delete;
  ParentDirs& operator=(const ParentDirs&) = delete;

  // Whether every folder above the target is there now, or why not.
  const Status& status() const { return status_; }
  void keep() { made_.clear(); }

 private:
  std::vector<std::string> made_;  // outermost first
  Status status_ = Done{};
};

}  // namespace crosscheck
