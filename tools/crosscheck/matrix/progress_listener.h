#pragma once

// What a long command tells about its progress as it goes: how many cells
// there are, which problem runs now, how many cells are done. The terminal's
// progress line listens; the matrix does not know who.

#include <cstddef>
#include <string>

namespace crosscheck {

class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  virtual void add_total(std::size_t cells) = 0;
  virtual void running(const std::string& problem) = 0;  // the problem now being run
  virtual void done(const std::string& problem, std::size_t cells) = 0;
  virtual void erase() = 0;  // before a report is printed
};

}  // namespace crosscheck
